/*
 * Connects the app's tunnel operations to AppTunnel and runs one thread for each statistics
 * stream. A stream samples about once a second until its receiver stops taking events, its tunnel
 * is no longer the current one, or the app quits. The threads are kept in one process-wide list
 * under a mutex, and that mutex also guards the stopping flag their waits look at.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/OpTable.h"
#include "net/TunnelRequirement.h"
#include "tunnel/AppTunnel.h"

namespace velkor::native {
namespace {

using namespace std::chrono_literals;

constexpr auto kSampleEvery = 1s;

// The statistics streams' threads, stopped and joined when the app quits.
struct StreamThreads
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // done is set as the thread's last step, so a join after seeing it true returns almost at
    // once.
    struct Running
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Running> threads;
};

StreamThreads& streams()
{
    static StreamThreads s;
    return s;
}

void runStatsStream(const std::string& id, Stream<op::tunnelStatsStream> out)
{
    StreamThreads& s = streams();
    for (;;) {
        // The first sample goes out at once: the service waits at most 1.5 s for it.
        const TextMap sample = wg::AppTunnel::stats(id);
        if (!out.event(sample))
            break;
        // Checked after sending, so the sample that reports a dead tunnel still goes out: stats
        // clears the current tunnel when it finds it dead, and the stream ends here.
        if (!wg::AppTunnel::isCurrent(id))
            break;
        std::unique_lock lock(s.mutex);
        // The lock is held only around the wait, not while sampling. The predicate also sees a
        // stop that was signalled before the wait began, which a bare wait would miss.
        if (s.wake.wait_for(lock, kSampleEvery, [&] { return s.stopping; }))
            break;
    }
    out.end();
}

} // namespace

void registerTunnelOps(OpTable& table)
{
    table.on<op::tunnelValidate>([](op::tunnelValidate::Args args, Reply<op::tunnelValidate> reply) {
        reply.ok(wg::AppTunnel::validate(args.configText));
    });
    table.on<op::tunnelConnect>([](op::tunnelConnect::Args args, Reply<op::tunnelConnect> reply) {
        reply.ok(wg::AppTunnel::connect(args.tunnelId, args.tunnelName, args.configText));
    });
    table.on<op::tunnelDisconnect>([](op::tunnelDisconnect::Args args, Reply<op::tunnelDisconnect> reply) {
        reply.ok(wg::AppTunnel::disconnect(args.tunnelId));
    });
    table.on<op::tunnelStats>([](op::tunnelStats::Args args, Reply<op::tunnelStats> reply) {
        reply.ok(wg::AppTunnel::stats(args.tunnelId));
    });
    table.on<op::tunnelStatsStream>(
        [](op::tunnelStatsStream::Args args, Reply<op::tunnelStatsStream> reply,
           Stream<op::tunnelStatsStream> out) {
            StreamThreads& s = streams();
            // Held until the new thread is in the list. Shutdown therefore either sees the thread
            // and joins it, or has set stopping first and no thread is started.
            std::lock_guard lock(s.mutex);
            if (s.stopping) {
                reply.error("The app is closing.");
                return;
            }
            // Streams that ended are joined here, so that reconnecting all day keeps no threads.
            for (auto it = s.threads.begin(); it != s.threads.end();) {
                if (*it->done) {
                    // Must come before the erase: destroying a std::thread that is still joinable
                    // terminates the process.
                    it->thread.join();
                    it = s.threads.erase(it);
                } else {
                    ++it;
                }
            }
            // Sent before the thread starts, so the reply comes ahead of the first sample.
            reply.ok();
            auto done = std::make_shared<std::atomic<bool>>(false);
            s.threads.push_back(
                {std::thread([id = std::move(args.tunnelId), out = std::move(out), done]() mutable {
                     runStatsStream(id, std::move(out));
                     *done = true;
                 }),
                 done});
        },
        {.runOn = RunOn::Caller});
    // On the caller's thread, so that the policy holds before the operation the app admits next.
    table.on<op::tunnelRouting>(
        [](op::tunnelRouting::Args args, Reply<op::tunnelRouting> reply) {
            TunnelRequirement::setPolicy(routeModeNamed(args.defaultMode), args.killSwitch);
            // An empty host changes only the default mode and the kill switch.
            if (!args.host.empty())
                TunnelRequirement::setHostMode(args.host, routeModeNamed(args.hostMode));
            reply.ok();
        },
        {.runOn = RunOn::Caller});
    table.onShutdown([] {
        StreamThreads& s = streams();
        std::vector<StreamThreads::Running> threads;
        {
            std::lock_guard lock(s.mutex);
            s.stopping = true;
            // The list is taken out under the lock but joined without it, since a waiting stream
            // needs the same mutex to wake up and would otherwise never finish.
            threads.swap(s.threads);
        }
        s.wake.notify_all();
        for (auto& t : threads)
            t.thread.join();
        // Comes last, when no stream can ask for statistics any more.
        wg::AppTunnel::shutdown();
    });
}

} // namespace velkor::native
