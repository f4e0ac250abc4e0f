#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <vector>

#include <vterm.h>

#include "platform/terminal/Terminal.h"
#include "support/ColouredLines.h"

namespace velkor::bench {
namespace {

constexpr qsizetype StreamBytes = 50 * 1024 * 1024;
constexpr qsizetype ChunkBytes = 64 * 1024; // about what an SSH read hands over

// CPU time of this thread: the machine may be busy with other work while the benchmark runs.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

const QByteArray& stream()
{
    static const QByteArray data = velkor::test::colouredLines(StreamBytes, 0, 42);
    return data;
}

template<typename Feed> void feedInChunks(const QByteArray& data, Feed&& feed)
{
    for (qsizetype at = 0; at < data.size(); at += ChunkBytes)
        feed(data.constData() + at, std::min(ChunkBytes, data.size() - at));
}

// libvterm's state layer with callbacks that do nothing: the ceiling for anything built on it.
struct NullState
{
    static int putglyph(VTermGlyphInfo*, VTermPos, void*) { return 1; }
    static int movecursor(VTermPos, VTermPos, int, void*) { return 1; }
    static int scrollrect(VTermRect, int, int, void*) { return 1; }
    static int erase(VTermRect, int, void*) { return 1; }
    static int initpen(void*) { return 1; }
    static int setpenattr(VTermAttr, VTermValue*, void*) { return 1; }
    static int settermprop(VTermProp, VTermValue*, void*) { return 1; }
    static int resize(int, int, VTermPos*, void*) { return 1; }
    static constexpr VTermStateCallbacks table = {putglyph, movecursor, scrollrect, nullptr,
                                                  erase,    initpen,    setpenattr, settermprop,
                                                  nullptr,  resize,     nullptr};
};

// CPU seconds of this thread for the bare state layer on the stream.
double stateLayerSeconds(int columns, int rows)
{
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    vterm_state_set_callbacks(state, &NullState::table, nullptr);
    vterm_state_reset(state, 1);
    const double start = cpuSeconds();
    feedInChunks(stream(),
                 [&](const char* p, qsizetype n) { vterm_input_write(vt, p, static_cast<size_t>(n)); });
    const double took = cpuSeconds() - start;
    vterm_free(vt);
    return took;
}

// CPU seconds of this thread for Terminal.write on the stream, with a scrollback of 10,000 lines.
double terminalSeconds(int columns, int rows)
{
    Terminal terminal(columns, rows, 10000);
    const double start = cpuSeconds();
    feedInChunks(stream(), [&](const char* p, qsizetype n) { terminal.write(QByteArrayView(p, n)); });
    const double took = cpuSeconds() - start;
    benchmark::DoNotOptimize(terminal.cursor());
    return took;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Terminal.write beside bare libvterm's state layer (its callbacks doing nothing: the ceiling for
// anything built on it) on the same 50 MB stream, the two taking turns run by run, each timed in
// this thread's CPU so that other work on the machine does not count. speed_vs_state_layer is the
// state layer's median time over ours: 1.0 would cost nothing over libvterm.
void BM_TerminalWrite(benchmark::State& state)
{
    const int columns = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const int rounds = static_cast<int>(state.range(2));
    const double mb = static_cast<double>(stream().size()) / 1e6;
    std::vector<double> ours;
    std::vector<double> bare;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                ours.push_back(terminalSeconds(columns, rows));
                bare.push_back(stateLayerSeconds(columns, rows));
            } else {
                bare.push_back(stateLayerSeconds(columns, rows));
                ours.push_back(terminalSeconds(columns, rows));
            }
        }
    }
    const double oursMedian = medianOf(ours);
    const double bareMedian = medianOf(bare);
    state.counters["ours_MBps_median"] = mb / oursMedian;
    state.counters["ours_MBps_best"] = mb / *std::min_element(ours.begin(), ours.end());
    state.counters["state_layer_MBps_median"] = mb / bareMedian;
    state.counters["state_layer_MBps_best"] = mb / *std::min_element(bare.begin(), bare.end());
    state.counters["speed_vs_state_layer"] = bareMedian / oursMedian;
    std::printf(
        "RESULT terminal-write-%dx%d: runs %zu | Terminal.write median %.0f ms, min %.0f ms (%.1f MB/s) "
        "| libvterm state layer median %.0f ms, min %.0f ms (%.1f MB/s) | ratio of medians "
        "(state layer / ours) %.2f | thread CPU time\n",
        columns, rows, ours.size(), oursMedian * 1e3, *std::min_element(ours.begin(), ours.end()) * 1e3,
        mb / oursMedian, bareMedian * 1e3, *std::min_element(bare.begin(), bare.end()) * 1e3, mb / bareMedian,
        bareMedian / oursMedian);
    std::fflush(stdout);
}
BENCHMARK(BM_TerminalWrite)
    ->Args({80, 24, 6})
    ->Args({200, 50, 6})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_LibvtermStateLayer(benchmark::State& state)
{
    const QByteArray& data = stream();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            stateLayerSeconds(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_LibvtermStateLayer)
    ->Args({80, 24})
    ->Args({200, 50})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// libvterm's parser alone, below the state layer: the raw rate at which the bytes are split.
void BM_LibvtermParser(benchmark::State& state)
{
    static const VTermParserCallbacks callbacks = {
        // The parser offers the rest of the buffer; text runs up to the next control character.
        [](const char* bytes, size_t len, void*) {
            size_t n = 0;
            while (n < len && static_cast<unsigned char>(bytes[n]) >= 0x20 && bytes[n] != 0x7F)
                ++n;
            return static_cast<int>(n);
        },
        [](unsigned char, void*) { return 1; },
        [](const char*, size_t, void*) { return 1; },
        [](const char*, const long[], int, const char*, char, void*) { return 1; },
        [](const char*, size_t, void*) { return 1; },
        [](const char*, size_t, void*) { return 1; },
        nullptr,
    };
    const QByteArray& data = stream();
    for (auto _ : state) {
        VTerm* vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        vterm_parser_set_callbacks(vt, &callbacks, nullptr);
        feedInChunks(data,
                     [&](const char* p, qsizetype n) { vterm_input_write(vt, p, static_cast<size_t>(n)); });
        vterm_free(vt);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_LibvtermParser)->Unit(benchmark::kMillisecond)->Iterations(3);

// Nine full terminals, as in a split group of nine panes, each with 10,000 scrollback lines of
// coloured text filling every column.
void BM_NineTerminalsScrollbackMemory(benchmark::State& state)
{
    const int columns = static_cast<int>(state.range(0));
    constexpr int Terminals = 9;
    constexpr int Lines = 10000;
    QByteArray fill;
    for (std::uint32_t seed = 0; fill.count('\n') < Lines + 100; ++seed)
        fill += velkor::test::colouredLines(1 << 20, columns, seed);
    double totalBytes = 0;
    double ringBytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const std::size_t before = mallinfo2().uordblks;
        std::vector<std::unique_ptr<Terminal>> terminals;
        for (int i = 0; i < Terminals; ++i) {
            terminals.push_back(std::make_unique<Terminal>(columns, 24, Lines));
            feedInChunks(fill,
                         [&](const char* p, qsizetype n) { terminals.back()->write(QByteArrayView(p, n)); });
        }
        totalBytes = static_cast<double>(mallinfo2().uordblks - before);
        ringBytes = 0;
        for (const auto& t : terminals) {
            if (t->scrollbackLines() != Lines)
                state.SkipWithError("scrollback not full");
            ringBytes += static_cast<double>(t->memoryUsage());
        }
    }
    state.counters["total_MB"] = totalBytes / 1e6;
    state.counters["accounted_MB"] = ringBytes / 1e6;
    state.counters["bytes_per_line"] = totalBytes / (Terminals * Lines);
}
BENCHMARK(BM_NineTerminalsScrollbackMemory)->Arg(80)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace velkor::bench
