// The FTP listing readers over any text a server could send as a folder listing. The first byte
// picks MLSD or LIST, and where the parse runs: the root, a relative folder or a deep one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftp/FtpListParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using velkor::native::FtpListParser;
    const std::uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    static constexpr std::string_view folders[] = {"/", ".", "./sub dir", "/a/b/c/"};
    const std::string_view folder = folders[(mode >> 1) & 3];
    // A fixed "now" keeps runs repeatable; one near the epoch and one far on test the year guess.
    const std::int64_t now = (mode & 8) ? 1704465000000 : 0;
    const bool mlsd = mode & 1;
    for (const auto& e : FtpListParser::parse(text, mlsd, folder, now))
        (void)e.name.size();
    // Each line alone through the readers the session also calls on their own (MLST).
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (mlsd)
            (void)FtpListParser::parseMlsdLine(line);
        else
            (void)FtpListParser::parseListLine(line, now);
    }
    return 0;
}
