// The known-host marker reader over any text a server could put where a marker is looked for: a
// shell's first chunk, or a failed call's error text. Whatever it accepts must be exactly one
// marker as the library writes it.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "native/SshAuth.h"

namespace {

QString written(const velkor::KnownHostMarker& m)
{
    return QStringLiteral("velkor-knownhost-v1|") + m.status + QLatin1Char('|') + m.hostKeyId +
           QLatin1Char('|') + m.presented + QLatin1Char('|') + m.expected.value_or(QString()) +
           QLatin1Char('|');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)velkor::containsKnownHostMarker(text);
    if (const auto marker = velkor::parseKnownHostMarker(text)) {
        // Accepted only as the whole text, in the writer's own form, for one of its two statuses.
        if (written(*marker) != text || (marker->status != QLatin1String("new") && !marker->isMismatch()))
            __builtin_trap();
        if (!marker->isMismatch() && marker->expected)
            __builtin_trap();
    }
    if (const auto marker = velkor::parseKnownHostMarkerError(text)) {
        if (written(*marker) != text)
            __builtin_trap();
    }
    // Only a host-key failure carries a marker; any other kind is remote text.
    if (velkor::parseKnownHostMarkerError(velkor::makeError(velkor::ErrorKind::Io, text)))
        __builtin_trap();
    if (const auto marker =
            velkor::parseKnownHostMarkerError(velkor::makeError(velkor::ErrorKind::HostKey, text))) {
        if (written(*marker) != text)
            __builtin_trap();
    }
    return 0;
}
