// A manual look at the browser where names, batches and addresses are unusual, against a loopback
// sshd and vsftpd (not run by ctest): files_shots_demo --scene NAME [--hold-ms N].
//   backslash   an SFTP folder whose only files have a backslash in their names
//   ftp-batch   a folder upload over FTP of two plain files and one whose name holds a tab
//   ipv6        an SFTP host given as ::1, under the default routing mode, and its host card
//   large       an SFTP upload of 10,000 small files, seen while it runs
// The demo quits after N ms.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/AppSessionKinds.h"
#include "core/GuardedRun.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/FileTransfers.h"
#include "files/TransfersPanel.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "tunnel/AppTunnelPolicy.h"
#include "vault/HostsPage.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;
using namespace velkor::test;

namespace {

// Sets up one scene against local servers and leaves the window open for a person to look at.
// main() clears and fills a folder below the test account's home, starts sshd and, for the FTP
// scene, vsftpd, then builds a workspace window and opens one session through the same calls the
// app's session layer uses. The scene name is compared again at each stage, so a scene is made of
// several branches: its files, its address, its host fields and its final navigation or upload.
// Files must exist and belong to the test account before the session lists them.
void writeFile(const QString& path, const QByteArray& content)
{
    // Missing parent folders are made here, so a caller can name a file several levels down in one
    // call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

void chownToTestUser(const QString& path)
{
    // The servers act as the test account after login, so what this process creates has to change
    // owner before that account can alter it.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), path});
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the widgets below need the application object for as
    // long as they live.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption scene(QStringLiteral("scene"),
                                   QStringLiteral("backslash, ftp-batch, ipv6, large"),
                                   QStringLiteral("name"), QStringLiteral("backslash"));
    const QCommandLineOption hold(QStringLiteral("hold-ms"), QStringLiteral("quit after"),
                                  QStringLiteral("ms"), QStringLiteral("20000"));
    parser.addOption(scene);
    parser.addOption(hold);
    parser.process(app);
    applyAppTheme(app, buildAppTheme(AppThemeStyle::DarkTeal));
    const QString which = parser.value(scene);

    // The local side works in a throwaway home, so downloads and generated upload files stay out
    // of the real one. The folder is removed when main() returns.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QDir(home.path()).mkpath(QStringLiteral("Downloads"));

    const QString remoteHome = QStringLiteral("/home/") + SshdPeer::userName();
    const QString shown = remoteHome + QStringLiteral("/shots-") + which;
    // A run that ended earlier may have left files here, and they would show up in the listing.
    QDir(shown).removeRecursively();
    QDir().mkpath(shown);
    if (which == QLatin1String("backslash")) {
        writeFile(shown + QStringLiteral("/quirks/a\\b.txt"), "backslash\n");
        // On this file system a backslash does not separate folders, so this makes one file named
        // C:\Users\report.txt directly inside quirks.
        writeFile(shown + QStringLiteral("/quirks/C:\\Users\\report.txt"), QByteArray(2048, 'r'));
        QDir().mkpath(shown + QStringLiteral("/quirks/back\\slash folder"));
    } else if (which == QLatin1String("ipv6")) {
        writeFile(shown + QStringLiteral("/reachable-over-ipv6.txt"), "v6\n");
    }
    // This comes after the scene's files are written, because the recursive chown reaches only
    // what exists by then.
    chownToTestUser(shown);

    SshdPeer::Options options;
    if (which == QLatin1String("ipv6"))
        options.listenAddress = QStringLiteral("::1");
    SshdPeer sshd(options);
    VsftpdPeer vsftpd;
    if (const QString why = sshd.start(); !why.isEmpty())
        qFatal("sshd: %s", qPrintable(why));
    if (which == QLatin1String("ftp-batch")) {
        if (const QString why = vsftpd.start(); !why.isEmpty())
            qFatal("vsftpd: %s", qPrintable(why));
        vsftpd.handOver();
    }

    NativeLib lib;
    if (auto r = lib.init(); !r)
        qFatal("native: %s", qPrintable(r.error().message));
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view(state);
    view.setWindowTitle(QStringLiteral("Velkor — Workspace"));
    view.resize(1400, which == QLatin1String("ipv6") ? 640 : 860);
    view.move(0, 0);
    view.show();
    env.window.hide();
    // The peer's host key is recorded as known before the session is opened, so the connection
    // finds its fingerprint already there.
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());

