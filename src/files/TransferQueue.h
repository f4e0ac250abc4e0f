#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <QObject>
#include <qcorotask.h>

namespace velkor {

class OneShot;

// First in, first out: starts at most `limit()` jobs at once (read afresh at each start, clamped
// to 1..32), the next one as soon as a running one ends, whether it succeeded or failed.
class TransferQueue final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferQueue)

public:
    using Job = std::function<QCoro::Task<void>()>;

    explicit TransferQueue(std::function<int()> limit, QObject* parent = nullptr);
    ~TransferQueue() override;

    // Completes when the job has ended (never with an error).
    QCoro::Task<void> enqueue(Job run);
    // The same turn in the queue for a job whose end nobody awaits: the files of a batch, which
    // count their own ends, cost no waiter each.
    void post(Job run);
    int runningJobs() const { return m_running; }
    int queuedJobs() const { return static_cast<int>(m_queue.size()); }
    int limit() const;
    // Jobs still queued never start; running ones finish on their own.
    void stop();

private:
    struct Entry
    {
        std::shared_ptr<OneShot> done; // none for a posted job
        Job run;
    };
    void pump();
    QCoro::Task<void> runJob(Entry entry);

    std::function<int()> m_limit;
    std::deque<Entry> m_queue;
    int m_running = 0;
    bool m_stopped = false;
    bool m_pumping = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velkor
