// What a server names and what a sidecar file holds, as the transfers read them: a remote name
// becomes a download name that never leaves the Downloads folder; a sidecar's text is read or
// refused without harm.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "files/DownloadFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    const QString safe = velkor::sanitizeDownloadFileName(text);
    if (safe.contains(QLatin1Char('/')) || safe.contains(QLatin1Char('\\')) || safe == QLatin1String(".") ||
        safe == QLatin1String(".."))
        __builtin_trap();
    int calls = 0;
    const auto path = velkor::freeDownloadPath(QStringLiteral("/d"), text, [&calls](const QString&) {
        return ++calls < 3; // the first two names are taken
    });
    if (path && (!path->startsWith(QLatin1String("/d/")) || path->mid(3).contains(QLatin1Char('/')) ||
                 path->mid(3).isEmpty()))
        __builtin_trap();

    const auto meta = velkor::parseResumeMeta(bytes);
    if (meta) {
        (void)velkor::resumeMetaMatches(velkor::ConnectionKind::Ftp, meta, *meta);
        // Any readable sidecar matches itself over SFTP exactly when its texts are texts.
        const bool texts = meta->value(QLatin1String("host")).isString() &&
                           meta->value(QLatin1String("username")).isString() &&
                           meta->value(QLatin1String("path")).isString();
        if (velkor::resumeMetaMatches(velkor::ConnectionKind::Sftp, meta, *meta) != texts)
            __builtin_trap();
    }
    return 0;
}
