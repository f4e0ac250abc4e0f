/*
 * Paints the tunnel's state as a coloured dot and puts the details into its tooltip. setStatus()
 * stores the status, rebuilds the tooltip at once and asks for a repaint; the colour is worked out
 * later, in paintEvent(), from the stored status and the widget's theme. The static functions map
 * a status to its colour and text and need no widget.
 */
#include "app/AppTunnelStatusDot.h"

#include <QPainter>

#include "widgets/PlainText.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

AppTunnelStatusDot::AppTunnelStatusDot(QWidget* parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    // Gives a new dot its tooltip for the default status, before an update has arrived.
    setStatus(m_status);
}

void AppTunnelStatusDot::setStatus(const AppTunnelStatus& status)
{
    m_status = status;
    setToolTip(plainToolTip(dotToolTip(status)));
    update();
}

QColor AppTunnelStatusDot::color() const
{
    return dotColor(m_status, AppTheme::of(this));
}

QColor AppTunnelStatusDot::dotColor(const AppTunnelStatus& status, const AppTheme& theme)
{
    switch (status.state) {
    case VpnRuntimeState::Connecting:
    case VpnRuntimeState::Disconnecting:
        return QColor(0xFF, 0xD7, 0x40);
    case VpnRuntimeState::Connected:
        return QColor(0x69, 0xF0, 0xAE);
    case VpnRuntimeState::Error:
        return QColor(0xFF, 0x52, 0x52);
    case VpnRuntimeState::Disconnected:
        break;
    }
    return theme.colors.outline;
}

QString AppTunnelStatusDot::dotToolTip(const AppTunnelStatus& status)
{
    switch (status.state) {
    case VpnRuntimeState::Connecting:
        return QStringLiteral("App Tunnel connecting…");
    case VpnRuntimeState::Disconnecting:
        return QStringLiteral("App Tunnel disconnecting…");
    case VpnRuntimeState::Connected:
        return QStringLiteral("App Tunnel connected") +
               (status.tunnelName.isEmpty() ? QString() : QStringLiteral(": ") + status.tunnelName) +
               QStringLiteral("\nRX: ") + QString::number(status.rxBytes) + QStringLiteral(" bytes\nTX: ") +
               QString::number(status.txBytes) + QStringLiteral(" bytes");
    case VpnRuntimeState::Error:
        return status.message.isEmpty() ? QStringLiteral("App Tunnel error") : status.message;
    case VpnRuntimeState::Disconnected:
        break;
    }
    return QStringLiteral("App Tunnel disconnected");
}

void AppTunnelStatusDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color());
    // Half a pixel in on each side: the 10 px widget gets a circle from 0.5 to 9.5, so the
    // antialiased edge is not clipped.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace velkor
