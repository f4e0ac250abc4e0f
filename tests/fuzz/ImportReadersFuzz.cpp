// The readers of the files a user imports, over any bytes such a file could hold: the first byte
// picks the hosts, settings or theme reader, the rest is the file.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "core/storage/CustomAppThemeFile.h"
#include "core/storage/HostsFile.h"
#include "core/storage/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray file(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0:
        if (const auto content = velkor::HostsFile::read(file)) {
            const velkor::HostsFile::Merge merged = velkor::HostsFile::merge({}, {}, content.value());
            (void)merged.message(QStringLiteral("hosts.json"));
        }
        break;
    case 1:
        (void)velkor::SettingsFile::read(file);
        break;
    default:
        if (const auto theme = velkor::CustomAppThemeFile::read(file))
            (void)velkor::CustomAppThemeFile::write(theme.value());
        break;
    }
    return 0;
}
