/*
 * Maps connection kinds to names, labels and a prefixed text form through one table, and gives
 * each kind its default port by a separate switch.
 */
#include "core/model/ConnectionKind.h"

#include <array>

#include "core/model/EnumTable.h"

namespace velkor {
namespace {

constexpr std::array<EnumEntry<ConnectionKind>, 6> kTable{{
    {ConnectionKind::Ssh, "ssh", "SSH"},
    {ConnectionKind::Sftp, "sftp", "SFTP"},
    {ConnectionKind::Rdp, "rdp", "RDP"},
    {ConnectionKind::Telnet, "telnet", "Telnet"},
    {ConnectionKind::Ftp, "ftp", "FTP"},
    {ConnectionKind::Docker, "docker", "Docker"},
}};

} // namespace

QList<ConnectionKind> allConnectionKinds()
{
    return enumValues(kTable);
}

QString enumName(ConnectionKind kind)
{
    return QString::fromLatin1(enumEntry(kTable, kind).name);
}

QString enumLabel(ConnectionKind kind)
{
    return QString::fromLatin1(enumEntry(kTable, kind).label);
}

QString enumTextForm(ConnectionKind kind)
{
    return QStringLiteral("ConnectionKind.") + enumName(kind);
}

int defaultPort(ConnectionKind kind)
{
    // With no default label, a compiler that checks enum switches can point out a newly added
    // kind.
    switch (kind) {
    case ConnectionKind::Rdp:
        return 3389;
    case ConnectionKind::Telnet:
        return 23;
    case ConnectionKind::Ftp:
        return 21;
    case ConnectionKind::Ssh:
    case ConnectionKind::Sftp:
    // Docker shares port 22 with SSH and SFTP.
    case ConnectionKind::Docker:
        break;
    }
    return 22;
}

// Unknown text becomes ssh, whose default port is 22.
ConnectionKind parseConnectionKind(const QString& text)
{
    return parseEnumName(kTable, text, ConnectionKind::Ssh);
}

} // namespace velkor
