#include "files/TransferQueue.h"

#include "files/OneShot.h"
#include "files/UploadPlan.h"

namespace velkor {

TransferQueue::TransferQueue(std::function<int()> limit, QObject* parent)
    : QObject(parent), m_limit(std::move(limit))
{}

TransferQueue::~TransferQueue()
{
    *m_alive = false;
    for (Entry& e : m_queue)
        if (e.done)
            e.done->fire();
}

int TransferQueue::limit() const
{
    return transferWidth(m_limit ? m_limit() : 1);
}

QCoro::Task<void> TransferQueue::enqueue(Job run)
{
    auto done = std::make_shared<OneShot>();
    m_queue.push_back({done, std::move(run)});
    pump();
    QCoro::Task<void> wait = done->wait();
    co_await std::move(wait);
}

void TransferQueue::post(Job run)
{
    m_queue.push_back({nullptr, std::move(run)});
    pump();
}

void TransferQueue::stop()
{
    m_stopped = true;
    while (!m_queue.empty()) {
        if (m_queue.front().done)
            m_queue.front().done->fire();
        m_queue.pop_front();
    }
}

void TransferQueue::pump()
{
    // A job that ends before it ever waits pumps again from inside this loop: the loop takes the
    // next one, so thousands of such jobs never nest their calls.
    if (m_pumping)
        return;
    m_pumping = true;
    const struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_pumping};
    while (!m_stopped && m_running < limit() && !m_queue.empty()) {
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        runJob(std::move(entry)); // runs on its own; ends by pumping again
    }
}

QCoro::Task<void> TransferQueue::runJob(Entry entry)
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        QCoro::Task<void> job = entry.run();
        co_await std::move(job);
    } catch (...) {
        // The job reports its own failures; the queue only keeps its count right.
    }
    if (entry.done)
        entry.done->fire();
    if (!*alive)
        co_return;
    --m_running;
    pump();
}

} // namespace velkor
