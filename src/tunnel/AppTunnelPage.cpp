/*
 * Shows and controls the app tunnel: a status card, the routing settings and a tile for each
 * stored tunnel. Clicks start coroutines that call the service or the stores, write the outcome
 * into the page's fields and then call render, which draws the whole page from those fields.
 * Changes of the service's status come in through onStatusChanged and take the same way. The
 * service has the last word on which tunnel is selected, and a list or setting that is edited here
 * replaces the shown one only once it has been saved.
 */
#include "tunnel/AppTunnelPage.h"

#include <algorithm>

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/Clock.h"
#include "core/GuardedRun.h"
#include "core/storage/SettingsStore.h"
#include "platform/DialogAwait.h"
#include "platform/FileDialogs.h"
#include "tunnel/AppTunnelPolicy.h"
#include "tunnel/AppTunnelService.h"
#include "tunnel/AppTunnelTile.h"
#include "tunnel/TunnelConfigs.h"
#include "widgets/AppCard.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/PageHeader.h"
#include "widgets/PlainLabel.h"
#include "widgets/PlainText.h"
#include "widgets/SnackBar.h"
#include "widgets/SwitchButton.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {
namespace {

QLabel* label(const QString& text, QWidget* parent, TextRole role = TextRole::Body)
{
    QLabel* l = plainTextLabel(text, parent);
    // A role re-polishes the label, and the style sheet's font would then win over a heading's.
    if (role != TextRole::Body)
        setTextRole(l, role);
    return l;
}

// The scale applies to the label's own font size, so 10 points at 1.3 become 13. The label keeps
// the Body role, for which label() sets no role, so the font set here stays.
QLabel* heading(const QString& text, QWidget* parent, double scale)
{
    QLabel* l = label(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}

// A dialog with a title, a text and one "OK" button; waits until it is closed.
QCoro::Task<void> showMessage(QWidget* parent, QString title, QString body)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("tunnelMessageDialog"));
    dialog->setWindowTitle(title);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->addWidget(heading(title, dialog, 1.3));
    QLabel* text = label(visibleMultilineText(body), dialog);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    setButtonKind(ok, ButtonKind::Text);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    column->addLayout(row);
    dialog->setMinimumWidth(420);
    // The dialog is a child of the parent widget and can be destroyed with it during the wait. The
    // guard is then null and there is nothing left to delete.
    const QPointer<QDialog> guard(dialog);
    auto wait = openAndWait(dialog);
    co_await std::move(wait);
    if (guard)
        guard->deleteLater();
}

// The native side's dials check the policy as stored now, from this change on (not only from the
// next connection's admission). The service outlives the page.
QCoro::Task<void> tellRouting(AppTunnelService& service, PreferencesStore& preferences)
{
    // Reads the policy back from the store, so what is sent is what was saved and not what the
    // page shows. If the read fails, nothing is sent.
    auto load = loadAppTunnelPolicy(preferences);
    const Result<AppTunnelPolicy> policy = co_await std::move(load);
    if (!policy)
        co_return;
    auto tell = service.applyRouting(*policy);
    co_await std::move(tell);
}

// A state in transition counts as running too. A dropped tunnel does not, although the service may
// still have it selected.
bool isRunningState(VpnRuntimeState state)
{
    return state == VpnRuntimeState::Connecting || state == VpnRuntimeState::Connected ||
           state == VpnRuntimeState::Disconnecting;
}

} // namespace

