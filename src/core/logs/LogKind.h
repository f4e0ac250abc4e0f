#pragma once

#include <QList>
#include <QString>

namespace velkor {

// What a log entry is about.
enum class LogKind
{
    SystemMaintenance,
    AppTunnelConnected,
    AppTunnelDisconnected,
    AppTunnelError,
    SshConnected,
    SshDisconnected,
    SshError,
    SnippetRun,
    MacroRecord,
    MacroRun,
    VaultMutation,
    SearchFunction,
};

QList<LogKind> allLogKinds();
// "systemMaintenance", ...: the stored form.
QString enumName(LogKind kind);
// Trimmed, lower-cased name; anything else (an absent text too) gives systemMaintenance.
LogKind parseLogKind(const QString& text);

} // namespace velkor
