#include <benchmark/benchmark.h>

#include <chrono>

#include <QElapsedTimer>
#include <QProcess>

#include "bridge/BridgeProbe.h"
#include "native/SshAuth.h"
#include "peers/SshdPeer.h"

// SSH shell output throughput: the remote side writes 256 MiB of zeros through base64 into a pty,
// measured where the app receives it (NativeApi stream events on the UI thread), beside OpenSSH's
// own client doing the same on the same sshd in the same run.

namespace velkor::test {
namespace {

constexpr const char* kCommand = "head -c 268435456 /dev/zero | base64";

SshdPeer& peer()
{
    static SshdPeer* p = [] {
        auto* s = new SshdPeer;
        if (const QString why = s->start(); !why.isEmpty())
            qFatal("sshd: %s", qPrintable(why));
        return s;
    }();
    return *p;
}

void BM_SshShellOutputAtTheAppsBridge(benchmark::State& state)
{
    NativeApi& api = bridgeApi();
    const KnownHostList known{{peer().hostKeyId(), peer().hostKeyFingerprint()}};
    int run = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("bench-%1").arg(++run);
        auto stream =
            await(api.sshOpenShell(id, QStringLiteral("127.0.0.1"), peer().port(), SshdPeer::userName(),
                                   packSshAuth(known, SshdPeer::userPassword(), std::nullopt), false));
        if (!stream) {
            state.SkipWithError(stream.error().message.toStdString().c_str());
            return;
        }
        // Counted at the app's handler; only the last few bytes are kept, so a mark split between chunks is
        // found.
        qint64 received = 0;
        QByteArray tail;
        bool ready = false;
        bool finished = false;
        // The marks are looked for before the tail is cut: the prompt after a mark can be longer than it.
        (*stream)->listen([&](const QByteArray& chunk) {
            received += chunk.size();
            tail.append(chunk);
            if (!ready && tail.contains("READY-2"))
                ready = true;
            if (ready && !finished && tail.contains("DONE-5"))
                finished = true;
            tail = tail.right(16);
        });
        static_cast<void>(await(api.sshSend(id, "stty -echo; echo READY-$((1+1))\n")));
        waitUntil([&] { return ready; }, 20000);
        received = 0;
        tail.clear();
        finished = false;
        QElapsedTimer timer;
        timer.start();
        static_cast<void>(await(api.sshSend(id, QByteArray(kCommand) + "; echo DONE-$((2+3))\n")));
        const bool done = waitUntil([&] { return finished; }, 600000);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        static_cast<void>(await(api.sshClose(id)));
        if (!done) {
            state.SkipWithError("the shell did not finish");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["MB/s"] = static_cast<double>(received) / 1e6 / seconds;
        state.counters["MB"] = static_cast<double>(received) / 1e6;
    }
}
BENCHMARK(BM_SshShellOutputAtTheAppsBridge)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// OpenSSH's client on the same sshd, with a pty like the shell (-tt) and its output to /dev/null;
// its time includes its own connection set-up (about 0.1 s).
void BM_OpenSshClientSameOutput(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess ssh;
        ssh.setStandardOutputFile(QStringLiteral("/dev/null"));
        ssh.setStandardInputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        ssh.start(QStringLiteral("ssh"),
                  {QStringLiteral("-tt"), QStringLiteral("-i"), peer().clientKeyPath(), QStringLiteral("-p"),
                   QString::number(peer().port()), QStringLiteral("-o"),
                   QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                   QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
                   QStringLiteral("BatchMode=yes"), QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
                   SshdPeer::userName() + QStringLiteral("@127.0.0.1"), QString::fromLatin1(kCommand)});
        if (!ssh.waitForFinished(600000) || ssh.exitCode() != 0) {
            state.SkipWithError("ssh failed");
            return;
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        // The bytes the shell delivers: base64 in lines of 76 characters, each ended by CR LF in a pty.
        const double chars = static_cast<double>((268435456 + 2) / 3 * 4);
        const double bytes = chars + static_cast<double>((static_cast<long long>(chars) + 75) / 76) * 2;
        state.counters["MB/s"] = bytes / 1e6 / seconds;
        state.counters["MB"] = bytes / 1e6;
    }
}
BENCHMARK(BM_OpenSshClientSameOutput)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace velkor::test