// Builds the widgets first, then subscribes to the service, draws once and starts the first load.
// render and onStatusChanged use the labels, cards and stacked pages without null checks, so these
// must exist before either can run.
AppTunnelPage::AppTunnelPage(Dependencies d, QWidget* parent)
    : QWidget(parent), m_service(d.service), m_preferences(d.preferences), m_clock(d.clock),
      m_fileDialogs(d.fileDialogs),
      m_tunnelStore(d.preferences, SettingsStore(d.preferences, d.secureStore, d.runKey))
{
    setObjectName(QStringLiteral("appTunnelPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(pageContentMargins());
    column->setSpacing(12);

    // Header
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makePageTitle(QStringLiteral("App Tunnel"), this));
    titles->addWidget(label(QStringLiteral("WireGuard (app-only tunnel)"), this, TextRole::Muted));
    header->addLayout(titles, 1);
    const auto headerButton = [this, header](const QString& text, auto action) {
        auto* b = new QPushButton(text, this);
        setButtonKind(b, ButtonKind::Outlined);
        connect(b, &QPushButton::clicked, this, action);
        header->addWidget(b, 0, Qt::AlignVCenter);
        return b;
    };
    headerButton(QStringLiteral("Import from file"), [this] { spawn(importTunnelFromFile()); });
    headerButton(QStringLiteral("Add from text"), [this] { spawn(addTunnelFromText()); });
    headerButton(QStringLiteral("Refresh"), [this] { spawn(reload()); });
    column->addLayout(header);

    // Status card
    auto* status = new QWidget;
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(12, 8, 8, 8);
    auto* statusTexts = new QVBoxLayout;
    statusTexts->setSpacing(2);
    m_statusTitle = heading(QString(), status, 1.15);
    m_statusTitle->setObjectName(QStringLiteral("tunnelStatusTitle"));
    m_statusLine = label(QString(), status, TextRole::Muted);
    m_statusLine->setWordWrap(true);
    statusTexts->addWidget(m_statusTitle);
    statusTexts->addWidget(m_statusLine);
    statusRow->addLayout(statusTexts, 1);
    m_counters = new QWidget(status);
    auto* counters = new QVBoxLayout(m_counters);
    counters->setContentsMargins(0, 0, 0, 0);
    counters->setSpacing(2);
    m_rx = label(QString(), m_counters);
    m_tx = label(QString(), m_counters);
    m_rx->setAlignment(Qt::AlignRight);
    m_tx->setAlignment(Qt::AlignRight);
    counters->addWidget(m_rx);
    counters->addWidget(m_tx);
    statusRow->addWidget(m_counters, 0, Qt::AlignVCenter);
    m_reconnect = new QPushButton(QStringLiteral("Reconnect"), status);
    setButtonKind(m_reconnect, ButtonKind::Filled);
    // Looks the tunnel up by its id at the time of the click, because connecting needs the config
    // from the loaded list. Without a match the click does nothing; render shows the button only
    // when there is one.
    connect(m_reconnect, &QPushButton::clicked, this, [this] {
        for (const VpnTunnel& t : m_tunnels) {
            if (m_activeTunnelId && t.id() == *m_activeTunnelId) {
                spawn(connectTunnel(t));
                return;
            }
        }
    });
    statusRow->addWidget(m_reconnect, 0, Qt::AlignVCenter);
    m_disconnect = new QPushButton(QStringLiteral("Disconnect"), status);
    setButtonKind(m_disconnect, ButtonKind::Tonal);
    connect(m_disconnect, &QPushButton::clicked, this, [this] { spawn(disconnectTunnel()); });
    statusRow->addWidget(m_disconnect, 0, Qt::AlignVCenter);
    column->addWidget(new AppCard(status, {}, std::nullopt, this));

    // Routing card
    auto* routing = new QWidget;
    auto* routingColumn = new QVBoxLayout(routing);
    routingColumn->setContentsMargins(12, 8, 12, 10);
    routingColumn->setSpacing(6);
    routingColumn->addWidget(heading(QStringLiteral("Routing"), routing, 1.1));
    auto* modeRow = new QHBoxLayout;
    auto* modeTexts = new QVBoxLayout;
    modeTexts->setSpacing(2);
    QLabel* modeLabel = label(QStringLiteral("Default routing mode"), routing);
    modeTexts->addWidget(modeLabel);
    modeTexts->addWidget(label(QStringLiteral("Applies to all connections unless overridden per host."),
                               routing, TextRole::Muted));
    modeRow->addLayout(modeTexts, 1);
    m_mode = new QComboBox(routing);
    m_mode->setAccessibleName(QStringLiteral("Default routing mode"));
    modeLabel->setBuddy(m_mode);
    for (AppTunnelRoutingMode mode : allAppTunnelRoutingModes())
        m_mode->addItem(enumLabel(mode), static_cast<int>(mode));
    // QComboBox emits activated only for a choice by the user, so setting the index in render
    // starts no save. The mode travels as an int in the item data, which keeps it independent of
    // the item's position and label.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        spawn(setDefaultRoutingMode(static_cast<AppTunnelRoutingMode>(m_mode->itemData(index).toInt())));
    });
    modeRow->addWidget(m_mode, 0, Qt::AlignVCenter);
    routingColumn->addLayout(modeRow);
    auto* switchRow = new QHBoxLayout;
    auto* switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(2);
    switchTexts->addWidget(label(QStringLiteral("Block connections when disconnected"), routing));
    QLabel* switchHelp =
        label(QStringLiteral("Kill switch. If enabled and a tunnel is selected, Velkor blocks "
                             "connections that require the App Tunnel until it is connected."),
              routing, TextRole::Muted);
    switchHelp->setWordWrap(true);
    switchTexts->addWidget(switchHelp);
    switchRow->addLayout(switchTexts, 1);
    m_killSwitch = new SwitchButton(routing);
    m_killSwitch->setAccessibleName(QStringLiteral("Block connections when disconnected"));
    // Unlike the combo box's signal, toggled may also come from a change made in code, which is
    // why render blocks the signals of the switch while it sets it.
    connect(m_killSwitch, &SwitchButton::toggled, this, [this](bool on) { spawn(setKillSwitch(on)); });
    switchRow->addWidget(m_killSwitch, 0, Qt::AlignVCenter);
    routingColumn->addLayout(switchRow);
    column->addWidget(new AppCard(routing, {}, std::nullopt, this));

    // The rest: busy, a line, or the tiles.
    m_body = new QStackedWidget(this);
    m_busy = new QWidget;
    auto* busyColumn = new QVBoxLayout(m_busy);
    auto* bar = new QProgressBar(m_busy);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    busyColumn->addWidget(bar, 0, Qt::AlignCenter);
    m_placeholder = label(QString(), m_body);
    m_placeholder->setObjectName(QStringLiteral("tunnelPlaceholder"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* tiles = new QWidget;
    tiles->setAutoFillBackground(false);
    m_tileColumn = new QVBoxLayout(tiles);
    m_tileColumn->setContentsMargins(0, 0, 0, 0);
    m_tileColumn->setSpacing(8);
    // The stretch stays last and pushes the tiles to the top. render inserts new tiles in front of
    // it.
    m_tileColumn->addStretch(1);
    m_scroll->setWidget(tiles);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(m_busy);
    m_body->addWidget(m_placeholder);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    connect(&m_service, &AppTunnelService::statusChanged, this, [this] {
        onStatusChanged();
        render();
    });
    // The card starts from the service's status of now, so a running tunnel shows at once.
    if (!m_service.status().isIdle())
        onStatusChanged();
    render();
    spawn(reload());
}

AppTunnelPage::~AppTunnelPage() = default;

// Hidden tiles are spares that may still be bound to a tunnel no longer listed, so they are passed
// over. isHidden is true only for a tile hidden itself, so a tile is found even while the page
// around it is not on screen.
AppTunnelTile* AppTunnelPage::tileFor(const QString& tunnelId) const
{
    for (AppTunnelTile* tile : m_tiles) {
        if (!tile->isHidden() && tile->tunnel().id() == tunnelId)
            return tile;
    }
    return nullptr;
}

// Asks the service and not the page's own fields, which connectTunnel and disconnectTunnel change
// before the service has answered.
bool AppTunnelPage::tunnelRunning() const
{
    return isRunningState(m_service.status().state);
}

// Copies the service's status into the fields of the card and overwrites what a connect or
// disconnect had put there. It draws nothing, so a render has to follow, and a message meant to
// last must be set after this call.
void AppTunnelPage::onStatusChanged()
{
    const AppTunnelStatus& s = m_service.status();
    m_activeTunnelId = s.tunnelId.isEmpty() ? std::nullopt : std::optional<QString>(s.tunnelId);
    m_statusLabel = s.message.isEmpty() ? enumName(s.state) : s.message;
    m_statusMessage.clear();
    // Three things make a drop: the state is Disconnected, a tunnel is still selected and there is
    // a reason. A tunnel that is disconnected without a reason is not shown as dropped and gets no
    // "Reconnect".
    m_dropped = s.state == VpnRuntimeState::Disconnected && m_activeTunnelId && !s.dropReason.isEmpty();
    if (m_dropped) {
        m_statusMessage =
            s.dropReason + QStringLiteral("\nReconnect to carry connections through it again, or Disconnect "
                                          "to stop using it.");
    }
    m_rxBytes = s.rxBytes;
    m_txBytes = s.txBytes;
}

// Sets the widgets from the fields alone and changes none of the tunnel or settings data, so it
// can run after any change and as often as needed. Code that alters a field shown here has to call
// it for the change to appear.
void AppTunnelPage::render()
{
    m_statusTitle->setText(visibleText(m_statusLabel));
    const QString line = m_statusMessage.trimmed();
    m_statusLine->setText(visibleMultilineText(line));
    m_statusLine->setVisible(!m_statusMessage.isEmpty());
    // A dropped tunnel's counters are of a tunnel that is gone.
    m_counters->setVisible(m_activeTunnelId.has_value() && !m_dropped);
    m_disconnect->setVisible(m_activeTunnelId.has_value());
    // The selected tunnel may be missing from the list, for instance while the first load is still
    // under way. Then there is no config to connect with, and "Reconnect" stays hidden while
    // "Disconnect" is still offered.
    const bool known = std::any_of(m_tunnels.cbegin(), m_tunnels.cend(), [this](const VpnTunnel& t) {
        return m_activeTunnelId && t.id() == *m_activeTunnelId;
    });
    m_reconnect->setVisible(m_dropped && known);
    m_rx->setText(QStringLiteral("RX: ") + QString::number(m_rxBytes));
    m_tx->setText(QStringLiteral("TX: ") + QString::number(m_txBytes));
    {
        const QSignalBlocker block(m_mode);
        m_mode->setCurrentIndex(m_mode->findData(static_cast<int>(m_defaultRoutingMode)));
    }
    {
        // Without the blocker, setting the switch here could emit toggled and start another save.
        // After a failed save this puts the switch back to the last value known to be stored.
        const QSignalBlocker block(m_killSwitch);
        m_killSwitch->setChecked(m_killSwitchEnabled);
    }

    // The order matters: loading hides an older list or error, and an error comes before the empty
    // list, so a failed first load does not read as "No tunnels yet".
    if (m_loading) {
        m_body->setCurrentWidget(m_busy);
    } else if (m_loadError) {
        m_placeholder->setText(QStringLiteral("Failed to load tunnels: ") + visibleText(*m_loadError));
        m_body->setCurrentWidget(m_placeholder);
    } else if (m_tunnels.isEmpty()) {
        m_placeholder->setText(QStringLiteral("No tunnels yet. Click “Add” or “Import”."));
        m_body->setCurrentWidget(m_placeholder);
    } else {
        m_body->setCurrentWidget(m_scroll);
    }
    // Tiles are kept and bound again, never deleted under a click that is still being handled.
    while (m_tiles.size() < size_t(m_tunnels.size())) {
        auto* tile =
            new AppTunnelTile({.connectTunnel = [this](const VpnTunnel& t) { spawn(connectTunnel(t)); },
                               .editTunnel = [this](const VpnTunnel& t) { spawn(editTunnel(t)); },
                               .deleteTunnel = [this](const VpnTunnel& t) { spawn(deleteTunnel(t)); }},
                              m_scroll->widget());
        // The number of tiles so far is also the layout index just before the stretch. With three
        // tiles and five tunnels, the new ones go in at 3 and 4.
        m_tileColumn->insertWidget(int(m_tiles.size()), tile);
        m_tiles.push_back(tile);
    }
    const bool running = tunnelRunning();
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        // Tiles beyond the list are hidden and kept for later. When five tunnels become three, the
        // tiles at 3 and 4 disappear and keep their old binding until the list grows again.
        const bool shown = i < size_t(m_tunnels.size());
        m_tiles[i]->setVisible(shown);
        if (shown) {
            const VpnTunnel& t = m_tunnels.at(qsizetype(i));
            // Without a selected tunnel the optional is empty and equals no id, so no tile is
            // marked as active.
            m_tiles[i]->bind(t, m_activeTunnelId == t.id(), running);
        }
    }
}

