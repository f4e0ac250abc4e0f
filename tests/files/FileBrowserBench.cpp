/*
 * Times one large folder listing in the workspace window against a command-line client doing the
 * same job. The first benchmark to run starts both servers and fills their folders, and a later
 * one reuses them. Each benchmark then opens its own workspace, connects one session and describes
 * the two contenders as BenchSide values, whose listing callbacks return an empty string on
 * success and a reason on failure. runRounds drives those callbacks, and its times feed one
 * printed line. The callbacks capture locals of browserListing by reference, so they must not
 * outlive that call.
 */
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "FilesBenchFixture.h"
#include "app/AppSessionKinds.h"
#include "files/FileBrowserPane.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/RemoteEntryModel.h"
#include "files/RemoteFilePane.h"
#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/SessionView.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"

// A folder of 10,000 entries listed by the file browser, from the request to the rows shown in the
// window, over SFTP (sshd) and FTP (vsftpd); beside OpenSSH's sftp "ls -l" and lftp's "cls -l" of
// the same folder, the sides taking turns run by run. The browser's session is open already, so
// each client's connect alone (start, log in, "pwd", close) is timed after each of its runs and the
// ratio is given with it and without it. One RESULT line per job (reportSides);
// VELKOR_BENCH_ROUNDS sets the rounds (5).

namespace velkor::test {
namespace {

// The file names, the check on the clients' output and the wait for the rows all depend on this
// count. The "/10000" in the two result names is spelled out separately and has to be changed
// along with it.
constexpr int entryCount = 10000;

struct Servers
{
    SshdPeer sshd;
    VsftpdPeer vsftpd;
    QTemporaryDir tree;
    QString failure;

    Servers()
    {
        // Only the first failure is kept: vsftpd is not started when sshd could not be. An empty
        // failure is the sign that the folders were filled and the servers can be used.
        if (QString why = sshd.start(); !why.isEmpty())
            failure = why;
        else if (QString why2 = vsftpd.start(); !why2.isEmpty())
            failure = why2;
        if (!failure.isEmpty())
            return;
        // QTemporaryDir creates its folder for the owner alone, so other accounts are given the
        // right to list and enter it.
        QFile::setPermissions(tree.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        for (const QString& root : {tree.path(), vsftpd.rootPath()}) {
            QDir(root).mkpath(QStringLiteral("big"));
            // Names are padded to five digits, file-00000.dat to file-09999.dat. Sizes cycle from
            // 0 to 96 bytes: file 96 holds 96 bytes and file 97 is empty again.
            for (int i = 0; i < entryCount; ++i) {
                QFile f(
                    QDir(root).filePath(QStringLiteral("big/file-%1.dat").arg(i, 5, 10, QLatin1Char('0'))));
                if (f.open(QIODevice::WriteOnly))
                    f.write(QByteArray(i % 97, 'x'));
            }
        }
        // Ownership changes come after the writing, because a recursive chown only reaches files
        // that already exist.
        vsftpd.handOver();
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), tree.path()});
    }
};

Servers& servers()
{
    // Built on the first call and kept until the program exits, so both benchmarks share one pair
    // of servers and one set of files. A failed start is remembered too, and then both benchmarks
    // are skipped.
    static Servers s;
    return s;
}

// A client's output lines, or why it failed.
QString runTool(const QString& program, const QStringList& args, const QByteArray& input, int* lines)
{
    QByteArray out;
    const int code = runProgram(program, args, &out, input, 120000);
    // Lines are counted whatever the exit code, and a caller that passes null gets no count. On
    // failure the first 400 bytes of output become part of the reason.
    if (lines)
        *lines = int(out.count('\n'));
    return code == 0 ? QString() : program + QStringLiteral(" failed: ") + QString::fromUtf8(out.left(400));
}

// "-b -" makes sftp read its commands from standard input without prompting, which is why the
// callers pass them as input. The unseen host key is accepted and recorded in a file inside the
// temporary tree, leaving the user's own known hosts alone.
QStringList sftpArgs(const Servers& s)
{
    return {QStringLiteral("-q"),
            QStringLiteral("-b"),
            QStringLiteral("-"),
            QStringLiteral("-i"),
            s.sshd.clientKeyPath(),
            QStringLiteral("-P"),
            QString::number(s.sshd.port()),
            QStringLiteral("-o"),
            QStringLiteral("StrictHostKeyChecking=no"),
            QStringLiteral("-o"),
            QStringLiteral("UserKnownHostsFile=") + s.tree.filePath(QStringLiteral("known")),
            SshdPeer::userName() + QStringLiteral("@127.0.0.1")};
}

