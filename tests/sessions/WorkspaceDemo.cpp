// A manual look at the workspace with a live SSH session against a loopback sshd (not run by ctest).
// workspace_demo [--screenshot-prompt file.png] [--screenshot file.png] [--quit-after-ms N]
//                [--split N (2..9 panes in one group)] [--select-all] [--snippet text]
//                [--screenshot-dialog file.png (the "Add to split group" dialog)] [--light] [--extra-tabs N]
#include <QApplication>
#include <QCommandLineParser>
#include <QTest>
#include <QTimer>

#include "app/AppSessionKinds.h"
#include "core/theme/TerminalThemePreset.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/Terminal.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;
using namespace velkor::test;

// Runs one scripted session from top to bottom: start the server and the native library, show the
// workspace, connect, answer the trust prompt, type commands, add panes, take the pictures asked
// for, then hand over to the event loop. Returns 1 if the server or the library does not start.
// The later waits ignore their timeouts, so a slow step gives a poorer picture, not an exit.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption promptShot(QStringLiteral("screenshot-prompt"),
                                        QStringLiteral("PNG of the trust prompt"), QStringLiteral("file"));
    const QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("PNG of the live session"),
                                  QStringLiteral("file"));
    const QCommandLineOption quitAfter(QStringLiteral("quit-after-ms"), QStringLiteral("quit after"),
                                       QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption light(QStringLiteral("light"), QStringLiteral("a light app theme"));
    const QCommandLineOption extraTabs(QStringLiteral("extra-tabs"),
                                       QStringLiteral("more tabs, to overflow the strip"),
                                       QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption split(QStringLiteral("split"),
                                   QStringLiteral("panes in the live session's group"), QStringLiteral("n"),
                                   QStringLiteral("1"));
    const QCommandLineOption selectAll(QStringLiteral("select-all"), QStringLiteral("turn the group active"));
    const QCommandLineOption snippet(QStringLiteral("snippet"), QStringLiteral("a snippet body to run"),
                                     QStringLiteral("text"));
    const QCommandLineOption dialogShot(QStringLiteral("screenshot-dialog"),
                                        QStringLiteral("PNG of the split dialog"), QStringLiteral("file"));
    parser.addOptions({promptShot, shot, quitAfter, split, selectAll, snippet, dialogShot, light, extraTabs});
    // Ends the process itself on an unknown option, so nothing below has started by then.
    parser.process(app);
    applyAppTheme(app,
                  buildAppTheme(parser.isSet(light) ? AppThemeStyle::LightTeal : AppThemeStyle::DarkTeal));

    // Declared before the library, the workspace and the view, so it is destroyed after them and
    // the server outlives the sessions that talk to it.
    SshdPeer sshd;
    // An empty string means that the server started; otherwise the string holds the reason.
    if (const QString why = sshd.start(); !why.isEmpty()) {
        qWarning("sshd: %s", qPrintable(why));
        return 1;
    }
    NativeLib lib;
    if (auto r = lib.init(); !r) {
        qWarning("native: %s", qPrintable(r.error().message));
        return 1;
    }
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view(state);
    SessionView::Look look;
    // Without an id the lookup gives the default preset.
    look.colorScheme = terminalThemePresetById(std::nullopt).scheme;
    look.textStyle.fontSize = 15;
    view.setLook(look);
    view.setWindowTitle(QStringLiteral("Velkor — Workspace"));
    view.resize(1400, 860);
    view.show();
    env.window.hide();

    VaultHost::Fields f;
    f.title = QStringLiteral("Loopback sshd");
    f.kind = ConnectionKind::Ssh;
    f.host = QStringLiteral("127.0.0.1");
    f.port = sshd.port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    // Differs from the first host only in its title, so both tabs reach the same server.
    VaultHost::Fields t = f;
    t.title = QStringLiteral("Build box");
    // The key is known while the "Build box" tab connects, and is forgotten again before the next
    // connection, which is the one meant to raise the trust prompt.
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    // Text that is not a number converts to 0, so no extra tabs are made. They are opened before
    // the SSH tabs, which keeps the live session last.
    for (int i = 0; i < parser.value(extraTabs).toInt(); ++i) {
        VaultHost::Fields extra = f;
        extra.title = QStringLiteral("Telnet box %1").arg(i + 1);
        extra.kind = ConnectionKind::Telnet;
        extra.port = 1;
        await(state.connectNewSession(VaultHost(extra)));
    }
    await(state.connectNewSession(VaultHost(t)));
    env.known.clear();
    await(state.connectNewSession(VaultHost(f)));

    ConfirmDialog* dialog = nullptr;
    // Leaves the pointer null if no prompt shows within 15 seconds; the picture and the click are
    // then both skipped.
    waitUntil([&] { return (dialog = openConfirmDialog()) != nullptr; }, 15000);
    if (dialog && parser.isSet(promptShot)) {
        // Keeps events running so that the dialog is laid out and painted before it is grabbed.
        QTest::qWait(300);
        dialog->grab().save(parser.value(promptShot));
    }
    if (dialog)
        QTest::mouseClick(dialog->actionButton(), Qt::LeftButton);
    // The session connected last, the one whose key had been forgotten.
    auto s = state.sessions().last();
    waitUntil([&] { return s->status() == ConnectionStatus::Connected; }, 15000);
    QTest::qWait(500);
    // The doubled backslashes leave \033 in the typed text, so it is the remote printf that makes
    // the escape bytes and the colours come back as real output. stty size prints the rows and
    // columns the remote side believes in.
    const QString commands =
        QStringLiteral("uname -sr; printf '\\033[1;32mgreen\\033[0m \\033[1;34mblue\\033[0m "
                       "\\033[1;33myellow\\033[0m\\n'; ls -la /etc | head -n 12; stty size");
    // Typed one character at a time, as from a keyboard; the shell runs the line only on the Enter
    // key sent afterwards.
    for (const QChar c : commands)
        s->terminal()->sendCharacter(c.unicode());
    s->terminal()->sendKey(VTERM_KEY_ENTER);
    waitUntil([&] { return s->hostStats() && s->hostStats()->hasContent(); }, 10000);
    // Known again before any pane is added, since nothing in the loop below would answer a trust
    // prompt.
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
    // Counts from 2 because the live session is already the first pane: --split 4 adds panes 2, 3
    // and 4, and the default of 1 adds none.
    for (int i = 2; i <= parser.value(split).toInt(); ++i) {
        VaultHost::Fields p = f;
        p.title = QStringLiteral("Pane %1").arg(i);
        await(state.connectSessionInGroup(VaultHost(p), s->groupId()));
        // Relies on the new pane having become the active session once the connection call has
        // finished.
        auto pane = state.activeSession();
        waitUntil([&] { return pane->status() == ConnectionStatus::Connected; }, 15000);
        QTest::qWait(200);
        const QString line = QStringLiteral("echo pane %1; stty size").arg(i);
        for (const QChar c : line)
            pane->terminal()->sendCharacter(c.unicode());
        pane->terminal()->sendKey(VTERM_KEY_ENTER);
    }
    // Comes after the last pane and before the snippet, so that with both options the snippet runs
    // with the whole group selected.
    if (parser.isSet(selectAll))
        state.toggleSplitGroupSelectAll();
    if (parser.isSet(snippet))
        state.runSnippet(Snippet(
            {.id = QStringLiteral("demo"), .name = QStringLiteral("demo"), .body = parser.value(snippet)}));
    // Lets the last output arrive and be painted before the picture.
    QTest::qWait(1200);
    if (parser.isSet(shot))
        view.grab().save(parser.value(shot));
    if (parser.isSet(dialogShot)) {
        env.hosts = {VaultHost(f), VaultHost(t)};
        env.window.show();
        state.splitActiveSession();
        QTest::qWait(800);
        // Finds the dialog by its class name, which needs the full name with its namespace;
        // renaming the class would silently leave no picture.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->inherits("velkor::AddToSplitGroupDialog"))
                w->grab().save(parser.value(dialogShot));
        }
    }
    // The time counts from here, after all the waits above, not from the program's start. With 0
    // or text that is not a number, no timer is set.
    const int quitMs = parser.value(quitAfter).toInt();
    if (quitMs > 0)
        QTimer::singleShot(quitMs, &app, &QApplication::quit);
    return app.exec();
}
