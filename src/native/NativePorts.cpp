/*
 * Carries byte messages from arbitrary threads to receivers that run on the application's event
 * loop. post copies a message into its port's queue and schedules a drain unless one is already
 * pending; drain then hands messages over in batches. The registry mutex guards the port map and
 * each queue has a mutex of its own; where both are held, the registry's is taken first. At
 * application end the ports are closed before the library's hooks run.
 */
#include "native/NativePorts.h"

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include <QCoreApplication>
#include <QDebug>

namespace velkor {

namespace {

// Shared by the registry, a running post and a pending drain, so it outlives its removal from the
// map. The mutex guards messages, scheduled and closed.
struct PortQueue
{
    explicit PortQueue(NativePorts::Receiver r) : receiver(std::move(r)) {}

    std::mutex mutex;
    std::deque<QByteArray> messages;
    // True from the post that queues a drain until a drain finds nothing to do. At most one drain
    // is therefore pending per port, which keeps deliveries in order.
    bool scheduled = false;
    bool closed = false;
    const NativePorts::Receiver receiver; // called on the UI thread only
};

struct Registry
{
    std::shared_mutex mutex;
    std::unordered_map<qint64, std::shared_ptr<PortQueue>> ports;
    // Numbers start at 1 and are not reused, so a late post to a closed port cannot reach a newer
    // one.
    qint64 lastPort = 0;
    bool shutDown = false;

    std::mutex hooksMutex;
    std::vector<velkor_native_shutdown_fn> hooks;
    bool postRoutineAdded = false;

    std::mutex failureMutex;
    std::function<void(const QString&)> failureHandler;
};

// Never destroyed: the library may still post while the process exits.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// Messages delivered per turn of the event loop, so that a fast stream leaves room for input and
// painting.
constexpr int kBatch = 256;

void drain(const std::shared_ptr<PortQueue>& q);

void schedule(const std::shared_ptr<PortQueue>& q)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [q] { drain(q); }, Qt::QueuedConnection);
}

void reportFailure(const QString& what)
{
    Registry& reg = registry();
    std::function<void(const QString&)> handler;
    {
        std::lock_guard lock(reg.failureMutex);
        // Copied under the lock and called outside it, so a handler may itself call
        // setFailureHandler without deadlock.
        handler = reg.failureHandler;
    }
    if (handler)
        handler(what);
    else
        qWarning().noquote() << "native message dispatcher:" << what;
}

void drain(const std::shared_ptr<PortQueue>& q)
{
    for (int i = 0; i < kBatch; ++i) {
        QByteArray message;
        {
            std::lock_guard lock(q->mutex);
            if (q->closed || q->messages.empty()) {
                // Cleared under the same lock as the emptiness check: a post that comes later sees
                // false and schedules a new drain, so its message is not stranded.
                q->scheduled = false;
                return;
            }
            message = std::move(q->messages.front());
            q->messages.pop_front();
        }
        // The receiver runs without the lock, so it may close its own port and other threads can
        // keep posting. An exception is reported and the loop goes on with the next message.
        try {
            q->receiver(std::move(message));
        } catch (const std::exception& e) {
            reportFailure(QString::fromUtf8(e.what()));
        } catch (...) {
            reportFailure(QStringLiteral("unknown exception"));
        }
    }
    // The batch is used up while scheduled is still true, so posts add no second drain. With 300
    // messages waiting, this turn delivers 256 and the next one 44.
    schedule(q);
}

void runShutdownHooks()
{
    Registry& reg = registry();
    {
        // The exclusive lock waits for lookups in progress. A post that already holds its queue is
        // stopped by closed, a later one by shutDown.
        std::unique_lock lock(reg.mutex);
        reg.shutDown = true;
        for (auto& [port, q] : reg.ports) {
            std::lock_guard qlock(q->mutex);
            q->closed = true;
            q->messages.clear();
        }
        reg.ports.clear();
    }
    std::vector<velkor_native_shutdown_fn> hooks;
    {
        std::lock_guard lock(reg.hooksMutex);
        hooks = reg.hooks;
    }
    for (auto hook : hooks)
        hook(nullptr);
}

} // namespace

bool NativePorts::post(int64_t port, const uint8_t* msg, intptr_t len)
{
    // A null pointer is accepted with length 0, which queues an empty message.
    if (len < 0 || (len > 0 && !msg))
        return false;
    Registry& reg = registry();
    std::shared_ptr<PortQueue> q;
    {
        std::shared_lock lock(reg.mutex);
        if (reg.shutDown)
            return false;
        const auto it = reg.ports.find(port);
        if (it == reg.ports.end())
            return false;
        q = it->second;
    }
    bool wake = false;
    {
        std::lock_guard lock(q->mutex);
        // The port may have been closed between the lookup and this lock, so the queue's own flag
        // decides.
        if (q->closed)
            return false;
        q->messages.emplace_back(reinterpret_cast<const char*>(msg), static_cast<qsizetype>(len));
        // exchange returns the old value: the first post gets false and wakes the loop, while a
        // second one before the drain ends gets true and only queues.
        wake = !std::exchange(q->scheduled, true);
    }
    if (wake)
        schedule(q);
    return true;
}

qint64 NativePorts::open(Receiver receiver)
{
    Registry& reg = registry();
    auto q = std::make_shared<PortQueue>(std::move(receiver));
    std::unique_lock lock(reg.mutex);
    const qint64 port = ++reg.lastPort;
    // After shutdown the caller still gets a fresh number, but it is not registered and posts to
    // it answer false.
    if (!reg.shutDown)
        reg.ports.emplace(port, std::move(q));
    return port;
}

void NativePorts::close(qint64 port)
{
    Registry& reg = registry();
    std::shared_ptr<PortQueue> q;
    {
        std::unique_lock lock(reg.mutex);
        const auto it = reg.ports.find(port);
        if (it == reg.ports.end())
            return;
        q = std::move(it->second);
        reg.ports.erase(it);
    }
    // The receiver stays alive while a delivery to it may be running; only the queue goes.
    std::lock_guard lock(q->mutex);
    q->closed = true;
    q->messages.clear();
}

bool NativePorts::isOpen(qint64 port)
{
    Registry& reg = registry();
    std::shared_lock lock(reg.mutex);
    return reg.ports.count(port) != 0;
}

qsizetype NativePorts::openCount()
{
    Registry& reg = registry();
    std::shared_lock lock(reg.mutex);
    return static_cast<qsizetype>(reg.ports.size());
}

void NativePorts::setFailureHandler(std::function<void(const QString&)> handler)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.failureMutex);
    reg.failureHandler = std::move(handler);
}

void NativePorts::attachShutdownHook(velkor_native_shutdown_fn hook)
{
    if (!hook)
        return;
    Registry& reg = registry();
    std::lock_guard lock(reg.hooksMutex);
    for (auto h : reg.hooks)
        if (h == hook)
            return;
    reg.hooks.push_back(hook);
    // One routine serves the whole list, so adding it again would run each hook more than once.
    if (!reg.postRoutineAdded) {
        qAddPostRoutine(runShutdownHooks);
        reg.postRoutineAdded = true;
    }
}

} // namespace velkor