// Reads the list, the routing mode and the kill switch one after the other and stops at the first
// failure. The fields are replaced together at the end, so a partly failed load never mixes new
// values with old ones.
QCoro::Task<void> AppTunnelPage::reload()
{
    const QPointer<AppTunnelPage> self(this);
    m_loading = true;
    m_loadError.reset();
    render();
    auto loadList = m_tunnelStore.loadTunnels();
    Result<QList<VpnTunnel>> list = co_await std::move(loadList);
    std::optional<QString> error = list ? std::nullopt : std::optional<QString>(list.error().message);
    // These start as successful results because their reads are skipped after an earlier error.
    // The starting values are not used then, since the error branch below leaves the fields alone.
    Result<QString> mode = QString();
    Result<bool> killSwitch = false;
    if (!error) {
        auto loadMode = loadDefaultRoutingModeName(m_preferences);
        mode = co_await std::move(loadMode);
        if (!self)
            co_return;
        if (!mode)
            error = mode.error().message;
    }
    if (!error) {
        auto loadSwitch = loadKillSwitchEnabled(m_preferences);
        killSwitch = co_await std::move(loadSwitch);
        if (!self)
            co_return;
        if (!killSwitch)
            error = killSwitch.error().message;
    }
    if (!self)
        co_return;
    if (error) {
        // The list and settings of the last good load stay in their fields; only the placeholder
        // with the error covers the tiles. The next reload clears the error.
        m_loadError = error;
    } else {
        m_tunnels = std::move(list).value();
        m_defaultRoutingMode = parseAppTunnelRoutingMode(*mode);
        m_killSwitchEnabled = *killSwitch;
    }
    m_loading = false;
    render();
}

