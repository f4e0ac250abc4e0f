#pragma once

#include <QList>
#include <QString>

namespace velkor {

enum class AppTunnelRoutingMode
{
    System,
    Prefer,
    Require
};

QList<AppTunnelRoutingMode> allAppTunnelRoutingModes();
QString enumName(AppTunnelRoutingMode mode);
QString enumLabel(AppTunnelRoutingMode mode);
QString enumTextForm(AppTunnelRoutingMode mode);
// Trimmed, lower-cased name; anything else gives prefer.
AppTunnelRoutingMode parseAppTunnelRoutingMode(const QString& text);

} // namespace velkor
