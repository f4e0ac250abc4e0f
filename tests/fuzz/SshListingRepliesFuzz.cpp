// What the SSH side panel's second listing gets back from a server: its output, error output and
// exit status, for a folder whose name came from the server too. The command never carries the
// folder (it goes as the command's input, byte for byte), and every entry read is valid UTF-8,
// with a name that stays inside the folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzFail.h"
#include "common/Utf8.h"
#include "fileops/RemotePaths.h"
#include "sftp/SshListing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using velkor::native::SshListing;
    if (size < 3)
        return 0;
    // The first bytes: the exit status, then how long the folder's path and the error output are.
    const int status = data[0] % 4 == 3 ? -1 : data[0] % 4;
    std::size_t at = 3;
    const std::size_t pathLength = std::min<std::size_t>(data[1], size - at);
    const std::string path(reinterpret_cast<const char*>(data + at), pathLength);
    at += pathLength;
    const std::size_t errLength = std::min<std::size_t>(data[2], size - at);
    const std::string err(reinterpret_cast<const char*>(data + at), errLength);
    at += errLength;
    const std::string out(reinterpret_cast<const char*>(data + at), size - at);

    static const std::string command = SshListing::listCommand();
    if (SshListing::listCommand() != command)
        velkor::fuzz::fail(__LINE__);
    const std::string input = SshListing::listInput(path);
    if (input != (path.empty() ? "." : path))
        velkor::fuzz::fail(__LINE__);

    const auto valid = [](const std::string& text) { return velkor::native::toValidUtf8(text) == text; };
    const auto listed = SshListing::readListing(out, err, status, path, 1704465000000);
    if (!listed) {
        if (!valid(listed.error()))
            velkor::fuzz::fail(__LINE__);
        return 0;
    }
    for (const auto& e : listed.value()) {
        if (!velkor::native::isSafeRemoteName(e.name) || !valid(e.name) || !valid(e.path))
            velkor::fuzz::fail(__LINE__);
    }
    return 0;
}