// Shows the new tunnel as connecting before the service answers, then settles the card by the
// result. The tunnel is taken by value, because m_tunnels can be replaced while the call is
// awaited.
QCoro::Task<void> AppTunnelPage::connectTunnel(VpnTunnel tunnel)
{
    const QPointer<AppTunnelPage> self(this);
    if (isLockedTunnelConfig(tunnel))
        co_return;
    m_statusLabel = QStringLiteral("Connecting…");
    m_statusMessage.clear();
    m_dropped = false;
    m_activeTunnelId = tunnel.id();
    // The counts belong to the tunnel selected before and must not show under the new one.
    m_rxBytes = 0;
    m_txBytes = 0;
    render();
    auto call = m_service.connect(tunnel.configText(), tunnel.id(), tunnel.name());
    const AppTunnelResult result = co_await std::move(call);
    if (!self)
        co_return;
    // Only the call whose tunnel is still selected may write its result. If A is being connected
    // and B is started, the service holds B's id when A's call returns, so A's result is dropped
    // and the card shows B.
    if (m_service.status().tunnelId != tunnel.id()) {
        // A later connect or a disconnect took over; the card follows the service.
        onStatusChanged();
        render();
        co_return;
    }
    if (result.ok) {
        // The copy is made after the connect has finished, so edits saved in the meantime are
        // kept. The connect time goes through saveTunnels like any other edit and is shown only if
        // it could be stored.
        QList<VpnTunnel> list = m_tunnels;
        for (VpnTunnel& t : list) {
            if (t.id() == tunnel.id())
                t = t.copyWith({.lastConnectedAtMs = m_clock.nowMs()});
        }
        auto save = saveTunnels(list);
        co_await std::move(save);
        if (!self)
            co_return;
        m_statusMessage = result.message;
        m_activeTunnelId = tunnel.id();
    } else {
        // The tunnel stays selected in the service (the kill switch goes on blocking), so its
        // "Disconnect" stays here to release it.
        m_statusLabel = QStringLiteral("Disconnected");
        m_statusMessage = result.message;
    }
    render();
}

