// One SFTP download of a 512 MiB file from a server behind a WireGuard peer, interleaved run by
// run: through our App Tunnel, through wireguard-go's own tunnel (a TUN device in a namespace of
// its own on the client side), and directly over the veth pair without a tunnel. Root only.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>

#include "peers/SshdPeer.h"
#include "peers/WireGuardPeer.h"
#include "sftp/SftpSession.h"
#include "ssh/SshTestSupport.h"
#include "tunnel/AppTunnel.h"

namespace {

namespace native = velkor::native;
using velkor::test::SshdPeer;
using velkor::test::WireGuardPeer;

std::string str(const QString& s)
{
    return s.toStdString();
}

std::int64_t fileSize()
{
    // VELKOR_TUNNEL_BENCH_MIB shortens a trial run.
    const char* mib = std::getenv("VELKOR_TUNNEL_BENCH_MIB");
    // MiB become bytes by the shift: the default 512 gives 536,870,912. Text that is not a number
    // reads as 0.
    return (mib ? std::atoll(mib) : 512) << 20;
}

// The constructor stops at the first step that fails and leaves its message in error; an empty
// error means that all steps passed. sshd is declared after peer so that it is destroyed first,
// while the namespace's owner still exists.
struct Fixture
{
    WireGuardPeer peer;
    std::unique_ptr<SshdPeer> sshd;
    std::string source;
    QString error;

    Fixture()
    {
        error = peer.start();
        if (error.isEmpty())
            error = peer.startReferenceClient();
        if (!error.isEmpty())
            return;
        // One sshd serves all three sides. It runs in the peer's namespace on the tunnel address,
        // and the extra ListenAddress line makes it reachable over the veth pair too.
        SshdPeer::Options options;
        options.netns = peer.netns();
        options.listenAddress = peer.tunnelAddress();
        options.extraConfig = QStringLiteral("ListenAddress %1\n").arg(peer.directAddress());
        sshd = std::make_unique<SshdPeer>(options);
        error = sshd->start();
        if (!error.isEmpty())
            return;
        // The path is set only once the peers are up, so after an earlier failure the destructor
        // finds it empty and unlinks nothing.
        source = "/tmp/velkor-tunnel-bench-" + std::to_string(::getpid()) + ".bin";
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 20, '\0');
        // The i / 977 term shifts a pattern that would otherwise repeat every 256 bytes: byte 1 is
        // 131, byte 2 is 262 & 0xff = 6, and byte 977 is 244 instead of 243.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
        // Only whole 1 MiB blocks are written. fileSize() is a multiple of 1 MiB, so the loop ends
        // at exactly the length that run() compares with.
        for (std::int64_t done = 0; done < fileSize(); done += std::int64_t(block.size()))
            out.write(block.data(), std::streamsize(block.size()));
    }
    ~Fixture()
    {
        if (!source.empty())
            ::unlink(source.c_str());
    }

    native::SshTarget target(const QString& host) const
    {
        velkor::test::AuthText auth;
        auth.password = str(SshdPeer::userPassword());
        // The trusted key is filed under "host:port", so the entry is built from the address being
        // dialled; the tunnel and direct addresses share one fingerprint.
        auth.knownHosts.emplace_back(str(host) + ':' + std::to_string(sshd->port()),
                                     str(sshd->hostKeyFingerprint()));
        return native::SshTarget{str(host), sshd->port(), str(SshdPeer::userName()), auth.pack(), false};
    }
    // Bytes downloaded, or -1.
    std::int64_t download(const QString& host) const
    {
        native::SftpSession s(target(host));
        std::int64_t got = 0;
        bool ok = false;
        // The chunk marked done carries the outcome and its bytes are not counted. ok starts
        // false, so a read that ends without a successful done chunk gives -1.
        s.readChunks(source, 0, 262144, [&](const native::DownloadChunk& c) {
            if (c.done)
                ok = c.success;
            else
                got += std::int64_t(c.chunk.size());
            return true;
        });
        return ok ? got : -1;
    }
};

