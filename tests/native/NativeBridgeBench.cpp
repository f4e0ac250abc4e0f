#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "native/NativeLib.h"
#include "native/NativeStream.h"
#include "native/NativeWire.h"
#include "native/ReplyPort.h"
#include "support/TestSupport.h"

// Round trips and streams through the real native library: the request written, handed to dispatch,
// answered from the library, posted to a port and delivered on the UI thread.

namespace velkor::test {
namespace {

NativeLib& bridge()
{
    static NativeLib* lib = [] {
        auto* l = new NativeLib;
        if (!l->init())
            std::abort();
        return l;
    }();
    return *lib;
}

// An op number the contract lacks: the library answers it inside dispatch, so this is the bridge alone.
void BM_RawRoundTrip(benchmark::State& state)
{
    const NativeWire& wire = *bridge().wire();
    for (auto _ : state) {
        QByteArray reply = await([](const NativeWire& w) -> QCoro::Task<QByteArray> {
            detail::ReplyPort port;
            w.dispatch(250, port.port(), {});
            co_return co_await port.message();
        }(wire));
        benchmark::DoNotOptimize(reply);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime();

// A small call through NativeApi: encode, dispatch, worker, reply map decoded.
void BM_SmallCallRoundTrip(benchmark::State& state)
{
    NativeApi& api = bridge().api();
    for (auto _ : state) {
        auto r = await(api.tunnelStats(QStringLiteral("bench")));
        benchmark::DoNotOptimize(r);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmallCallRoundTrip)->UseRealTime();

// Many small calls in flight at once.
void BM_PipelinedSmallCalls(benchmark::State& state)
{
    NativeApi& api = bridge().api();
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<NativeTask<contract::op::tunnelStats>> calls;
        calls.reserve(static_cast<std::size_t>(batch));
        for (int i = 0; i < batch; ++i)
            calls.push_back(api.tunnelStats(QStringLiteral("bench")));
        for (auto& c : calls)
            benchmark::DoNotOptimize(await(std::move(c)));
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * batch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipelinedSmallCalls)->Arg(1000)->UseRealTime();

// A call that does real work on the library's pool: an X25519 key pair.
void BM_SharingKeyPair(benchmark::State& state)
{
    NativeApi& api = bridge().api();
    for (auto _ : state) {
        auto r = await(api.generateSharingKeyPair());
        if (!r)
            state.SkipWithError("generateSharingKeyPair failed");
        benchmark::DoNotOptimize(r);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SharingKeyPair)->UseRealTime();

// 100,000 small byte events from a library thread to a subscription on the UI thread.
void BM_StreamOfSmallEvents(benchmark::State& state)
{
    const NativeWire& wire = *bridge().wire();
    const auto count = static_cast<int32_t>(state.range(0));
    const auto size = static_cast<int32_t>(state.range(1));
    static constexpr const contract::OpInfo& op = *contract::findOp(41);
    std::int64_t received = 0;
    for (auto _ : state) {
        NativeStream<QByteArray> stream(NativeStreamCore::open(), op, &wire::Codec<contract::Bytes>::read);
        bool ended = false;
        std::int64_t events = 0;
        stream.listen([&](const QByteArray& b) { events += b.size() == size; },
                      [&](const Error&) { ended = true; }, [&] { ended = true; });
        wire.benchStream()(stream.port(), count, size);
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (events != count)
            state.SkipWithError("events lost");
        received += events;
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamOfSmallEvents)->Args({100000, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velkor::test