// Takes no id: it brings down whichever tunnel the service has selected. Whether that worked is
// judged by the service's tunnel id, which is empty once nothing is selected, and not by the
// result alone.
QCoro::Task<void> AppTunnelPage::disconnectTunnel()
{
    const QPointer<AppTunnelPage> self(this);
    m_statusLabel = QStringLiteral("Disconnecting…");
    m_statusMessage.clear();
    m_dropped = false;
    render();
    auto call = m_service.disconnect();
    const AppTunnelResult result = co_await std::move(call);
    if (!self)
        co_return;
    if (!m_service.status().tunnelId.isEmpty()) {
        // It did not go down (or another tunnel came up meanwhile): the card keeps it.
        onStatusChanged();
        // Set after onStatusChanged, which writes the same field. With an ok result the service
        // still has a tunnel because another one came up, and the message about the old one would
        // not fit it.
        m_statusMessage = result.ok ? QString() : result.message;
    } else {
        m_statusLabel = QStringLiteral("Disconnected");
        m_statusMessage = result.message;
        m_dropped = false;
        m_activeTunnelId.reset();
        m_rxBytes = 0;
        m_txBytes = 0;
    }
    render();
}

// Saves first and changes m_killSwitchEnabled only on success. render runs in both cases, because
// the switch has already moved under the click and must go back if the save failed. The service is
// told last, since tellRouting reads the value from the store.
QCoro::Task<void> AppTunnelPage::setKillSwitch(bool enabled)
{
    const QPointer<AppTunnelPage> self(this);
    auto save = saveKillSwitchEnabled(m_preferences, enabled);
    const Result<void> saved = co_await std::move(save);
    if (!self)
        co_return;
    if (saved)
        m_killSwitchEnabled = enabled;
    else
        SnackBar::showError(this, QStringLiteral("Could not save the kill switch: ") + saved.error().message);
    render();
    if (saved) {
        auto tell = tellRouting(m_service, m_preferences);
        co_await std::move(tell);
    }
}

