#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/AppSessionKinds.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"
#include "sessions/WorkspaceView.h"

// What the transfer benches share: sshd and vsftpd on the same folder, the app's window with an
// SFTP and an FTP session on them, the command lines of the clients beside it, and the rounds the
// sides run in.

namespace velkor::test {

inline QString str(const char* s)
{
    return QString::fromLatin1(s);
}

struct FilesBenchFixture
{
    SshdPeer sshd;
    VsftpdPeer vsftpd;
    QTemporaryDir home;  // the app's Downloads folder is in here
    QTemporaryDir local; // what the clients upload and where they download to
    QString failure;

    // The app's side lives only while a case runs: widgets must go before the application does.
    std::unique_ptr<NativeLib> lib;
    std::unique_ptr<WorkspaceTestEnvironment> env;
    std::unique_ptr<WorkspaceState> state;
    std::unique_ptr<WorkspaceView> view;
    WorkspaceState::SessionPtr sftpSession;
    WorkspaceState::SessionPtr ftpSession;

    // The servers; a bench then writes its files into the FTP login folder (remote(), which SFTP
    // reaches by its path) and hands it over.
    FilesBenchFixture()
    {
        if (QString why = sshd.start(); !why.isEmpty())
            failure = why;
        else if (QString why2 = vsftpd.start(); !why2.isEmpty())
            failure = why2;
    }

    // Once the files are written: the login folder goes to the server's user, with an "up" folder to
    // upload into, and the app's home to home.
    void handOver()
    {
        QDir().mkpath(remote(str("up")));
        vsftpd.handOver();
        QFile::setPermissions(vsftpd.rootPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther);
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("USERPROFILE");
    }

    void openApp()
    {
        lib = std::make_unique<NativeLib>();
        if (auto r = lib->init(); !r) {
            failure = r.error().message;
            return;
        }
        env = std::make_unique<WorkspaceTestEnvironment>(*lib);
        env->known.insert(sshd.hostKeyId(), sshd.hostKeyFingerprint());
        env->keys << SshKey(
            {str("bench-key"), str("bench"), sshd.clientPrivateKeyPem(), {}, sshd.clientPublicKey()});
        state = std::make_unique<WorkspaceState>(*env, appSessionKinds());
        view = std::make_unique<WorkspaceView>(*state);
        view->resize(1200, 800);
        view->show();
        sftpSession = open(ConnectionKind::Sftp, sshd.port());
        ftpSession = open(ConnectionKind::Ftp, vsftpd.port());
    }

    void closeApp()
    {
        sftpSession.reset();
        ftpSession.reset();
        view.reset();
        state.reset();
        env.reset();
        lib.reset();
    }

    // SFTP logs in with the client key, FTP with the password.
    WorkspaceState::SessionPtr open(ConnectionKind kind, quint16 port)
    {
        VaultHost::Fields f;
        f.id = f.title = kind == ConnectionKind::Sftp ? str("bench-sftp") : str("bench-ftp");
        f.kind = kind;
        f.host = str("127.0.0.1");
        f.port = port;
        f.username = SshdPeer::userName();
        if (kind == ConnectionKind::Sftp)
            f.sshKeyId = str("bench-key");
        else
            f.password = SshdPeer::userPassword();
        await(state->connectNewSession(VaultHost(f)));
        auto s = state->sessions().last();
        FileBrowserSession& b = browser(s);
        if (!waitUntil(
                [&] { return s->status() != ConnectionStatus::Connecting && !b.state().remoteLoading; },
                30000) ||
            s->status() != ConnectionStatus::Connected)
            failure = str("the app's session did not connect");
        return s;
    }

    static FileBrowserSession& browser(const WorkspaceState::SessionPtr& s)
    {
        return qobject_cast<FileSessionDriver*>(&s->driver())->browser();
    }

    QString remote(const QString& name) const { return QDir(vsftpd.rootPath()).filePath(name); }
    QString downloads() const { return home.filePath(str("Downloads")); }

