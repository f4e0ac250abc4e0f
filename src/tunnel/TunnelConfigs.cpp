/*
 * Turns a picked file into a proposed name and config text, and creates, orders and checks saved
 * tunnels. Only readTunnelConfigFile touches the disk; it refuses unreadable or oversized files
 * before importTunnelConfig sees the bytes. The other functions work on the values passed in and
 * keep no state.
 */
#include "tunnel/TunnelConfigs.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>

#include "core/storage/VaultCrypto.h"

namespace velkor {

QString tunnelNameFromFileName(const QString& fileName)
{
    QString name = fileName;
    // "work.conf.conf" becomes "work", while "work.CONF" stays as it is.
    name.remove(QStringLiteral(".conf"), Qt::CaseSensitive);
    return name.trimmed();
}

QString tunnelConfigFromBytes(const QByteArray& bytes)
{
    // A two-byte UTF-8 letter therefore becomes two characters, and no byte is lost or replaced.
    return QString::fromLatin1(bytes);
}

ImportedTunnelConfig importTunnelConfig(const QString& fileName, const QByteArray& bytes)
{
    return {.name = tunnelNameFromFileName(fileName), .configText = tunnelConfigFromBytes(bytes)};
}

Result<ImportedTunnelConfig> readTunnelConfigFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{ErrorKind::Io, file.errorString()};
    // Read one byte past the limit, so that a file that grows meanwhile is caught too.
    const QByteArray bytes = file.read(kMaxTunnelConfigBytes + 1);
    // A failed read and an empty file can both give no bytes; only error() tells them apart. An
    // empty file goes on with an empty text.
    if (file.error() != QFileDevice::NoError)
        return Error{ErrorKind::Io, file.errorString()};
    // Exactly 1048576 bytes still pass; 1048577 are refused.
    if (bytes.size() > kMaxTunnelConfigBytes)
        return Error{ErrorKind::Format,
                     QStringLiteral("The file is larger than 1 MiB; a WireGuard config is a "
                                    "small text file.")};
    return importTunnelConfig(QFileInfo(path).fileName(), bytes);
}

QList<VpnTunnel> sortTunnelsByName(QList<VpnTunnel> tunnels)
{
    std::stable_sort(tunnels.begin(), tunnels.end(), [](const VpnTunnel& a, const VpnTunnel& b) {
        return a.name().toLower() < b.name().toLower();
    });
    return tunnels;
}

VpnTunnel newTunnel(const QList<VpnTunnel>& existing, const QString& name, const QString& configText,
                    qint64 nowUs)
{
    qint64 id = nowUs;
    const auto taken = [&existing](const QString& text) {
        return std::any_of(existing.begin(), existing.end(),
                           [&text](const VpnTunnel& t) { return t.id() == text; });
    };
    // If nowUs is 1700000000000000 and that id exists, the new id ends in 1, while createdAtMs
    // remains 1700000000000.
    while (taken(QString::number(id)))
        ++id;
    return VpnTunnel({.id = QString::number(id),
                      .name = name,
                      .configText = configText,
                      .createdAtMs = nowUs / 1000,
                      .lastConnectedAtMs = 0});
}

bool isLockedTunnelConfig(const VpnTunnel& tunnel)
{
    return VaultCrypto::isEncryptedSecret(tunnel.configText());
}

} // namespace velkor