// Keeps the same order as setKillSwitch: save, take over, draw, then tell the service. The mode is
// stored by its enumName, and reload turns the stored name back into a mode with
// parseAppTunnelRoutingMode.
QCoro::Task<void> AppTunnelPage::setDefaultRoutingMode(AppTunnelRoutingMode mode)
{
    const QPointer<AppTunnelPage> self(this);
    auto save = saveDefaultRoutingMode(m_preferences, enumName(mode));
    const Result<void> saved = co_await std::move(save);
    if (!self)
        co_return;
    if (saved)
        m_defaultRoutingMode = mode;
    else
        SnackBar::showError(this,
                            QStringLiteral("Could not save the routing mode: ") + saved.error().message);
    render();
    if (saved) {
        auto tell = tellRouting(m_service, m_preferences);
        co_await std::move(tell);
    }
}

// Stores the whole list and makes it the shown one only when that worked. False means that the
// save failed or that the page is gone, so a caller that goes on using the page must check for
// that itself. After a failure it returns only once the message has been closed.
QCoro::Task<bool> AppTunnelPage::saveTunnels(QList<VpnTunnel> tunnels)
{
    const QPointer<AppTunnelPage> self(this);
    auto save = m_tunnelStore.saveTunnels(tunnels);
    const Result<void> saved = co_await std::move(save);
    if (!self)
        co_return false;
    if (!saved) {
        // The list shown stays as it was, which is what is stored.
        auto message = showMessage(this, QStringLiteral("Could not save tunnels"), saved.error().message);
        co_await std::move(message);
        co_return false;
    }
    m_tunnels = std::move(tunnels);
    render();
    co_return true;
}

// The common path of adding, importing and editing. With a tunnel in edited, that entry is
// changed; without one, a new entry is appended. The name and config passed in only fill the
// fields at the start, and what counts is their content when the dialog closes.
QCoro::Task<void> AppTunnelPage::runEditor(TunnelEditorDialog::Variant variant,
                                           std::optional<VpnTunnel> edited, QString name, QString configText)
{
    const QPointer<AppTunnelPage> self(this);
    auto* dialog = new TunnelEditorDialog(variant, name, configText, this);
    const QPointer<TunnelEditorDialog> guard(dialog);
    // The dialog stays open, with what was typed or pasted, until its config is taken.
    connect(dialog, &TunnelEditorDialog::confirmRequested, this,
            [this, dialog] { spawn(checkEditor(dialog)); });
    auto wait = openAndWait(dialog);
    const int code = co_await std::move(wait);
    if (!guard || !self)
        co_return;
    const QString newName = dialog->nameField()->text().trimmed();
    const QString config = dialog->configField()->toPlainText();
    dialog->deleteLater();
    if (code != QDialog::Accepted || newName.isEmpty() || config.trimmed().isEmpty())
        co_return;
    // Taken after the dialog has closed, not when it opened, so that changes saved in between,
    // such as a connect time, are not overwritten.
    QList<VpnTunnel> list = m_tunnels;
    if (edited) {
        for (VpnTunnel& t : list) {
            // Matches by id, since the name may be the very thing that was changed. If the tunnel
            // has left the list meanwhile, no entry matches and it is not added again.
            if (t.id() == edited->id())
                t = t.copyWith({.name = newName, .configText = config});
        }
    } else {
        list.append(newTunnel(list, newName, config, m_clock.nowUs()));
    }
    // Sorted on each save, because a new or changed name can move the entry.
    auto save = saveTunnels(sortTunnelsByName(std::move(list)));
    co_await std::move(save);
}

