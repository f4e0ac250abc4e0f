#pragma once

#include <QColor>
#include <QWidget>

#include "tunnel/AppTunnelStatus.h"

namespace velkor {

struct AppTheme;

// The App Tunnel's state as a 10 px dot in the top bar, with the details in its tooltip.
class AppTunnelStatusDot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppTunnelStatusDot)

public:
    static constexpr int diameter = 10;

    explicit AppTunnelStatusDot(QWidget* parent = nullptr);

    const AppTunnelStatus& status() const { return m_status; }
    void setStatus(const AppTunnelStatus& status);
    QColor color() const;

    static QColor dotColor(const AppTunnelStatus& status, const AppTheme& theme);
    // The tooltip's text, before it is made safe for Qt's tooltip.
    static QString dotToolTip(const AppTunnelStatus& status);

    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTunnelStatus m_status;
};

} // namespace velkor
