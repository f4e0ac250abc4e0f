#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QWidget>
#include <qcorotask.h>

#include "core/model/AppTunnelRoutingMode.h"
#include "core/model/VpnTunnel.h"
#include "core/storage/VpnTunnelStore.h"
#include "tunnel/TunnelEditorDialog.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace velkor {

class AppTunnelService;
class SwitchButton;
class AppTunnelTile;
class Clock;
class FileDialogs;
class PreferencesStore;
class RunMasterKey;
class SecureStore;

// The App Tunnel section: the saved WireGuard configs with their actions, the tunnel's status with
// its counters, and the routing policy (default mode, kill switch). The only place where a tunnel is
// connected or disconnected and where the policy is set. The tunnel's status lives in the service;
// the page keeps a copy for its card.
class AppTunnelPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppTunnelPage)

public:
    struct Dependencies
    {
        AppTunnelService& service;
        PreferencesStore& preferences;
        SecureStore& secureStore;
        Clock& clock;
        FileDialogs& fileDialogs;
        // The run's typed master key where the secure store does not answer.
        std::shared_ptr<RunMasterKey> runKey = nullptr;
    };

    explicit AppTunnelPage(Dependencies dependencies, QWidget* parent = nullptr);
    ~AppTunnelPage() override;

    // The page's operations, as its buttons start them.
    QCoro::Task<void> reload();
    QCoro::Task<void> connectTunnel(VpnTunnel tunnel);
    QCoro::Task<void> disconnectTunnel();
    QCoro::Task<void> setKillSwitch(bool enabled);
    QCoro::Task<void> setDefaultRoutingMode(AppTunnelRoutingMode mode);
    QCoro::Task<void> addTunnelFromText();
    QCoro::Task<void> importTunnelFromFile();
    QCoro::Task<void> editTunnel(VpnTunnel tunnel);
    QCoro::Task<void> deleteTunnel(VpnTunnel tunnel);

    const QList<VpnTunnel>& tunnels() const { return m_tunnels; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    const std::optional<QString>& activeTunnelId() const { return m_activeTunnelId; }
    const QString& statusLabel() const { return m_statusLabel; }
    const QString& statusMessage() const { return m_statusMessage; }
    qint64 rxBytes() const { return m_rxBytes; }
    qint64 txBytes() const { return m_txBytes; }
    AppTunnelRoutingMode defaultRoutingMode() const { return m_defaultRoutingMode; }
    bool killSwitchEnabled() const { return m_killSwitchEnabled; }

    // The widgets, for tests and for looking at the page.
    QLabel* statusTitle() const { return m_statusTitle; }
    QLabel* statusLine() const { return m_statusLine; }
    QLabel* rxLabel() const { return m_rx; }
    QLabel* txLabel() const { return m_tx; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    // Shown while the selected tunnel went down on its own; connects it again.
    QPushButton* reconnectButton() const { return m_reconnect; }
    QComboBox* routingModeBox() const { return m_mode; }
    SwitchButton* killSwitchBox() const { return m_killSwitch; }
    QLabel* placeholderLabel() const { return m_placeholder; }
    // The shown tile of a tunnel, or null.
    AppTunnelTile* tileFor(const QString& tunnelId) const;

private:
    void onStatusChanged();
    void render();
    QCoro::Task<void> runEditor(TunnelEditorDialog::Variant variant, std::optional<VpnTunnel> edited,
                                QString name, QString configText);
    // The editor's confirm: a named, non-blank config the native side takes closes the editor;
    // anything else is said in it, and it stays open with its text.
    QCoro::Task<void> checkEditor(TunnelEditorDialog* dialog);
    QCoro::Task<bool> saveTunnels(QList<VpnTunnel> tunnels);
    bool tunnelRunning() const;

    AppTunnelService& m_service;
    PreferencesStore& m_preferences;
    Clock& m_clock;
    FileDialogs& m_fileDialogs;
    VpnTunnelStore m_tunnelStore;

    QList<VpnTunnel> m_tunnels;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    std::optional<QString> m_activeTunnelId;
    QString m_statusLabel = QStringLiteral("Disconnected");
    QString m_statusMessage;
    qint64 m_rxBytes = 0;
    qint64 m_txBytes = 0;
    AppTunnelRoutingMode m_defaultRoutingMode = AppTunnelRoutingMode::Prefer;
    bool m_killSwitchEnabled = false;

    QLabel* m_statusTitle = nullptr;
    QLabel* m_statusLine = nullptr;
    QWidget* m_counters = nullptr;
    QLabel* m_rx = nullptr;
    QLabel* m_tx = nullptr;
    QPushButton* m_disconnect = nullptr;
    QPushButton* m_reconnect = nullptr;
    // The selected tunnel went down on its own (the card says why and offers Reconnect).
    bool m_dropped = false;
    QComboBox* m_mode = nullptr;
    SwitchButton* m_killSwitch = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_busy = nullptr;
    QLabel* m_placeholder = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_tileColumn = nullptr;
    std::vector<AppTunnelTile*> m_tiles;
};

} // namespace velkor
