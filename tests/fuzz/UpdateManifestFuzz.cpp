// The update manifest reader over any body an update server could send: it either refuses the
// body or gives a manifest with a version and an absolute download address without a fragment;
// the version rules never fail on the texts it yields.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "cloud/UpdateManifest.h"
#include "cloud/UpdateVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const velkor::Result<velkor::UpdateManifest> m = velkor::UpdateManifest::fromJsonBytes(body);
    if (m) {
        if (m->latestVersion.trimmed().isEmpty() || m->downloadUrl.isRelative() ||
            m->downloadUrl.hasFragment())
            __builtin_trap();
        if (velkor::compareVersions(m->latestVersion, m->latestVersion) != 0)
            __builtin_trap();
    }
    const QString text = QString::fromUtf8(body);
    if (velkor::compareVersions(text, text) != 0)
        __builtin_trap();
    (void)velkor::updateManifestUri(text);
    return 0;
}