Fixture& fixture()
{
    // Built on the first call and kept until the process exits, when its destructor deletes the
    // source file.
    static Fixture f;
    return f;
}

// Sorts its own copy, so the caller's run order stays. {30, 10, 20} gives 20 and {10, 20, 30, 40}
// gives 25. The input must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The values index times and names in the benchmark below, so all three must keep the same order.
enum Side
{
    Ours,
    Reference,
    Direct
};

// One timed download on a side, in ms; -1 on failure.
double run(Fixture& f, Side side)
{
    QElapsedTimer t;
    std::int64_t got = -1;
    if (side == Ours) {
        // The tunnel is brought up before the timer starts and the time is read before disconnect,
        // so neither step is in the result.
        const auto up = native::wg::AppTunnel::connect("bench", "bench", str(f.peer.clientConfig()));
        if (up.front().second != "1")
            return -1;
        t.start();
        got = f.download(f.peer.tunnelAddress());
        const double ms = double(t.nsecsElapsed()) / 1e6;
        native::wg::AppTunnel::disconnect("bench");
        // A download of the wrong length counts as failed, even if the session reported success.
        return got == fileSize() ? ms : -1;
    }
    if (side == Reference) {
        // Sockets belong to the namespace of the thread that makes them.
        double ms = -1;
        // setns moves only the calling thread, so a short-lived thread enters the namespace and
        // the main thread stays in its own. An early return leaves ms at -1, and join comes before
        // ms is read.
        std::thread inside([&] {
            const std::string path = "/var/run/netns/" + str(f.peer.referenceNetns());
            const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
                return;
            ::close(ns);
            QElapsedTimer timer;
            timer.start();
            if (f.download(f.peer.tunnelAddress()) == fileSize())
                ms = double(timer.nsecsElapsed()) / 1e6;
        });
        inside.join();
        return ms;
    }
    t.start();
    got = f.download(f.peer.directAddress());
    return got == fileSize() ? double(t.nsecsElapsed()) / 1e6 : -1;
}

void SftpDownloadThroughTunnels(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.error.isEmpty()) {
        state.SkipWithError(str(f.error).c_str());
        return;
    }
    const int rounds = int(state.range(0));
    std::vector<double> times[3];
    // Odd rounds run in reverse order, so a slow drift of the machine does not always favour the
    // same side. Three rounds start with Ours, Direct, Ours.
    static const Side orders[2][3] = {{Ours, Reference, Direct}, {Direct, Reference, Ours}};
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (Side side : orders[r % 2]) {
                const double ms = run(f, side);
                if (ms < 0) {
                    state.SkipWithError(side == Ours        ? "download through our tunnel failed"
                                        : side == Reference ? "download through wireguard-go's tunnel failed"
                                                            : "direct download failed");
                    return;
                }
                times[side].push_back(ms);
            }
        }
        // The reported time is the median of our tunnel alone, in seconds; the other two sides
        // appear only as counters.
        state.SetIterationTime(median(times[Ours]) / 1e3);
    }
    const char* names[3] = {"ours", "wggo", "direct"};
    // Reached only when no run failed, so with at least one round each list has entries for
    // min_element and median.
    for (int s = 0; s < 3; ++s) {
        state.counters[std::string(names[s]) + "_min_ms"] =
            *std::min_element(times[s].begin(), times[s].end());
        state.counters[std::string(names[s]) + "_median_ms"] = median(times[s]);
    }
    // Above 1: ours is faster.
    state.counters["ratio_vs_wggo"] = median(times[Reference]) / median(times[Ours]);
    // At 400 ms direct and 500 ms through our tunnel this is 0.8, our share of the untunnelled
    // speed.
    state.counters["ratio_vs_direct"] = median(times[Direct]) / median(times[Ours]);
    state.counters["ours_MB/s"] = double(fileSize()) / 1e6 / (median(times[Ours]) / 1e3);
}

// The rounds argument does the repeating, hence one iteration; UseManualTime reports the median
// set above instead of the loop's own time.
BENCHMARK(SftpDownloadThroughTunnels)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
