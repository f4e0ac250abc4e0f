/*
 * Maps log kinds to their stored names through one table, which serves the listing, the naming and
 * the parsing alike.
 */
#include "core/logs/LogKind.h"

#include <array>

#include "core/model/EnumTable.h"

namespace velkor {
namespace {

// Kinds carry no display label.
constexpr std::array<EnumEntry<LogKind>, 12> kTable{{
    {LogKind::SystemMaintenance, "systemMaintenance", nullptr},
    {LogKind::AppTunnelConnected, "appTunnelConnected", nullptr},
    {LogKind::AppTunnelDisconnected, "appTunnelDisconnected", nullptr},
    {LogKind::AppTunnelError, "appTunnelError", nullptr},
    {LogKind::SshConnected, "sshConnected", nullptr},
    {LogKind::SshDisconnected, "sshDisconnected", nullptr},
    {LogKind::SshError, "sshError", nullptr},
    {LogKind::SnippetRun, "snippetRun", nullptr},
    {LogKind::MacroRecord, "macroRecord", nullptr},
    {LogKind::MacroRun, "macroRun", nullptr},
    {LogKind::VaultMutation, "vaultMutation", nullptr},
    {LogKind::SearchFunction, "searchFunction", nullptr},
}};

} // namespace

// Follows the table, so a kind missing there is missing here too.
QList<LogKind> allLogKinds()
{
    return enumValues(kTable);
}

QString enumName(LogKind kind)
{
    return QString::fromLatin1(enumEntry(kTable, kind).name);
}

// An entry with an unknown kind stays readable, but once it is saved again it carries
// "systemMaintenance" and its former text is lost.
LogKind parseLogKind(const QString& text)
{
    return parseEnumName(kTable, text, LogKind::SystemMaintenance);
}

} // namespace velkor
