// The local copy's name made from a remote file name for the external editing, and the check of
// whether its type may go to the system's default application.
//
// Input: the remote name's bytes (read as UTF-8, as the listing gives names).
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "files/EditFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString remote =
        QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QString local = velkor::sanitizeEditFileName(remote);
    // One plain name inside the copy's own folder, on every platform.
    if (local.isEmpty() || local == QLatin1String(".") || local == QLatin1String("..") ||
        local != local.trimmed())
        __builtin_trap();
    for (const QChar c : local) {
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            __builtin_trap();
    }
    if (velkor::sanitizeEditFileName(local) != local)
        __builtin_trap();
    (void)velkor::isExecutableFileType(remote);
    (void)velkor::isExecutableFileType(local);
    return 0;
}
