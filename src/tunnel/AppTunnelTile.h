#pragma once

#include <functional>

#include <QWidget>

#include "core/model/VpnTunnel.h"

class QLabel;
class QPushButton;

namespace velkor {

class AppCard;

// One saved config on the App Tunnel page: its name, when it was last connected, and its actions.
class AppTunnelTile final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppTunnelTile)

public:
    struct Actions
    {
        std::function<void(const VpnTunnel&)> connectTunnel;
        std::function<void(const VpnTunnel&)> editTunnel;
        std::function<void(const VpnTunnel&)> deleteTunnel;
    };

    AppTunnelTile(Actions actions, QWidget* parent = nullptr);

    // active: the page's active tunnel; running: the service has it up or coming up.
    void bind(const VpnTunnel& tunnel, bool active, bool running);
    const VpnTunnel& tunnel() const { return m_tunnel; }

    QLabel* nameLabel() const { return m_name; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* activeLabel() const { return m_active; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* connectButton() const { return m_connect; }

    // "2025-03-07 14:05:09.123" in local time, or "Never connected" for 0.
    static QString lastConnectedText(qint64 lastConnectedAtMs);

private:
    Actions m_actions;
    VpnTunnel m_tunnel;
    AppCard* m_card = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_active = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_connect = nullptr;
};

} // namespace velkor
