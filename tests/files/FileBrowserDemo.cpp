// A manual look at the file browser with live SFTP and FTP sessions against a loopback sshd and
// vsftpd (not run by ctest). file_browser_demo [--hold-ms N] [--light]: shows the SFTP session, then after
// half of N the FTP session, and quits after N.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/AppSessionKinds.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/FileTransfers.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

using namespace velkor;
using namespace velkor::test;

namespace {

// Used for the local home, the SFTP tree and the FTP root, so all three show the same names.
// Opening with WriteOnly truncates a file that is already there.
void fill(const QString& root)
{
    QDir(root).mkpath(QStringLiteral("projects/velkor"));
    QDir(root).mkpath(QStringLiteral("backups"));
    QDir(root).mkpath(QStringLiteral("Photos 2024"));
    // The sizes run from 12 bytes to 5 MiB (5242880), giving the size column varied values. One
    // name contains a terminal colour sequence, to show how the browser displays control
    // characters.
    const std::pair<const char*, int> files[] = {{"README.md", 1834},         {"notes.txt", 220},
                                                 {"archive.tar.gz", 5242880}, {"report-final.pdf", 734003},
                                                 {"odd\x1b[31mname.txt", 12}, {"Zebra.csv", 40960}};
    for (const auto& [name, size] : files) {
        QFile f(QDir(root).filePath(QString::fromUtf8(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(size, 'x'));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption hold(QStringLiteral("hold-ms"), QStringLiteral("quit after"),
                                  QStringLiteral("ms"), QStringLiteral("20000"));
    parser.addOption(hold);
    const QCommandLineOption light(QStringLiteral("light"), QStringLiteral("a light app theme"));
    parser.addOption(light);
    // The options must be added before this call, which prints an error and exits on one it does
    // not know.
    parser.process(app);
    applyAppTheme(app,
                  buildAppTheme(parser.isSet(light) ? AppThemeStyle::LightTeal : AppThemeStyle::DarkTeal));

    QTemporaryDir home;
    fill(home.path());
    // Set before the workspace is built, so that code asking for the home folder finds the sample
    // files instead of the real ones. Processes started later inherit it.
    qputenv("HOME", home.path().toUtf8());
    QTemporaryDir tree;
    fill(tree.path());
    QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadOther | QFile::ExeOther);
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), tree.path()});

    SshdPeer sshd;
    VsftpdPeer vsftpd;
    // qFatal ends the program at once, so everything below can rely on running servers.
    if (const QString why = sshd.start(); !why.isEmpty())
        qFatal("sshd: %s", qPrintable(why));
    if (const QString why = vsftpd.start(); !why.isEmpty())
        qFatal("vsftpd: %s", qPrintable(why));
    fill(vsftpd.rootPath());
    vsftpd.handOver();
    NativeLib lib;
    if (auto r = lib.init(); !r)
        qFatal("native: %s", qPrintable(r.error().message));
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view(state);
    view.setWindowTitle(QStringLiteral("Velkor — Workspace"));
    view.resize(1400, 860);
    view.show();
    env.window.hide();
    env.known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());

    VaultHost::Fields f;
    f.host = QStringLiteral("127.0.0.1");
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    // The copy is taken while f holds only what both sessions share. The title, kind and port set
    // on either one afterwards do not reach the other.
    VaultHost::Fields ftp = f;
    ftp.title = QStringLiteral("Loopback FTP");
    ftp.kind = ConnectionKind::Ftp;
    ftp.port = vsftpd.port();
    // FTP is connected first and SFTP second. The SFTP session is therefore the last in the list,
    // as the lookup below expects, and the FTP session is the tab at index 0 that the timer
    // selects.
    await(state.connectNewSession(VaultHost(ftp)));
    f.title = QStringLiteral("Loopback SFTP");
    f.kind = ConnectionKind::Sftp;
    f.port = sshd.port();
    await(state.connectNewSession(VaultHost(f)));
    auto sftp = state.sessions().last();
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&sftp->driver())->browser();
    waitUntil([&] { return sftp->status() != ConnectionStatus::Connecting; }, 15000);
    await(browser.navigation().goToPath(tree.path()));
    // Uploads to show in the transfers panel: small files, and a large one still running for a while.
    {
        QFile big(QDir(home.path()).filePath(QStringLiteral("disk-image.iso")));
        // Writes 400 blocks of 1 MiB, so the 400 MiB file never has to fit in memory as a whole.
        // The enclosing block closes the file, flushing what is still buffered, before its upload
        // is requested.
        if (big.open(QIODevice::WriteOnly))
            for (int i = 0; i < 400; ++i)
                big.write(QByteArray(1024 * 1024, 'i'));
    }
    const QStringList uploads{QDir(home.path()).filePath(QStringLiteral("README.md")),
                              QDir(home.path()).filePath(QStringLiteral("projects")),
                              QDir(home.path()).filePath(QStringLiteral("Zebra.csv"))};
    // Puts an empty file two levels down, since fill() leaves "projects" with nothing but a
    // subfolder. The temporary QFile closes at the end of the statement, before the folder is
    // uploaded.
    QFile(QDir(home.path()).filePath(QStringLiteral("projects/velkor/main.cpp"))).open(QIODevice::WriteOnly);
    // The two requests have different targets: the small items go to a folder under /tmp, and the
    // large file goes into the folder the browser has open.
    browser.transfers().uploadLocalPaths(uploads, QStringLiteral("/tmp/velkor-demo-upload"));
    browser.transfers().uploadLocalPaths({QDir(home.path()).filePath(QStringLiteral("disk-image.iso"))},
                                         tree.path());

    // With the default of 20000 the FTP tab is selected after 10 seconds and the program quits
    // after 20. Text that is not a number gives 0, so both timers fire as soon as the event loop
    // runs.
    const int holdMs = parser.value(hold).toInt();
    // The lambda uses state by reference, which holds because it can only run inside app.exec(),
    // before the locals of main are destroyed.
    QTimer::singleShot(holdMs / 2, &app, [&] { state.selectSessionTab(0); });
    QTimer::singleShot(holdMs, &app, &QApplication::quit);
    return app.exec();
}