// Runs on each confirm request while runEditor waits for the dialog to close. Blank fields are
// reported without asking the service; a config the service finds valid accepts the dialog, which
// ends that wait. After any problem the dialog stays open for another try.
QCoro::Task<void> AppTunnelPage::checkEditor(TunnelEditorDialog* dialog)
{
    const QPointer<AppTunnelPage> self(this);
    const QPointer<TunnelEditorDialog> guard(dialog);
    const QString name = dialog->nameField()->text().trimmed();
    // Trimmed only for the test below. The service gets the text just as it was entered, and
    // runEditor stores it untrimmed as well.
    const QString config = dialog->configField()->toPlainText();
    if (name.isEmpty()) {
        dialog->showProblem(QStringLiteral("Enter a name for the tunnel."));
        dialog->nameField()->setFocus();
        co_return;
    }
    if (config.trimmed().isEmpty()) {
        dialog->showProblem(QStringLiteral("Paste or type the WireGuard config."));
        dialog->configField()->setFocus();
        co_return;
    }
    dialog->showProblem(QString());
    dialog->setChecking(true);
    auto validate = m_service.validate(config);
    const AppTunnelResult valid = co_await std::move(validate);
    // The user may close the dialog while the check is running. A late answer is then ignored, so
    // a config found valid cannot accept an editor that was cancelled.
    if (!self || !guard || !dialog->isVisible())
        co_return;
    dialog->setChecking(false);
    if (valid.ok) {
        dialog->accept();
        co_return;
    }
    dialog->showProblem(valid.message);
    // The editor is the parent here, so the message opens over it and goes away with it.
    auto message = showMessage(dialog, QStringLiteral("Invalid config"), valid.message);
    co_await std::move(message);
}

QCoro::Task<void> AppTunnelPage::addTunnelFromText()
{
    auto editor = runEditor(TunnelEditorDialog::Variant::Add, std::nullopt, QString(), QString());
    co_await std::move(editor);
}

// The file only fills the editor: its name and text are stored after the user has confirmed them
// there and the check has passed. A cancelled file dialog or an empty config text ends the import
// without a message.
QCoro::Task<void> AppTunnelPage::importTunnelFromFile()
{
    const QPointer<AppTunnelPage> self(this);
    FileDialogs::Request request;
    request.title = QStringLiteral("Import WireGuard config");
    request.extensions = QStringList{QStringLiteral("conf")};
    auto pick = m_fileDialogs.openFile(this, request);
    const std::optional<QString> path = co_await std::move(pick);
    if (!self || !path)
        co_return;
    const Result<ImportedTunnelConfig> file = readTunnelConfigFile(*path);
    if (!file) {
        SnackBar::showError(this, QStringLiteral("Could not read the file: ") + file.error().message);
        co_return;
    }
    if (file->configText.isEmpty())
        co_return;
    auto editor = runEditor(TunnelEditorDialog::Variant::Import, std::nullopt, file->name, file->configText);
    co_await std::move(editor);
}

// Applies the same lock test as connectTunnel, so a locked config is neither connected nor opened
// in the editor. Deleting has no such test.
QCoro::Task<void> AppTunnelPage::editTunnel(VpnTunnel tunnel)
{
    if (isLockedTunnelConfig(tunnel))
        co_return;
    auto editor = runEditor(TunnelEditorDialog::Variant::Edit, tunnel, tunnel.name(), tunnel.configText());
    co_await std::move(editor);
}

// Asks first, disconnects the tunnel if it is the selected one, then saves the list without it.
// Disconnecting comes before the removal so that the service is asked to let go of the tunnel
// while it is still listed.
QCoro::Task<void> AppTunnelPage::deleteTunnel(VpnTunnel tunnel)
{
    const QPointer<AppTunnelPage> self(this);
    auto ask = confirmAction(this, QStringLiteral("Delete tunnel?"),
                             QStringLiteral("Delete \"") + tunnel.name() + QStringLiteral("\" from Velkor?"),
                             QStringLiteral("Delete"));
    const bool yes = co_await std::move(ask);
    if (!self || !yes)
        co_return;
    // Compared after the answer, since another tunnel may have been selected while the question
    // was open.
    if (m_activeTunnelId == tunnel.id()) {
        auto down = disconnectTunnel();
        co_await std::move(down);
        if (!self)
            co_return;
    }
    QList<VpnTunnel> list = m_tunnels;
    // Removes by id from the list as it is now. The tunnel passed in is a copy from the time of
    // the click, and its entry may have been edited or moved since.
    list.removeIf([&tunnel](const VpnTunnel& t) { return t.id() == tunnel.id(); });
    auto save = saveTunnels(std::move(list));
    co_await std::move(save);
}

} // namespace velkor
