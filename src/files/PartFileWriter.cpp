#include "files/PartFileWriter.h"

#include <atomic>
#include <deque>
#include <mutex>

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

namespace velkor {

struct PartFileWriter::Shared
{
    std::unique_ptr<QFile> file;
    std::mutex mutex;
    std::deque<QByteArray> queue; // under mutex
    bool draining = false;        // under mutex
    std::atomic<bool> failed{false};

    // Runs on a pool thread until the queue is empty.
    void drain()
    {
        for (;;) {
            QByteArray chunk;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) {
                    draining = false;
                    return;
                }
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            if (!failed.load(std::memory_order_relaxed) && file->write(chunk) != chunk.size())
                failed.store(true);
        }
    }
};

PartFileWriter::PartFileWriter(std::unique_ptr<QFile> file) : m_shared(std::make_shared<Shared>())
{
    m_shared->file = std::move(file);
}

// A writer dropped without finish() leaves its last writes to the pool thread, which holds the
// shared part and closes the file when done.
PartFileWriter::~PartFileWriter() = default;

void PartFileWriter::append(QByteArray chunk)
{
    bool start = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(std::move(chunk));
        if (!m_shared->draining) {
            m_shared->draining = true;
            start = true;
        }
    }
    if (start)
        startDrain();
}

void PartFileWriter::startDrain()
{
    std::shared_ptr<Shared> shared = m_shared;
    m_drain = QtConcurrent::run([shared] { shared->drain(); });
}

bool PartFileWriter::failed() const
{
    return m_shared->failed.load();
}

QCoro::Task<bool> PartFileWriter::finish()
{
    std::shared_ptr<Shared> shared = m_shared;
    // Only this thread starts drains, so the last one started is the one still running.
    QFuture<void> drain = m_drain;
    co_await drain;
    QFuture<bool> closing = QtConcurrent::run([shared] {
        const bool flushed = shared->file->flush();
        shared->file->close();
        return flushed && !shared->failed.load();
    });
    co_return co_await closing;
}

QCoro::Task<QString> PartFileWriter::writeWhole(QString path, QByteArray bytes)
{
    QFuture<QString> writing = QtConcurrent::run([path, bytes] {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return f.errorString();
        return writeAll(f, bytes);
    });
    co_return co_await writing;
}

QString PartFileWriter::writeAll(QFile& file, const QByteArray& bytes)
{
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = file.errorString();
        file.close();
        return why.isEmpty() ? QStringLiteral("Write failed") : why;
    }
    file.close();
    return QString();
}

} // namespace velkor
