#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/AppSessionKinds.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"

// A folder of 10,000 entries listed by the file browser, from the request to the rows shown in the
// window, over SFTP (sshd) and FTP (vsftpd); beside OpenSSH's sftp "ls -l" and lftp's "cls -l" of
// the same folder in the same run.

namespace velkor::test {
namespace {

constexpr int entryCount = 10000;

struct Servers
{
    SshdPeer sshd;
    VsftpdPeer vsftpd;
    QTemporaryDir tree;
    QString failure;

    Servers()
    {
        if (QString why = sshd.start(); !why.isEmpty())
            failure = why;
        else if (QString why2 = vsftpd.start(); !why2.isEmpty())
            failure = why2;
        if (!failure.isEmpty())
            return;
        QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        for (const QString& root : {tree.path(), vsftpd.rootPath()}) {
            QDir(root).mkpath(QStringLiteral("big"));
            for (int i = 0; i < entryCount; ++i) {
                QFile f(
                    QDir(root).filePath(QStringLiteral("big/file-%1.dat").arg(i, 5, 10, QLatin1Char('0'))));
                if (f.open(QIODevice::WriteOnly))
                    f.write(QByteArray(i % 97, 'x'));
            }
        }
        vsftpd.handOver();
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), tree.path()});
    }
};

Servers& servers()
{
    static Servers s;
    return s;
}

void browserListing(benchmark::State& st, ConnectionKind kind)
{
    Servers& s = servers();
    if (!s.failure.isEmpty()) {
        st.SkipWithError(qPrintable(s.failure));
        return;
    }
    NativeLib lib;
    if (auto r = lib.init(); !r) {
        st.SkipWithError(qPrintable(r.error().message));
        return;
    }
    WorkspaceTestEnvironment env{lib};
    env.known.insert(s.sshd.hostKeyId(), s.sshd.hostKeyFingerprint());
    WorkspaceState state{env, appSessionKinds()};
    WorkspaceView view{state};
    view.resize(1200, 800);
    view.show();
    VaultHost::Fields f;
    f.title = QStringLiteral("bench");
    f.kind = kind;
    f.host = QStringLiteral("127.0.0.1");
    f.port = kind == ConnectionKind::Sftp ? s.sshd.port() : s.vsftpd.port();
    f.username = SshdPeer::userName();
    f.password = SshdPeer::userPassword();
    await(state.connectNewSession(VaultHost(f)));
    auto session = state.sessions().last();
    FileBrowserSession& browser = qobject_cast<FileSessionDriver*>(&session->driver())->browser();
    waitUntil([&] { return session->status() != ConnectionStatus::Connecting; }, 30000);
    auto* pane = view.sessionView()->findChild<FileBrowserPane*>();
    const QString folder =
        kind == ConnectionKind::Sftp ? s.tree.filePath(QStringLiteral("big")) : QStringLiteral("big");
    for (auto _ : st) {
        QElapsedTimer timer;
        timer.start();
        await(browser.navigation().goToPath(folder));
        // Rows shown: the model holds them and the window has painted.
        waitUntil([&] { return pane->remotePane()->model()->rowCount() == entryCount; }, 60000);
        QCoreApplication::processEvents();
        st.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (pane->remotePane()->model()->rowCount() != entryCount)
            st.SkipWithError("the rows did not show");
        await(browser.navigation().goToPath(QStringLiteral("/")));
    }
}

void BM_BrowserSftpListing(benchmark::State& st)
{
    browserListing(st, ConnectionKind::Sftp);
}
void BM_BrowserFtpListing(benchmark::State& st)
{
    browserListing(st, ConnectionKind::Ftp);
}

void runTool(benchmark::State& st, const QString& program, const QStringList& args, const QByteArray& input)
{
    Servers& s = servers();
    if (!s.failure.isEmpty()) {
        st.SkipWithError(qPrintable(s.failure));
        return;
    }
    for (auto _ : st) {
        QElapsedTimer timer;
        timer.start();
        QProcess p;
        p.start(program, args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        st.SetIterationTime(timer.nsecsElapsed() / 1e9);
        const int lines = int(p.readAllStandardOutput().count('\n'));
        if (p.exitCode() != 0 || lines < entryCount)
            st.SkipWithError(qPrintable(QStringLiteral("%1 failed (%2 lines): %3")
                                            .arg(program)
                                            .arg(lines)
                                            .arg(QString::fromLocal8Bit(p.readAllStandardError()))));
    }
}

void BM_OpenSshSftpLsL(benchmark::State& st)
{
    Servers& s = servers();
    const QString known = s.tree.filePath(QStringLiteral("known"));
    runTool(st, QStringLiteral("sftp"),
            {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-"), QStringLiteral("-i"),
             s.sshd.clientKeyPath(), QStringLiteral("-P"), QString::number(s.sshd.port()),
             QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
             QStringLiteral("UserKnownHostsFile=") + known,
             SshdPeer::userName() + QStringLiteral("@127.0.0.1")},
            (QStringLiteral("ls -l ") + s.tree.filePath(QStringLiteral("big")) + QLatin1Char('\n')).toUtf8());
}

void BM_LftpClsL(benchmark::State& st)
{
    Servers& s = servers();
    runTool(st, QStringLiteral("lftp"),
            {QStringLiteral("-u"), SshdPeer::userName() + QLatin1Char(',') + SshdPeer::userPassword(),
             QStringLiteral("-p"), QString::number(s.vsftpd.port()), QStringLiteral("-e"),
             QStringLiteral("set ftp:ssl-allow no; cls -l big; bye"), QStringLiteral("127.0.0.1")},
            {});
}

BENCHMARK(BM_BrowserSftpListing)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSshSftpLsL)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserFtpListing)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LftpClsL)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velkor::test
