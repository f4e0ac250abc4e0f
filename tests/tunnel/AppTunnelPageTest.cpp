/*
 * Drives the App Tunnel page through its buttons, dialogs and tasks against a scripted backend,
 * in-memory stores and a manual clock, then checks what the page shows, what is stored and which
 * calls reached the backend. PageWorld holds these parts and builds the page in open(), so what
 * the page should find while loading has to be in the stores before that. An operation that asks
 * something is started as a task, its dialog is found and answered, and the task is awaited last;
 * awaiting it first would wait for an answer that never comes. Backend calls are recorded as text,
 * and tests clear the record before the step they examine.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/ManualClock.h"
#include "core/storage/VaultCrypto.h"
#include "platform/FileDialogs.h"
#include "platform/MemorySecureStore.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"
#include "tunnel/AppTunnelPage.h"
#include "tunnel/AppTunnelService.h"
#include "tunnel/AppTunnelTile.h"
#include "tunnel/ScriptedTunnelBackend.h"
#include "tunnel/TunnelConfigs.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/SwitchButton.h"

namespace velkor {
namespace {

// Builds the list that names() is compared with.
QStringList strings(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* s : items)
        out.append(QString::fromUtf8(s));
    return out;
}

using test::await;
using test::waitUntil;

const QString kTunnelsKey = QStringLiteral("vpn_tunnels_v1");

// The file picker answers the path the test chose.
class PickedFile final : public FileDialogs
{
public:
    // Left empty, it answers as a picker closed without a choice.
    std::optional<QString> path;
    QCoro::Task<std::optional<QString>> saveFile(QWidget*, Request) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> openFile(QWidget*, Request request) override
    {
        // Kept so that a test can check the title and the file extensions the page asked for.
        lastRequest = request;
        co_return path;
    }
    Request lastRequest;
};

// The page is declared last and so destroyed first, while the service, stores and picker it was
// given still exist.
struct PageWorld
{
    // In microseconds, whereas the page records times in milliseconds. It moves when a test
    // advances it, so recorded times can be compared exactly.
    ManualClock clock{1'741'356'309'123'000};
    test::ScriptedTunnelBackend backend;
    AppTunnelService service{backend, clock};
    test::MemoryPreferencesStore prefs;
    MemorySecureStore secure;
    PickedFile files;
    std::unique_ptr<AppTunnelPage> page;

    AppTunnelPage& open()
    {
        // The new page is built before the assignment drops an old one, so a test that wants a
        // fresh page resets this pointer first.
        page = std::make_unique<AppTunnelPage>(
            AppTunnelPage::Dependencies{service, prefs, secure, clock, files});
        page->resize(900, 700);
        // Shown because isVisible() is false for a child of a hidden window, and many checks here
        // rest on it.
        page->show();
        EXPECT_TRUE(waitUntil([this] { return !page->loading(); }));
        return *page;
    }
    // Waits for a visible editor, as one that was closed may still be among the page's children.
    // Gives null when the wait times out, which callers have to check.
    TunnelEditorDialog* editor() const
    {
        TunnelEditorDialog* open = nullptr;
        waitUntil([&] {
            for (TunnelEditorDialog* d : page->findChildren<TunnelEditorDialog*>()) {
                if (d->isVisible())
                    open = d;
            }
            return open != nullptr;
        });
        return open;
    }
    // Fills the open editor and presses its confirm button.
    void fillEditor(const QString& name, std::optional<QString> config = std::nullopt) const
    {
        // A failed ASSERT leaves this function only; the calling test goes on.
        TunnelEditorDialog* d = editor();
        ASSERT_NE(d, nullptr);
        d->nameField()->setText(name);
        // Without a config the text already in the editor stays.
        if (config)
            d->configField()->setPlainText(*config);
        d->confirmButton()->click();
    }
    // Meant for input the page accepts. A blank field or a refused config keeps the editor open,
    // and the task would not finish.
    void add(const QString& name, const QString& config)
    {
        auto task = page->addTunnelFromText();
        fillEditor(name, config);
        await(std::move(task));
    }
    // In the page's own order, so comparing it checks the sorting too.
    QStringList names() const
    {
        QStringList out;
        for (const VpnTunnel& t : page->tunnels())
            out.append(t.name());
        return out;
    }
};

TEST(AppTunnelPage, WithoutConfigsSaysSoAndTheRoutingControlsStoreThePolicy)
{
    PageWorld w;
    AppTunnelPage& page = w.open();
    EXPECT_EQ(page.placeholderLabel()->text(), QStringLiteral("No tunnels yet. Click “Add” or “Import”."));
    EXPECT_TRUE(page.placeholderLabel()->isVisible());
    EXPECT_EQ(page.statusTitle()->text(), QStringLiteral("Disconnected"));
    EXPECT_FALSE(page.disconnectButton()->isVisible());
    EXPECT_EQ(page.routingModeBox()->currentText(), QStringLiteral("Prefer App Tunnel"));
    EXPECT_EQ(page.routingModeBox()->count(), 3);

    page.routingModeBox()->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand.
    Q_EMIT page.routingModeBox()->activated(2);
    page.killSwitchBox()->click();
    // Saving goes through tasks, so the new values are waited for before the store is read.
    ASSERT_TRUE(waitUntil([&] { return page.killSwitchEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return page.defaultRoutingMode() == AppTunnelRoutingMode::Require; }));
    EXPECT_EQ(w.prefs.text(QStringLiteral("app_tunnel_routing_mode_v1")), QStringLiteral("require"));
    EXPECT_EQ(w.prefs.values().value(QStringLiteral("app_tunnel_kill_switch_v1")), PreferenceValue(true));
    // The native side's dials hold to the stored policy from the change on.
    EXPECT_TRUE(waitUntil([&] { return w.backend.routings.contains(QStringLiteral("require 1  ")); }))
        << w.backend.routings.join(QLatin1Char('|')).toStdString();

    // A fresh page reads them back.
    w.page.reset();
    AppTunnelPage& again = w.open();
    // The stores belong to the world and outlive the first page, so this can only come from what
    // was saved.
    EXPECT_EQ(again.routingModeBox()->currentText(), QStringLiteral("Require App Tunnel"));
    EXPECT_TRUE(again.killSwitchBox()->isChecked());
}

TEST(AppTunnelPage, AddsValidatedConfigsInNameOrderAndStoresThemEncrypted)
{
    PageWorld w;
    // Put in before the page opens, so that there is a master key to encrypt the configs with.
    w.secure.values().insert(QStringLiteral("velkor.master_key_v1"), QStringLiteral("correct horse"));
    w.open();
    const QString config = QStringLiteral("\n\n[Interface]\nPrivateKey = abc\n");
    // Added first and with spaces around the name, yet listed second and trimmed: the order
    // follows the names, not the time of adding.
    w.add(QStringLiteral(" beta "), config);
    w.add(QStringLiteral("Alpha"), config);
    EXPECT_EQ(w.names(), strings({"Alpha", "beta"}));
    EXPECT_EQ(w.page->tunnels().at(1).configText(), config); // leading blank lines kept
    // One validation for each added tunnel, with the text exactly as typed, leading blank lines
    // included.
    EXPECT_EQ(w.backend.calls.count(QStringLiteral("validate ") + config), 2);
    const QString stored = w.prefs.text(kTunnelsKey);
    // The config's own words must not appear in the stored text, while the marker checked next
    // shows that it was stored encrypted.
    EXPECT_FALSE(stored.contains(QStringLiteral("PrivateKey")));
    EXPECT_TRUE(stored.contains(QStringLiteral("velkor-enc-v1|")));
    ASSERT_NE(w.page->tileFor(w.page->tunnels().at(0).id()), nullptr);
    EXPECT_EQ(w.page->tileFor(w.page->tunnels().at(0).id())->subtitleLabel()->text(),
              QStringLiteral("Never connected"));

    // A blank name or config is named in the editor, which stays open with what was typed; a
    // refused config is shown, not saved, and the editor keeps the text to mend.
    w.backend.calls.clear();
    auto blank = w.page->addTunnelFromText();
    w.fillEditor(QStringLiteral("   "), config);
    // Still the editor from before the click, since a blank name does not close it.
    TunnelEditorDialog* open = w.editor();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->problemLabel()->text(), QStringLiteral("Enter a name for the tunnel."));
    EXPECT_FALSE(open->problemLabel()->isHidden());
    EXPECT_EQ(open->configField()->toPlainText(), config);
    // Fills the same editor again. Text made of spaces and line breaks counts as blank.
    w.fillEditor(QStringLiteral("gamma"), QStringLiteral("  \n "));
    EXPECT_EQ(open->problemLabel()->text(), QStringLiteral("Paste or type the WireGuard config."));
    // Blank fields are caught before the backend is asked to validate anything.
    EXPECT_TRUE(w.backend.calls.isEmpty());
    // Cancelling ends the task, which can then be awaited.
    open->cancelButton()->click();
    await(std::move(blank));
    // From here on the backend refuses configs, until the script is set back further down.
    w.backend.autoValidate = AppTunnelResult{false, QStringLiteral("Line 2: PrivateKey is not base64")};
    auto refused = w.page->addTunnelFromText();
    w.fillEditor(QStringLiteral("gamma"), config);
    QDialog* message = nullptr;
    // Found by its object name, because the page has other dialogs among its children.
    ASSERT_TRUE(waitUntil(
        [&] { return (message = w.page->findChild<QDialog*>(QStringLiteral("tunnelMessageDialog"))); }));
    EXPECT_EQ(message->windowTitle(), QStringLiteral("Invalid config"));
    EXPECT_TRUE(message->findChildren<QLabel*>().size() >= 2);
    // The second label carries the backend's message, which is shown unchanged.
    EXPECT_EQ(message->findChildren<QLabel*>().at(1)->text(),
              QStringLiteral("Line 2: PrivateKey is not base64"));
    // The task continues once the message is closed; editor() then waits until the editor can be
    // seen.
    message->accept();
    open = w.editor();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->configField()->toPlainText(), config) << "the pasted text is kept to mend";
    EXPECT_EQ(open->nameField()->text(), QStringLiteral("gamma"));
    EXPECT_EQ(open->problemLabel()->text(), QStringLiteral("Line 2: PrivateKey is not base64"));
    EXPECT_EQ(w.names(), strings({"Alpha", "beta"}));
    // Mended, the same editor takes it.
    w.backend.autoValidate = AppTunnelResult{true, QString()};
    // Confirmed without typing again, so what is saved is the text the editor kept. The task is
    // the one started before the refusal.
    open->confirmButton()->click();
    await(std::move(refused));
    EXPECT_EQ(w.names(), strings({"Alpha", "beta", "gamma"}));
}

// The proposed name is the file name with each ".conf" taken out, so "my.conf.backup.conf" gives
// "my.backup". The match is case-sensitive, which leaves "Office.CONF" whole.
TEST(AppTunnelPage, ImportProposesTheFileNameAndTakesTheBytesAsTheyAre)
{
    struct Case
    {
        const char* file;
        const char* proposed;
    };
    QTemporaryDir dir;
    PageWorld w;
    w.open();
    for (const Case& c : {Case{"office.conf", "office"}, Case{"my.conf.backup.conf", "my.backup"},
                          Case{"Office.CONF", "Office.CONF"}}) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromUtf8(c.file));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The two escaped bytes are one letter in UTF-8. Read byte by byte they become two
        // characters, which the check on the config field expects.
        f.write("[Interface]\n# caf\xc3\xa9\n");
        // Closed first, so that the bytes are on disk when the page reads the file.
        f.close();
        w.files.path = path;
        auto task = w.page->importTunnelFromFile();
        TunnelEditorDialog* d = w.editor();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Import WireGuard tunnel"));
        EXPECT_EQ(d->nameField()->text(), QString::fromUtf8(c.proposed));
        // Two characters for the two bytes of é.
        EXPECT_EQ(d->configField()->toPlainText(), QStringLiteral("[Interface]\n# caf\u00c3\u00a9\n"));
        // Cancelled in each round, which is why the tunnel list is still empty after the loop.
        d->cancelButton()->click();
        await(std::move(task));
    }
    EXPECT_EQ(w.files.lastRequest.title, QStringLiteral("Import WireGuard config"));
    EXPECT_EQ(w.files.lastRequest.extensions, QStringList{QStringLiteral("conf")});
    EXPECT_TRUE(w.page->tunnels().isEmpty());

    // Oversized and empty files never reach the editor.
    const QString big = dir.filePath(QStringLiteral("big.conf"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A single byte over the limit is enough to be refused.
    f.write(QByteArray(kMaxTunnelConfigBytes + 1, 'a'));
    f.close();
    EXPECT_FALSE(readTunnelConfigFile(big));
    const QString empty = dir.filePath(QStringLiteral("empty.conf"));
    // Opening for writing creates the file, and the temporary object closes it at once, leaving it
    // empty.
    QFile(empty).open(QIODevice::WriteOnly);
    for (const QString& path : {big, empty}) {
        w.files.path = path;
        // Awaited directly, as no editor opens that would need an answer.
        await(w.page->importTunnelFromFile());
        for (TunnelEditorDialog* d : w.page->findChildren<TunnelEditorDialog*>())
            EXPECT_FALSE(d->isVisible());
    }
}

TEST(AppTunnelPage, ConnectMarksTheTunnelActiveSwitchesTunnelsAndRecordsTheTime)
{
    PageWorld w;
    w.open();
    w.add(QStringLiteral("A"), QStringLiteral("cfgA"));
    // Moves the clock so that the two tunnels are not created at the same instant; the test needs
    // their ids to differ.
    w.clock.advanceUs(1);
    w.add(QStringLiteral("B"), QStringLiteral("cfgB"));
    const VpnTunnel a = w.page->tunnels().at(0);
    const VpnTunnel b = w.page->tunnels().at(1);
    ASSERT_NE(a.id(), b.id());

    w.page->tileFor(a.id())->connectButton()->click();
    // The feed that samples are sent through is in use once the service is streaming.
    ASSERT_TRUE(waitUntil([&] { return w.service.isStreaming(); }));
    // A sample is handled at once, so the labels are checked right after it without a wait.
    w.backend.lastFeed()->sample(
        {.ok = true, .message = {}, .rxBytes = 1234, .txBytes = 99, .lastHandshakeAgeSecs = std::nullopt});
    EXPECT_EQ(w.page->statusTitle()->text(), QStringLiteral("Connected"));
    EXPECT_EQ(w.page->rxLabel()->text(), QStringLiteral("RX: 1234"));
    EXPECT_EQ(w.page->txLabel()->text(), QStringLiteral("TX: 99"));
    EXPECT_TRUE(w.page->disconnectButton()->isVisible());
    AppTunnelTile* tileA = w.page->tileFor(a.id());
    EXPECT_TRUE(tileA->activeLabel()->isVisible());
    // The active tunnel can be neither connected again nor edited, while the other one stays free
    // to connect.
    EXPECT_FALSE(tileA->connectButton()->isEnabled());
    EXPECT_FALSE(tileA->editButton()->isEnabled());
    EXPECT_TRUE(w.page->tileFor(b.id())->connectButton()->isEnabled());
    // The time is stored by a task after the connection is up, hence the wait. The manual clock
    // has not moved since, so the two are equal to the millisecond.
    ASSERT_TRUE(waitUntil([&] { return w.page->tunnels().at(0).lastConnectedAtMs() == w.clock.nowMs(); }));
    EXPECT_EQ(tileA->subtitleLabel()->text(), AppTunnelTile::lastConnectedText(w.clock.nowMs()));
    // Stops before the last digit of the day, since the local time zone decides which day the
    // clock's time falls on.
    EXPECT_TRUE(tileA->subtitleLabel()->text().startsWith(QStringLiteral("Last connected: 2025-03-0")));

    // B while A runs: A goes down first, B becomes the active one at once.
    w.backend.calls.clear();
    // Not awaited yet: the task runs until it first has to wait, and the marks on the tiles must
    // have changed by then.
    auto second = w.page->connectTunnel(b);
    EXPECT_TRUE(w.page->tileFor(b.id())->activeLabel()->isVisible());
    EXPECT_FALSE(w.page->tileFor(a.id())->activeLabel()->isVisible());
    EXPECT_TRUE(w.page->tileFor(a.id())->connectButton()->isEnabled());
    await(std::move(second));
    // The record was cleared just before, so the first entry shows that A was taken down ahead of
    // B's connect.
    EXPECT_EQ(w.backend.calls.first(), QStringLiteral("disconnect ") + a.id());
    EXPECT_EQ(w.service.status().tunnelId, b.id());
}

// A tunnel that dropped stays selected (the kill switch goes on blocking), and every part of the
// page reads the one status the service holds: the card says "Disconnected", no tile says
// "Active", its Edit and Connect work again, and the card's Disconnect releases it.
TEST(AppTunnelPage, ADroppedTunnelShowsAsDownOnTheCardTheTileAndItsButtons)
{
    // Goes through one connection, two losses of the tunnel and a release, checking the card and
    // the tile at each stage.
    PageWorld w;
    w.open();
    w.add(QStringLiteral("A"), QStringLiteral("cfgA"));
    const VpnTunnel a = w.page->tunnels().at(0);
    w.page->tileFor(a.id())->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.service.isStreaming(); }));
    // Starts from a good sample, so that the tunnel is known to be up and marked active before it
    // drops.
    w.backend.lastFeed()->sample(
        {.ok = true, .message = {}, .rxBytes = 10, .txBytes = 20, .lastHandshakeAgeSecs = 1});
    AppTunnelTile* tile = w.page->tileFor(a.id());
    ASSERT_TRUE(tile->activeLabel()->isVisible());

    // A sample with ok false is how the backend reports the loss; the service goes to Disconnected
    // in the same call.
    w.backend.lastFeed()->sample(
        {.ok = false,
         .message = QStringLiteral("App Tunnel disconnected: the peer stopped answering."),
         .rxBytes = 10,
         .txBytes = 20,
         .lastHandshakeAgeSecs = 25});
    ASSERT_EQ(w.service.status().state, VpnRuntimeState::Disconnected);
    // The id stays although the state is Disconnected. This is what keeps the tunnel selected and
    // the card's Disconnect button visible.
    EXPECT_EQ(w.service.status().tunnelId, a.id());
    EXPECT_EQ(w.page->statusTitle()->text(), QStringLiteral("Disconnected"));
    // Looked up again, so the checks apply to the tile the page has now.
    tile = w.page->tileFor(a.id());
    EXPECT_FALSE(tile->activeLabel()->isVisible());
    EXPECT_TRUE(tile->editButton()->isEnabled());
    EXPECT_TRUE(tile->connectButton()->isEnabled());
    EXPECT_TRUE(w.page->disconnectButton()->isVisible());
    // Why, and what can be done: the reason, Reconnect and Disconnect; no counters of a gone tunnel.
    EXPECT_FALSE(w.page->statusLine()->isHidden());
    // The leading "App Tunnel disconnected: " is dropped and the rest starts with a capital
    // letter, followed by a line on what to do next.
    EXPECT_EQ(w.page->statusLine()->text(),
              QStringLiteral("The peer stopped answering.\nReconnect to carry connections through it again, "
                             "or Disconnect to stop using it."));
    EXPECT_FALSE(w.page->reconnectButton()->isHidden());
    EXPECT_TRUE(w.page->rxLabel()->isHidden() || !w.page->rxLabel()->isVisible());
    QTest::mouseClick(w.page->reconnectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w.service.isStreaming(); }));
    // Once for the first connect and once for Reconnect, both with the same id, name and config.
    EXPECT_EQ(w.backend.calls.count(QStringLiteral("connect ") + a.id() + QStringLiteral(" A cfgA")), 2);
    EXPECT_TRUE(w.page->reconnectButton()->isHidden());
    EXPECT_TRUE(w.page->statusLine()->isHidden() ||
                !w.page->statusLine()->text().contains(QStringLiteral("Reconnect")));
    // A bare "disconnected" gives no reason, so the card falls back to a general sentence, checked
    // below.
    w.backend.lastFeed()->sample({.ok = false,
                                  .message = QStringLiteral("disconnected"),
                                  .rxBytes = 0,
                                  .txBytes = 0,
                                  .lastHandshakeAgeSecs = std::nullopt});
    ASSERT_EQ(w.service.status().state, VpnRuntimeState::Disconnected);
    EXPECT_TRUE(w.page->statusLine()->text().startsWith(QStringLiteral("The tunnel went down.\n")));

    QTest::mouseClick(w.page->disconnectButton(), Qt::LeftButton);
    // Idle is more than Disconnected: after the drop the state was already Disconnected, but the
    // service still had the tunnel selected until this click.
    ASSERT_TRUE(waitUntil([&] { return w.service.status().isIdle(); }));
    EXPECT_FALSE(w.page->disconnectButton()->isVisible());
    EXPECT_TRUE(w.page->reconnectButton()->isHidden());
    EXPECT_FALSE(w.page->tileFor(a.id())->activeLabel()->isVisible());
    EXPECT_TRUE(w.page->tileFor(a.id())->connectButton()->isEnabled());
}

TEST(AppTunnelPage, AFailedConnectChangesNoConfigAndKeepsTheWayToRelease)
{
    PageWorld w;
    w.open();
    w.add(QStringLiteral("A"), QStringLiteral("cfgA"));
    const VpnTunnel a = w.page->tunnels().at(0);
    // Taken before the attempt, to show that a refused connect does not even write a last
    // connected time.
    const QString storedBefore = w.prefs.text(kTunnelsKey);
    w.backend.autoConnect = AppTunnelResult{false, QStringLiteral("Endpoint unreachable")};
    // The task finishes on a refusal too; the outcome is read from the card.
    await(w.page->connectTunnel(a));
    EXPECT_EQ(w.page->statusTitle()->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(w.page->statusLine()->text(), QStringLiteral("Endpoint unreachable"));
    EXPECT_EQ(w.prefs.text(kTunnelsKey), storedBefore);
    // Still selected in the service (the kill switch holds): Disconnect releases it; Connect retries.
    EXPECT_TRUE(w.page->disconnectButton()->isVisible());
    EXPECT_TRUE(w.page->tileFor(a.id())->connectButton()->isEnabled());
    w.page->disconnectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.service.status().isIdle(); }));
    // Waited for separately, because the page may follow the service's change a little later.
    ASSERT_TRUE(waitUntil([&] { return !w.page->disconnectButton()->isVisible(); }));
    // No tunnel counts as active once the service has let go of it.
    EXPECT_FALSE(w.page->activeTunnelId());
}

TEST(AppTunnelPage, DeletingTheActiveTunnelDisconnectsItFirst)
{
    PageWorld w;
    w.open();
    w.add(QStringLiteral("A"), QStringLiteral("cfgA"));
    w.clock.advanceUs(1);
    w.add(QStringLiteral("B"), QStringLiteral("cfgB"));
    const VpnTunnel a = w.page->tunnels().at(0);
    const VpnTunnel b = w.page->tunnels().at(1);
    // Makes A the active one, leaving B as the tunnel whose removal should not touch the service.
    await(w.page->connectTunnel(a));
    w.backend.calls.clear();

    // Starts the deletion, waits for a visible question and answers it, then lets the task end.
    // Visibility matters as the lambda runs three times and an earlier dialog may still exist as a
    // child.
    const auto remove = [&w](const VpnTunnel& t, bool confirm) {
        auto task = w.page->deleteTunnel(t);
        ConfirmDialog* ask = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (ConfirmDialog* d : w.page->findChildren<ConfirmDialog*>()) {
                if (d->isVisible())
                    ask = d;
            }
            return ask != nullptr;
        }));
        EXPECT_EQ(ask->windowTitle(), QStringLiteral("Delete tunnel?"));
        (confirm ? ask->actionButton() : ask->cancelButton())->click();
        await(std::move(task));
    };
    remove(b, false);
    // Cancelling leaves the list as it was.
    EXPECT_EQ(w.names(), strings({"A", "B"}));
    remove(b, true);
    EXPECT_TRUE(w.backend.calls.isEmpty()); // an inactive one leaves the service alone
    EXPECT_EQ(w.names(), strings({"A"}));
    remove(a, true);
    // Exactly one call in the whole record: the disconnect of A, made because it was active.
    EXPECT_EQ(w.backend.calls, QStringList{QStringLiteral("disconnect ") + a.id()});
    EXPECT_TRUE(w.page->tunnels().isEmpty());
    EXPECT_TRUE(w.service.status().isIdle());
}

TEST(AppTunnelPage, EditingKeepsIdAndTimesAndMovesTheConfigToItsNewPlace)
{
    PageWorld w;
    w.open();
    w.add(QStringLiteral("alpha"), QStringLiteral("cfg1"));
    w.clock.advanceUs(1);
    w.add(QStringLiteral("beta"), QStringLiteral("cfg2"));
    // Connecting and then disconnecting gives the tunnel a last connected time and leaves it
    // inactive, so it can be edited and there is a time to preserve.
    await(w.page->connectTunnel(w.page->tunnels().at(0)));
    await(w.page->disconnectTunnel());
    // A copy from before the edit, which the edited tunnel is compared with at the end.
    const VpnTunnel before = w.page->tunnels().at(0);
    ASSERT_GT(before.lastConnectedAtMs(), 0);

    auto task = w.page->editTunnel(before);
    TunnelEditorDialog* d = w.editor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit WireGuard tunnel"));
    EXPECT_EQ(d->configField()->toPlainText(), QStringLiteral("cfg1"));
    // The new name sorts after "beta", so the tunnel moves from the first place to the second.
    w.fillEditor(QStringLiteral("zeta"), QStringLiteral("cfg3"));
    await(std::move(task));
    EXPECT_EQ(w.names(), strings({"beta", "zeta"}));
    const VpnTunnel after = w.page->tunnels().at(1);
    // The same id under another name and config shows that the entry was changed in place of being
    // removed and added anew.
    EXPECT_EQ(after.id(), before.id());
    EXPECT_EQ(after.createdAtMs(), before.createdAtMs());
    EXPECT_EQ(after.lastConnectedAtMs(), before.lastConnectedAtMs());
    EXPECT_EQ(after.configText(), QStringLiteral("cfg3"));
}

TEST(AppTunnelPage, AConfigNoKeyOpensStaysStoredAsItWasAndCannotBeUsed)
{
    PageWorld w;
    // Stored under a key that is no longer the master key.
    const QString sealed =
        *await(VaultCrypto::encryptSecret(QStringLiteral("old key"), QStringLiteral("[Interface]")));
    // The list is written as raw JSON, since the page itself would encrypt with the current master
    // key.
    w.prefs.setText(kTunnelsKey, QStringLiteral(R"([{"id":"1","name":"Old","configText":")") + sealed +
                                     QStringLiteral(R"(","createdAtMs":5,"lastConnectedAtMs":0}])"));
    w.secure.values().insert(QStringLiteral("velkor.master_key_v1"), QStringLiteral("new key"));
    w.open();
    ASSERT_EQ(w.page->tunnels().size(), 1);
    AppTunnelTile* tile = w.page->tileFor(QStringLiteral("1"));
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->connectButton()->isEnabled());
    EXPECT_FALSE(tile->editButton()->isEnabled());
    // Deleting needs no readable config, so it is still offered.
    EXPECT_TRUE(tile->deleteButton()->isEnabled());
    EXPECT_TRUE(tile->subtitleLabel()->text().startsWith(QStringLiteral("Locked")));
    // Called directly because the tile's button is disabled, to show that the page itself refuses
    // as well.
    await(w.page->connectTunnel(w.page->tunnels().at(0)));
    // A connect is recorded as id, name and config, so this entry would mean that the encrypted
    // text had been passed on as if it were the config.
    EXPECT_FALSE(w.backend.calls.contains(QStringLiteral("connect 1 Old ") + sealed));

    // Adding a tunnel writes the list again, which is the moment when the unreadable entry could
    // be lost or encrypted a second time.
    w.add(QStringLiteral("New"), QStringLiteral("cfg"));
    const QString stored = w.prefs.text(kTunnelsKey);
    // The old text must appear character for character, so that it can still be opened should its
    // key come back.
    EXPECT_TRUE(stored.contains(sealed)) << stored.toStdString();
}

TEST(AppTunnelPage, ABrokenStoredListShowsTheLoadFailure)
{
    PageWorld w;
    // The list is stored as text, so an integer under its key cannot be read.
    w.prefs.values().insert(kTunnelsKey, qint64(3));
    // Loading ends on a failure too, which open() depends on as it waits for that.
    w.open();
    ASSERT_TRUE(w.page->loadError());
    // Only the beginning is compared, as the detail of the error follows it.
    EXPECT_TRUE(w.page->placeholderLabel()->text().startsWith(QStringLiteral("Failed to load tunnels: ")));
    EXPECT_TRUE(w.page->placeholderLabel()->isVisible());
}

} // namespace
} // namespace velkor