    QStringList sshOptions() const
    {
        return {str("-i"), sshd.clientKeyPath(),
                str("-o"), str("StrictHostKeyChecking=no"),
                str("-o"), str("UserKnownHostsFile=/dev/null")};
    }
    QStringList sftpArgs(const QString& batch) const
    {
        return QStringList{str("-q"), str("-b"), batch, str("-P"), QString::number(sshd.port())} +
               sshOptions() + QStringList{SshdPeer::userName() + str("@127.0.0.1")};
    }
    // lftp's commands up to the FTP login, without TLS.
    QString lftpFtpSetup() const
    {
        return str("set ftp:ssl-allow no; open -u ") + SshdPeer::userName() + QLatin1Char(',') +
               SshdPeer::userPassword() + str(" -p ") + QString::number(vsftpd.port()) +
               str(" ftp://127.0.0.1; ");
    }

    // A client's run, within timeoutMs; empty when it exited with 0, else what it said. lines, when
    // given, gets the number of lines it printed.
    static QString tool(const QString& program, const QStringList& args, int timeoutMs, int* lines = nullptr)
    {
        QByteArray out;
        const int code = runProgram(program, args, &out, {}, timeoutMs);
        if (lines)
            *lines = int(out.count('\n'));
        return code == 0 ? QString()
                         : program + QStringLiteral(" failed: ") + QString::fromUtf8(out.left(400));
    }
    // OpenSSH's sftp running one batch line.
    QString sftpBatch(const QString& line, int timeoutMs, int* lines = nullptr) const
    {
        const QString batch = local.filePath(str("batch"));
        QFile b(batch);
        b.open(QIODevice::WriteOnly | QIODevice::Truncate);
        b.write(line.toUtf8() + '\n');
        b.close();
        return tool(str("sftp"), sftpArgs(batch), timeoutMs, lines);
    }
};

inline void removePath(const QString& path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct BenchSide
{
    const char* name;
    std::function<void()> clean;  // before each run, untimed
    std::function<QString()> run; // timed; empty on success, else what went wrong
};

// CPU time in ms: of the calling thread, or of the whole process (its worker threads too).
inline double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The CPU each side's runs took, in ms: the UI thread's and the whole process's (without the
// servers and clients it starts).
struct BenchCpu
{
    std::vector<std::vector<double>> ui, process;
};

// The sides in turn, round by round, the order turned each round (ABC, BCA, CAB...) so that
// drifting load falls on all of them alike; afterRun(i) after each run of side i. Gives each side's
// times in ms, or nothing where a side failed (the case is skipped with its problem). cpu, when
// given, gets the CPU of each run.
inline std::optional<std::vector<std::vector<double>>>
runRounds(benchmark::State& st, int rounds, const std::vector<BenchSide>& sides,
          const std::function<void(std::size_t)>& afterRun = {}, BenchCpu* cpu = nullptr)
{
    std::vector<std::vector<double>> times(sides.size());
    if (cpu) {
        cpu->ui.assign(sides.size(), {});
        cpu->process.assign(sides.size(), {});
    }
    for (auto _ : st) {
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t k = 0; k < sides.size(); ++k) {
                const std::size_t i = (k + std::size_t(r)) % sides.size();
                sides[i].clean();
                const double ui0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
                const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
                QElapsedTimer timer;
                timer.start();
                const QString problem = sides[i].run();
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                if (!problem.isEmpty()) {
                    st.SkipWithError(qPrintable(QString::fromLatin1(sides[i].name) + str(": ") + problem));
                    return std::nullopt;
                }
                times[i].push_back(ms);
                if (cpu) {
                    cpu->ui[i].push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - ui0);
                    cpu->process[i].push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0);
                }
                if (afterRun)
                    afterRun(i);
            }
        }
        st.SetIterationTime(median(times[0]) / 1e3);
    }
    return times;
}

} // namespace velkor::test
