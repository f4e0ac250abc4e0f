/*
 * Measures how much a Telnet session grows while a server keeps sending negotiations and never
 * reads the answers. For each iteration a session in this process and then a telnet child process
 * face a server thread of their own, have their resident size sampled and are shut down against
 * the clock. The runs are collected in vectors, whose medians and extremes become the benchmark's
 * counters. It relies on /proc and on a telnet program in the path.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedTelnetServer.h"
#include "ssh/ShellProbe.h"
#include "telnet/TelnetSession.h"

// Memory and close time of a Telnet session under a negotiation flood from a server that never
// reads what it is sent, beside inetutils' telnet client under the same flood in the same run (the
// two are interleaved). Each run floods for a fixed span; its peak is the resident size sampled
// every 5 ms, above the size just before the connection.

namespace velkor::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto flooded = std::chrono::seconds(4);

// Compares the first word of each line of the status file and skips the rest of the line. Returns
// kB, or 0 when the process has gone or has no such line.
long residentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// Accepts one connection and sends the pattern as fast as the socket takes it, never reading.
class Flooder
{
public:
    explicit Flooder(std::string pattern)
        : m_thread([this, pattern = std::move(pattern)] {
              // accept() waits 5 s at most; without a client the thread ends and sent() stays 0.
              if (!m_server.accept())
                  return;
              // The stop flag is looked at, and the count raised, only between floods: after a
              // stall of 50 ms or after 1 GiB has gone out.
              while (!m_stop)
                  m_sent += m_server.floodUntilStalled(pattern, std::size_t(1) << 30,
                                                       std::chrono::milliseconds(50));
          })
    {}
    ~Flooder()
    {
        // Set before the join, which would otherwise wait for ever.
        m_stop = true;
        m_thread.join();
    }
    uint16_t port() const { return m_server.port(); }
    std::size_t sent() const { return m_sent; }

private:
    ScriptedServer m_server;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sent{0};
    // Declared last so that it starts last: the thread uses the server, the flag and the counter
    // at once, and they must exist by then.
    std::thread m_thread;
};

struct Run
{
    double peakMb = 0;
    double closeMs = 0;
    double floodMb = 0;
};

// Starts from the idle size, so the growth is never negative. With 20480 kB idle and a peak of
// 30720 kB the result is 10 MB.
template<typename Sample> double peakOver(Sample sample, long idleKb)
{
    long peak = idleKb;
    for (const auto end = Clock::now() + flooded; Clock::now() < end;) {
        peak = std::max(peak, sample());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return double(peak - idleKb) / 1024.0;
}

Run ours(const std::string& pattern)
{
    Flooder flood(pattern);
    ShellProbe probe;
    // Taken after the flooder and the probe are built and before the session starts, so that their
    // set-up is part of the base.
    const long idle = residentKb(::getpid());
    auto session = native::TelnetSession::start("127.0.0.1", flood.port(), probe.callbacks());
    Run r;
    r.peakMb = peakOver([] { return residentKb(::getpid()); }, idle);
    const auto closing = Clock::now();
    session->close();
    // The close time runs until the worker has finished, not just until close() returns; the
    // server is still flooding meanwhile.
    session->waitFinished(std::chrono::seconds(60));
    r.closeMs = std::chrono::duration<double, std::milli>(Clock::now() - closing).count();
    r.floodMb = double(flood.sent()) / (1 << 20);
    return r;
}

Run peer(const std::string& pattern)
{
    Flooder flood(pattern);
    int input[2];
    // Without a pipe there is nothing to run, and the zeros of an empty Run go into the figures.
    if (::pipe(input) != 0)
        return {};
    const pid_t pid = ::fork();
    // The child reads from a pipe that is never written to and stays open until it has been
    // killed, so telnet sees no end of input during the flood.
    if (pid == 0) {
        ::dup2(input[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string port = std::to_string(flood.port());
        ::execlp("telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    // Time for the child to reach exec. Before that its size is that of the forked benchmark,
    // which would be a wrong base.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long idle = residentKb(pid);
    Run r;
    r.peakMb = peakOver([pid] { return residentKb(pid); }, idle);
    const auto closing = Clock::now();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    r.closeMs = std::chrono::duration<double, std::milli>(Clock::now() - closing).count();
    ::close(input[1]);
    r.floodMb = double(flood.sent()) / (1 << 20);
    return r;
}

// Works on its own copy, so the caller's order is kept. Takes the upper middle of an even count: 1
// and 3 give 3, while 5, 1 and 3 also give 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(benchmark::State& state, const std::string& pattern)
{
    std::vector<double> oursPeak, peerPeak, oursClose, oursFlood, peerFlood;
    for (auto _ : state) {
        const Run a = ours(pattern);
        const Run b = peer(pattern);
        oursPeak.push_back(a.peakMb);
        oursClose.push_back(a.closeMs);
        oursFlood.push_back(a.floodMb);
        peerPeak.push_back(b.peakMb);
        peerFlood.push_back(b.floodMb);
    }
    // Needs at least one run, as min_element on an empty vector has nothing to point to; the fixed
    // iteration count provides it.
    state.counters["ours_peak_mb_min"] = *std::min_element(oursPeak.begin(), oursPeak.end());
    state.counters["ours_peak_mb_median"] = median(oursPeak);
    state.counters["ours_close_ms_median"] = median(oursClose);
    state.counters["ours_close_ms_max"] = *std::max_element(oursClose.begin(), oursClose.end());
    state.counters["ours_flood_mb_median"] = median(oursFlood);
    state.counters["telnet_peak_mb_min"] = *std::min_element(peerPeak.begin(), peerPeak.end());
    state.counters["telnet_peak_mb_median"] = median(peerPeak);
    state.counters["telnet_flood_mb_median"] = median(peerFlood);
    state.counters["peak_ratio_of_medians"] = median(peerPeak) > 0 ? median(oursPeak) / median(peerPeak) : 0;
}

void BM_NawsOnOffFlood(benchmark::State& state)
{
    // Asks for the window size option and withdraws it again, so each round calls for a fresh
    // answer.
    report(state, "\xff\xfd\x1f\xff\xfe\x1f");
}
void BM_TerminalTypeFlood(benchmark::State& state)
{
    // A complete subnegotiation asking for the terminal type. Neither pattern holds a zero byte,
    // which would cut the string short here.
    report(state, "\xff\xfa\x18\x01\xff\xf0");
}

// A fixed count, since one iteration already takes two floods of 4 s.
BENCHMARK(BM_NawsOnOffFlood)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_TerminalTypeFlood)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
} // namespace velkor::test
