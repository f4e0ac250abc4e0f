#pragma once

#include <QList>
#include <QString>

namespace velkor {

enum class ConnectionKind
{
    Ssh,
    Sftp,
    Rdp,
    Telnet,
    Ftp,
    Docker
};

// Every value, in declaration order.
QList<ConnectionKind> allConnectionKinds();
// "ssh", "sftp", ...: the JSON text of the value.
QString enumName(ConnectionKind kind);
// "SSH", "SFTP", ...: what the user sees.
QString enumLabel(ConnectionKind kind);
// "ConnectionKind.ssh": the form written into messages.
QString enumTextForm(ConnectionKind kind);
// The port a host of this kind gets when none is given.
int defaultPort(ConnectionKind kind);
// Trimmed, lower-cased name; anything else gives ssh.
ConnectionKind parseConnectionKind(const QString& text);

} // namespace velkor