// The closing "bye" makes lftp exit instead of staying at its prompt. "cls -l big" is sent as "set
// ftp:ssl-allow no; cls -l big; bye".
QStringList lftpArgs(const Servers& s, const QString& command)
{
    return {QStringLiteral("-u"),
            SshdPeer::userName() + QLatin1Char(',') + SshdPeer::userPassword(),
            QStringLiteral("-p"),
            QString::number(s.vsftpd.port()),
            QStringLiteral("-e"),
            QStringLiteral("set ftp:ssl-allow no; ") + command + QStringLiteral("; bye"),
            QStringLiteral("127.0.0.1")};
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
    // The view is built from the state and the state from the environment. Declared in this order,
    // they are destroyed in reverse, the view first.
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
    const bool sftp = kind == ConnectionKind::Sftp;
    // SFTP is given the absolute path in the temporary tree, while FTP uses the name of the folder
    // made under the server's root.
    const QString folder = sftp ? s.tree.filePath(QStringLiteral("big")) : QStringLiteral("big");
    // More lines than files are accepted, since sftp echoes its command in batch mode: 10001 lines
    // pass and 9999 fail.
    const auto listed = [](const QString& why, int lines) {
        return !why.isEmpty()       ? why
               : lines < entryCount ? QStringLiteral("the client listed %1 lines").arg(lines)
                                    : QString();
    };
    // Going to "/" first makes the listing a real change of folder in every round. There is no
    // connect callback because the session stays open.
    BenchSide app{"app", [&] { await(browser.navigation().goToPath(QStringLiteral("/"))); },
                  [&]() -> QString {
                      await(browser.navigation().goToPath(folder));
                      // Rows shown: the model holds them and the window has painted.
                      waitUntil([&] { return pane->remotePane()->model()->rowCount() == entryCount; }, 60000);
                      QCoreApplication::processEvents();
                      // The count is checked again because the wait can also end by running out of
                      // time.
                      return pane->remotePane()->model()->rowCount() == entryCount
                                 ? QString()
                                 : QStringLiteral("the rows did not show");
                  }};
    // Each run starts a new process, so there is nothing to prepare. The last callback only logs
    // in and asks for the directory, giving the connect time without a listing.
    BenchSide client =
        sftp ? BenchSide{"openssh_sftp_ls_l", [] {},
                         [&] {
                             int lines = 0;
                             const QString why = runTool(
                                 QStringLiteral("sftp"), sftpArgs(s),
                                 (QStringLiteral("ls -l ") + folder + QLatin1Char('\n')).toUtf8(), &lines);
                             return listed(why, lines);
                         },
                         [&] { return runTool(QStringLiteral("sftp"), sftpArgs(s), "pwd\n", nullptr); }}
             : BenchSide{"lftp_cls_l", [] {},
                         [&] {
                             int lines = 0;
                             const QString why =
                                 runTool(QStringLiteral("lftp"), lftpArgs(s, QStringLiteral("cls -l big")),
                                         {}, &lines);
                             return listed(why, lines);
                         },
                         [&] {
                             return runTool(QStringLiteral("lftp"), lftpArgs(s, QStringLiteral("pwd")), {},
                                            nullptr);
                         }};
    const std::vector<BenchSide> sides{app, client};
    // The variable reads as 0 when it is unset or not a number, so those cases and negative values
    // fall back to 5.
    const int rounds = qEnvironmentVariableIntValue("VELKOR_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("VELKOR_BENCH_ROUNDS")
                           : 5;
    BenchCpu cpu;
    const auto times = runRounds(st, rounds, sides, {}, &cpu);
    if (!times)
        return;
    std::printf("RESULT %s\n", reportSides(st, sftp ? "BrowserSftpListing/10000" : "BrowserFtpListing/10000",
                                           rounds, sides, *times, cpu)
                                   .c_str());
    std::fflush(stdout);
}

void BM_BrowserSftpListing(benchmark::State& st)
{
    browserListing(st, ConnectionKind::Sftp);
}
void BM_BrowserFtpListing(benchmark::State& st)
{
    browserListing(st, ConnectionKind::Ftp);
}

// One iteration is enough because runRounds repeats the work itself. Manual time makes the library
// report the time handed to it instead of its own clock, which would cover both sides together.
BENCHMARK(BM_BrowserSftpListing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserFtpListing)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velkor::test
