/*
 * Maps the routing modes to names, labels and a prefixed text form through one table that parsing
 * also uses.
 */
#include "core/model/AppTunnelRoutingMode.h"

#include <array>

#include "core/model/EnumTable.h"

namespace velkor {
namespace {

// The array size must grow with the enum: one row too many does not compile.
constexpr std::array<EnumEntry<AppTunnelRoutingMode>, 3> kTable{{
    {AppTunnelRoutingMode::System, "system", "System only"},
    {AppTunnelRoutingMode::Prefer, "prefer", "Prefer App Tunnel"},
    {AppTunnelRoutingMode::Require, "require", "Require App Tunnel"},
}};

} // namespace

QList<AppTunnelRoutingMode> allAppTunnelRoutingModes()
{
    return enumValues(kTable);
}

QString enumName(AppTunnelRoutingMode mode)
{
    return QString::fromLatin1(enumEntry(kTable, mode).name);
}

QString enumLabel(AppTunnelRoutingMode mode)
{
    return QString::fromLatin1(enumEntry(kTable, mode).label);
}

// Built from the name, not the label: Prefer gives "AppTunnelRoutingMode.prefer".
QString enumTextForm(AppTunnelRoutingMode mode)
{
    return QStringLiteral("AppTunnelRoutingMode.") + enumName(mode);
}

// An unknown text is not reported, so a caller can't tell it from a real "prefer".
AppTunnelRoutingMode parseAppTunnelRoutingMode(const QString& text)
{
    return parseEnumName(kTable, text, AppTunnelRoutingMode::Prefer);
}

} // namespace velkor
