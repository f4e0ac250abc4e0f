// The known-host marker reader over any text a server could put where a marker is looked for.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "native/SshAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (velkor::containsKnownHostMarker(text)) {
        if (const auto marker = velkor::parseKnownHostMarker(text))
            (void)marker->isMismatch();
    }
    return 0;
}
