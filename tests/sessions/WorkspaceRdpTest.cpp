/*
 * Drives RDP sessions from the workspace through the real pane to a live server, and checks both
 * ends. The fixture starts the server, initialises the library and shows the pane before a session
 * is opened. State changes are then passed to the pane, whose pixels and text the tests read.
 * Input goes the other way, as Qt events sent to the pane, and is confirmed by what programs on
 * the server's display record. Certificate fingerprints are kept in the environment's map of known
 * servers, filled beforehand unless a test is about the prompt.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppSessionKinds.h"
#include "peers/RdpPeer.h"
#include "sessions/SessionDriver.h"
#include "sessions/SessionKind.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/rdp/RdpView.h"

// RDP sessions of the workspace in their pane, against the real native library and FreeRDP's
// shadow server with programs on its display.

namespace velkor::test {
namespace {

// X key codes, as the window system reports them for a key event.
constexpr quint32 xKeyReturn = 36;

// The margins accept a red that comes back slightly off after colour conversion, such as
// (250,5,5), and reject white, whose green and blue are high.
bool isRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40;
}

class WorkspaceRdp : public ::testing::Test
{
protected:
    // A server that can't start skips the test, while a failure after that point is a real one.
    // The data directory is put in the environment before init() so the library finds it from the
    // start.
    void SetUp() override
    {
        if (const QString why = peer.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(data.isValid());
        qputenv("VELKOR_NATIVE_DATA_DIR", data.path().toUtf8());
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
        // The pane comes from the application's table of session kinds, so the cast also checks
        // that the RDP kind makes an RdpView.
        pane.reset(appSessionKinds().kindFor(ConnectionKind::Rdp).makePane(nullptr));
        view = qobject_cast<RdpView*>(pane.get());
        ASSERT_TRUE(view);
        // This size lets the desktop show at scale 1, so pane coordinates and remote coordinates
        // agree. The pixel and click positions in the tests rely on it.
        view->resize(1024, 576);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        // Pins the server's certificate so that opening a session raises no prompt. The
        // certificate test clears this again.
        env.known.insert(serverId(), peer.certificateFingerprint());
    }

    // The form under which the server is filed in env.known: address, colon, port.
    QString serverId() const { return QStringLiteral("127.0.0.1:%1").arg(peer.port()); }

    // Returns while the session may still be connecting, so callers wait for the state they need.
    // Changes made during the open came before the signal was connected, hence the direct
    // showSession() call. Handlers of earlier sessions stay connected, but slots run in connection
    // order, so the newest session is set last.
    WorkspaceState::SessionPtr open(const QString& password)
    {
        VaultHost::Fields f;
        f.title = QStringLiteral("Shadow desk");
        f.kind = ConnectionKind::Rdp;
        f.host = QStringLiteral("127.0.0.1");
        f.port = peer.port();
        f.username = RdpPeer::userName();
        f.password = password;
        await(state.connectNewSession(VaultHost(f)));
        auto s = state.sessions().last();
        // The workspace hands each change of its sessions to the pane, as the session view does.
        QObject::connect(&state, &WorkspaceState::changed, view, [this, s] { view->showSession(s); });
        view->showSession(s);
        return s;
    }

    // Renders the widget afresh on each call, so a polling caller sees the current picture.
    QRgb shownPixel(int x, int y) const { return view->grab().toImage().pixel(x, y); }

    // Qt's own key is left unknown, so the native code alone says which key it is. Press and
    // release are both sent, or the key would stay down on the remote side.
    void key(quint32 xKeyCode)
    {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, xKeyCode, 0, 0);
            QApplication::sendEvent(view, &e);
        }
    }
    // The wait gives the move time to reach the server, as the keys that follow go to whatever
    // window is under the pointer there.
    void moveTo(QPoint p)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
        QTest::qWait(100);
    }

    // Destruction runs from the bottom up: the pane goes before the state it shows, and the
    // library before its data directory. The view is a plain pointer into the pane and owns
    // nothing.
    RdpPeer peer;
    QTemporaryDir data;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    std::unique_ptr<SessionPane> pane;
    RdpView* view = nullptr;
};

// What xev saw pressed: "KeyPress Delete", "ButtonPress 1 (800,400)".
QStringList xevPresses(const QByteArray& log)
{
    QStringList out;
    // An xev report has the event name on its first line, root:(x,y) on the second and a keysym or
    // button on the third. For a click at (800,400) groups 2 and 3 hold the position and group 5
    // holds 1; for a key, group 4 holds the keysym name. Release events don't match.
    static const QRegularExpression block(
        QStringLiteral("(KeyPress|ButtonPress) event[^\\n]*\\n[^\\n]*root:\\((\\d+),(\\d+)\\)[^\\n]*\\n"
                       "[^\\n]*(?:keysym 0x[0-9a-f]+, ([^)]+)\\)|button (\\d+),)"));
    for (auto it = block.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) == QLatin1String("KeyPress"))
            out << QStringLiteral("KeyPress ") + m.captured(4);
        else
            out << QStringLiteral("ButtonPress %1 (%2,%3)").arg(m.captured(5), m.captured(2), m.captured(3));
    }
    return out;
}

TEST_F(WorkspaceRdp, TheDesktopShowsTypedTextAndClicksReachItCtrlAltDelIsSentAndClosingEndsIt)
{
    for (const char* program : {"xterm", "xev"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed";
    }
    // head ends at the first line break, so the file holds one typed line. The sleep afterwards
    // keeps the red window open for the pixel checks.
    const QString typed = data.filePath(QStringLiteral("typed.txt"));
    peer.launch(QStringLiteral("xterm"),
                {QStringLiteral("-bg"), QStringLiteral("red"), QStringLiteral("-geometry"),
                 QStringLiteral("40x8+0+0"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("head -n1 > '%1'; sleep 60").arg(typed)});
    // The window covers x from 600 to 999 and y from 250 to 549, which puts the later click at
    // (800,400) in its middle.
    PeerProcess& xev =
        peer.launch(QStringLiteral("xev"), {QStringLiteral("-geometry"), QStringLiteral("400x300+600+250")});
    // MapNotify tells that the window is on the display, so it is there before the session
    // connects.
    ASSERT_TRUE(waitUntil([&] { return xev.output().contains("MapNotify"); }, 30000))
        << xev.output().toStdString();

    auto s = open(RdpPeer::userPassword());
    EXPECT_EQ(view->shownText(), QStringLiteral("Connecting\u2026"));
    // The red terminal in the top left corner shows in the pane, at scale 1.
    ASSERT_TRUE(waitUntil([&] { return view->showsDesktop() && isRed(shownPixel(60, 40)); }, 60000))
        << view->shownText().toStdString() << " status " << int(s->status());
    EXPECT_EQ(s->status(), ConnectionStatus::Connected);
    EXPECT_TRUE(view->textureHasPixels());
    // A point away from the terminal must not be red, or a pane filled with one colour would pass
    // the check above.
    EXPECT_FALSE(isRed(shownPixel(800, 400)));

    // The pointer over the terminal gives it the keyboard (no window manager there): type a line.
    moveTo({60, 40});
    const quint32 hello[] = {43, 26, 46, 46, 32}; // h e l l o
    for (const quint32 code : hello)
        key(code);
    key(xKeyReturn);
    // The file is opened anew on each try. Comparing the whole content catches lost or doubled
    // keys as well as a missing Enter.
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile f(typed);
            return f.open(QIODevice::ReadOnly) && f.readAll() == "hello\n";
        },
        30000))
        << "typed text did not reach the remote terminal";

    // A click over xev's window, then Ctrl+Alt+Del.
    moveTo({800, 400});
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(800, 400));
    ASSERT_TRUE(waitUntil(
        [&] { return xevPresses(xev.output()).contains(QStringLiteral("ButtonPress 1 (800,400)")); }, 30000))
        << xev.output().toStdString();
    view->ctrlAltDelButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList p = xevPresses(xev.output());
            // Alt and Delete are searched for from the Control press onwards, and a missing one
            // gives -1, which is never above c. The order of those two between themselves is left
            // open.
            const qsizetype c = p.indexOf(QStringLiteral("KeyPress Control_L"));
            return c >= 0 && p.indexOf(QStringLiteral("KeyPress Alt_L"), c) > c &&
                   p.indexOf(QStringLiteral("KeyPress Delete"), c) > c;
        },
        30000))
        << xevPresses(xev.output()).join(QLatin1Char('\n')).toStdString();

    // The session pointer is kept past the close so that its driver can be asked whether a stream
    // is still open.
    state.closeSplitGroup(0);
    EXPECT_TRUE(state.sessions().isEmpty());
    EXPECT_FALSE(s->driver().hasOpenStream());
    EXPECT_TRUE(
        env.hasLog(QStringLiteral("RDP session closed by user: velkortest@127.0.0.1:%1 (Shadow desk).")
                       .arg(peer.port())));
    // The server lets the session go: a new one connects and shows the desktop again.
    auto again = open(RdpPeer::userPassword());
    EXPECT_TRUE(waitUntil([&] { return again->status() == ConnectionStatus::Connected; }, 60000));
}

TEST_F(WorkspaceRdp, AFailedLogonShowsItsErrorTextInThePane)
{
    // The certificate is already pinned, so the password is the only thing wrong with this
    // connection.
    auto s = open(QStringLiteral("not-the-password"));
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Disconnected; }, 60000))
        << int(s->status());
    const QString shown = view->shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("127.0.0.1:%1").arg(peer.port()))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("password"), Qt::CaseInsensitive)) << shown.toStdString();
    EXPECT_FALSE(view->showsDesktop());
    // The entry must carry the error flag as well as the text, since an ordinary entry with the
    // same words would not mark a failure.
    bool logged = false;
    for (const RecordedLog& log : env.logs)
        logged = logged ||
                 (log.error && log.message.startsWith(QStringLiteral("RDP error for velkortest@127.0.0.1")));
    EXPECT_TRUE(logged);
}

// Nothing is trusted without the user: the first contact and a changed certificate ask, with the
// fingerprint, and only the answer "Trust" or "Update key" pins it and connects.
TEST_F(WorkspaceRdp, ACertificateIsShownOnFirstContactAndOnAChangeAndPinnedOnlyWhenTrusted)
{
    // Drops the pin made in SetUp, so this connection is a first contact.
    env.known.clear();
    const QString first = peer.certificateFingerprint();
    auto s = open(RdpPeer::userPassword());
    const QString asked = answerHostKeyPrompt(true);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Trust this certificate?"))) << asked.toStdString();
    EXPECT_TRUE(
        asked.contains(QStringLiteral("First time connecting to %1.\n\nCertificate fingerprint:\n`%2`\n"
                                      "Trust this certificate to continue?")
                           .arg(serverId(), first)))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("[Trust]"))) << asked.toStdString();
    ASSERT_TRUE(waitUntil([&] { return view->showsDesktop(); }, 60000)) << view->shownText().toStdString();
    EXPECT_EQ(s->status(), ConnectionStatus::Connected);
    // Comparing the whole map shows that one entry was stored, under the server's id, and nothing
    // besides.
    EXPECT_EQ(env.known, (QMap<QString, QString>{{serverId(), first}}));
    state.closeSplitGroup(0);

    // An empty string means the replacement worked. The new fingerprint can be read only after it,
    // and the pin still holds the old one.
    ASSERT_EQ(peer.replaceCertificate(), QString());
    const QString second = peer.certificateFingerprint();
    s = open(RdpPeer::userPassword());
    const QString changed = answerHostKeyPrompt(false);
    EXPECT_TRUE(changed.startsWith(QStringLiteral("Certificate changed\n"))) << changed.toStdString();
    EXPECT_TRUE(changed.contains(first) && changed.contains(second)) << changed.toStdString();
    EXPECT_TRUE(changed.contains(QStringLiteral("[Update certificate]"))) << changed.toStdString();
    ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Error; }, 10000));
    EXPECT_EQ(view->shownText(), QStringLiteral("Certificate not trusted."));
    EXPECT_EQ(env.known.value(serverId()), first) << "Cancel keeps the pin";
    state.closeSplitGroup(0);

    // The refusal left the old pin in place, so the same prompt is due again. This time it is
    // accepted and the pin moves to the second certificate.
    s = open(RdpPeer::userPassword());
    EXPECT_FALSE(answerHostKeyPrompt(true).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return view->showsDesktop(); }, 60000)) << view->shownText().toStdString();
    EXPECT_EQ(env.known.value(serverId()), second);
    // The pins live in the workspace's environment; no list under this name may appear in the
    // library's data directory.
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("rdp_known_hosts"))));
}

} // namespace
} // namespace velkor::test
