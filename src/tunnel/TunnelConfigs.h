#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/Result.h"
#include "core/model/VpnTunnel.h"

namespace velkor {

// A ".conf" file as the import proposes it.
struct ImportedTunnelConfig
{
    QString name;       // the file name without ".conf", trimmed
    QString configText; // one character per byte
};

// Bigger files are no WireGuard config; refused before anything is read into the dialog.
inline constexpr qint64 kMaxTunnelConfigBytes = 1 << 20;

// The name with every ".conf" removed (case-sensitive), then trimmed.
QString tunnelNameFromFileName(const QString& fileName);
// The bytes taken one per character (Latin-1), no UTF-8 decoding.
QString tunnelConfigFromBytes(const QByteArray& bytes);
ImportedTunnelConfig importTunnelConfig(const QString& fileName, const QByteArray& bytes);
// Reads a picked file; fails for a file that cannot be read or is larger than the limit.
Result<ImportedTunnelConfig> readTunnelConfigFile(const QString& path);

// Sorted by lower-cased name in character-code order; equal names keep their order.
QList<VpnTunnel> sortTunnelsByName(QList<VpnTunnel> tunnels);
// A new config: its id the time in microseconds (one more until no config has it), created now,
// never connected.
VpnTunnel newTunnel(const QList<VpnTunnel>& existing, const QString& name, const QString& configText,
                    qint64 nowUs);
// A config text that no key opened stays in its stored, encrypted form: it can be neither used
// nor edited, only deleted, and saving the list writes it back as it was.
bool isLockedTunnelConfig(const VpnTunnel& tunnel);

} // namespace velkor