    VaultHost::Fields f;
    f.id = QStringLiteral("shots-host");
    f.host = which == QLatin1String("ipv6") ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    f.kind = ConnectionKind::Sftp;
    f.port = sshd.port();
    f.title = which == QLatin1String("ipv6") ? QStringLiteral("IPv6 loopback SFTP")
                                             : QStringLiteral("Loopback SFTP");
    // The SFTP fields set above serve the other scenes; here kind, port and title are replaced,
    // while address and login stay the same.
    if (which == QLatin1String("ftp-batch")) {
        f.kind = ConnectionKind::Ftp;
        f.port = vsftpd.port();
        f.title = QStringLiteral("Loopback FTP");
    }
    const VaultHost host(f);
    // The app's own policy decides, as in the app: the default mode, no tunnel ever chosen.
    if (const std::optional<AppTunnelBlock> block =
            checkAppTunnelPolicy(host, AppTunnelPolicy{}, AppTunnelStatus::idle()))
        env.tunnelBlock = block->message;

    // The host's card as the hosts page shows it.
    std::unique_ptr<HostsPage> cards;
    if (which == QLatin1String("ipv6")) {
        // The card is only looked at, so its callbacks are empty. The generic parameter lets one
        // lambda form fit callbacks with different argument types.
        cards = std::make_unique<HostsPage>(HostsPageActions{[](auto&&) {}, [](auto&&) {}, [] {},
                                                             [](auto&&) {}, [](auto&&) {}, [] {},
                                                             [](auto&&) {}, [](auto&&) {}, [](auto&&) {}});
        HostsPageData data;
        data.hosts = {host};
        cards->setData(data);
        cards->resize(900, 330);
        // The workspace is 640 px high in this scene, so a top edge at 660 leaves 20 px between
        // the two windows.
        cards->move(0, 660);
        cards->setWindowTitle(QStringLiteral("Velkor — Hosts"));
        cards->show();
    }

    await(state.connectNewSession(host));
    auto s = state.sessions().last();
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    // This ends on failure as well as success, since it waits only for the Connecting state to be
    // left. A failed connection is then visible in the window.
    waitUntil([&] { return s->status() != ConnectionStatus::Connecting; }, 15000);
    auto* pane = view.sessionView()->findChild<FileBrowserPane*>();

    if (which == QLatin1String("backslash")) {
        await(browser.navigation().goToPath(shown + QStringLiteral("/quirks")));
    } else if (which == QLatin1String("ipv6")) {
        await(browser.navigation().goToPath(shown));
    } else if (which == QLatin1String("ftp-batch")) {
        const QString batch = QDir(home.path()).filePath(QStringLiteral("batch"));
        writeFile(batch + QStringLiteral("/one.txt"), "one\n");
        writeFile(batch + QStringLiteral("/two.txt"), "two\n");
        writeFile(batch + QStringLiteral("/tab\ttab.txt"), "tab\n");
        // Awaited, so the batch has ended before its folder is listed. The target "." is the
        // folder the FTP session starts in, which is why ./batch is opened next.
        await(browser.transfers().uploadLocalPaths({batch}, QStringLiteral(".")));
        await(browser.navigation().goToPath(QStringLiteral("./batch")));
        // The failed tab, where a refused file shows.
        if (pane)
            if (auto* panel = pane->findChild<TransfersPanel*>())
                panel->tabs()->setCurrentIndex(2);
    } else if (which == QLatin1String("large")) {
        const QString many = QDir(home.path()).filePath(QStringLiteral("photos"));
        for (int d = 0; d < 10; ++d)
            for (int i = 0; i < 1000; ++i)
                writeFile(many + QStringLiteral("/album-%1/img-%2.jpg").arg(d).arg(i), QByteArray(64, 'j'));
        // Started without waiting: the upload is to be watched from the event loop below, and
        // awaiting it would show only the finished state.
        spawn(browser.transfers().uploadLocalPaths({many}, shown));
    }

    // The time counts from here, after all preparation. Text that is not a number converts to 0,
    // which quits as soon as the loop starts.
    QTimer::singleShot(parser.value(hold).toInt(), &app, &QApplication::quit);
    return app.exec();
}
