#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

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

    // SFTP logs in with the client key, FTP with the password (with TLS: explicit, the certificate
    // not checked).
    WorkspaceState::SessionPtr open(ConnectionKind kind, quint16 port, bool tls = false)
    {
        VaultHost::Fields f;
        f.id = f.title = kind == ConnectionKind::Sftp ? str("bench-sftp")
                         : tls                        ? str("bench-ftps")
                                                      : str("bench-ftp");
        f.ftpUseExplicitTls = tls;
        f.ftpAllowInsecureTls = tls;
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
    // A client's connect alone, timed after each of its runs: the same start, connect, log in
    // and close around a command that moves nothing. Ratios are then given with it and without.
    std::function<QString()> connect = {};
};

// CPU time in ms: of the calling thread, or of the whole process (its worker threads too).
inline double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time in ms of the programs this process started and waited for, and of what they waited
// for (the clients and the ssh under them; not the servers, which run on).
inline double programsCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// What each side's runs took beside their time, in ms: the CPU of the UI thread and of the whole
// process (its worker threads too), the CPU of the programs the run started (a client's own
// processes), and the time of the side's connect alone, where it has one.
struct BenchCpu
{
    std::vector<std::vector<double>> ui, process, programs, connect;
};

// The sides in turn, round by round, the order turned each round (ABC, BCA, CAB...) so that
// drifting load falls on all of them alike; afterRun(i) after each run of side i. Gives each side's
// times in ms, or nothing where a side failed (the case is skipped with its problem). cpu, when
// given, gets the CPU of each run and the times of the connects.
inline std::optional<std::vector<std::vector<double>>>
runRounds(benchmark::State& st, int rounds, const std::vector<BenchSide>& sides,
          const std::function<void(std::size_t)>& afterRun = {}, BenchCpu* cpu = nullptr)
{
    std::vector<std::vector<double>> times(sides.size());
    BenchCpu own;
    if (!cpu)
        cpu = &own;
    cpu->ui.assign(sides.size(), {});
    cpu->process.assign(sides.size(), {});
    cpu->programs.assign(sides.size(), {});
    cpu->connect.assign(sides.size(), {});
    for (auto _ : st) {
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t k = 0; k < sides.size(); ++k) {
                const std::size_t i = (k + std::size_t(r)) % sides.size();
                sides[i].clean();
                const double ui0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
                const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
                const double programs0 = programsCpuMs();
                QElapsedTimer timer;
                timer.start();
                const QString problem = sides[i].run();
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                if (!problem.isEmpty()) {
                    st.SkipWithError(qPrintable(QString::fromLatin1(sides[i].name) + str(": ") + problem));
                    return std::nullopt;
                }
                times[i].push_back(ms);
                cpu->ui[i].push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - ui0);
                cpu->process[i].push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0);
                cpu->programs[i].push_back(programsCpuMs() - programs0);
                if (afterRun)
                    afterRun(i);
                if (sides[i].connect) {
                    timer.start();
                    const QString why = sides[i].connect();
                    if (!why.isEmpty()) {
                        st.SkipWithError(
                            qPrintable(QString::fromLatin1(sides[i].name) + str(" connecting: ") + why));
                        return std::nullopt;
                    }
                    cpu->connect[i].push_back(double(timer.nsecsElapsed()) / 1e6);
                }
            }
        }
        st.SetIterationTime(median(times[0]) / 1e3);
    }
    return times;
}

// Sets the counters of every side and gives the RESULT line of a job: the runs, per side the median
// and minimum in ms and the median CPU in ms (of the UI thread, of the whole process, of the
// programs the run started), and per peer (every side after the first) the ratio of medians, peer
// over the first side (above 1 means the first is faster), and the same ratio of their CPU (the
// process and its programs, servers not counted). A peer whose connect was timed apart gives its
// connect's median and the ratio both ways: with its connect, and without it (each run less the
// connect after it).
inline std::string reportSides(benchmark::State& st, const std::string& job, int rounds,
                               const std::vector<BenchSide>& sides,
                               const std::vector<std::vector<double>>& times, const BenchCpu& cpu)
{
    const double first = median(times[0]);
    const double firstCpu = median(cpu.process[0]) + median(cpu.programs[0]);
    std::string line = job + "  runs " + std::to_string(rounds);
    char buf[400];
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const std::string name = sides[i].name;
        const double med = median(times[i]);
        const double min = *std::min_element(times[i].begin(), times[i].end());
        const double ui = median(cpu.ui[i]);
        const double process = median(cpu.process[i]);
        const double programs = median(cpu.programs[i]);
        st.counters[name + "_min_ms"] = min;
        st.counters[name + "_median_ms"] = med;
        st.counters[name + "_ui_cpu_ms"] = ui;
        st.counters[name + "_process_cpu_ms"] = process;
        st.counters[name + "_programs_cpu_ms"] = programs;
        std::snprintf(buf, sizeof buf,
                      "  | %s median %.1f min %.1f (cpu: ui %.0f, process %.0f, programs %.0f)", name.c_str(),
                      med, min, ui, process, programs);
        line += buf;
        if (i == 0)
            continue;
        const double cpuRatio = firstCpu > 0 ? (process + programs) / firstCpu : 0;
        st.counters[name + "_ratio"] = med / first;
        st.counters[name + "_cpu_ratio"] = cpuRatio;
        if (cpu.connect[i].size() != times[i].size()) {
            std::snprintf(buf, sizeof buf, " ratio %.2f, cpu ratio %.2f", med / first, cpuRatio);
        } else {
            std::vector<double> without;
            for (std::size_t r = 0; r < times[i].size(); ++r)
                without.push_back(times[i][r] - cpu.connect[i][r]);
            const double connect = median(cpu.connect[i]);
            st.counters[name + "_connect_median_ms"] = connect;
            st.counters[name + "_ratio_without_connect"] = median(without) / first;
            std::snprintf(buf, sizeof buf,
                          " connect median %.1f, ratio %.2f with its connect, %.2f without, cpu ratio %.2f",
                          connect, med / first, median(without) / first, cpuRatio);
        }
        line += buf;
    }
    return line;
}

} // namespace velkor::test
