#pragma once

#include <memory>

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <qcorotask.h>

class QFile;

namespace velkor {

// Writes the chunks of one download into its open part file on a pool thread, in the order they
// came, so that the UI thread never waits for the disk. Chunks are shared, not copied.
class PartFileWriter
{
public:
    // `file` is open for writing at the place the first chunk goes.
    explicit PartFileWriter(std::unique_ptr<QFile> file);
    ~PartFileWriter();
    PartFileWriter(const PartFileWriter&) = delete;
    PartFileWriter& operator=(const PartFileWriter&) = delete;

    void append(QByteArray chunk);
    // A write failed; later chunks are dropped.
    bool failed() const;
    // Waits until everything appended is written, then flushes and closes the file; true when
    // every chunk was written.
    QCoro::Task<bool> finish();

    // One whole file written off the UI thread; empty on success, else why not.
    static QCoro::Task<QString> writeWhole(QString path, QByteArray bytes);
    // Writes and flushes all of bytes into an open file, here; empty on success, else why not.
    static QString writeAll(QFile& file, const QByteArray& bytes);

private:
    struct Shared;
    void startDrain();

    std::shared_ptr<Shared> m_shared;
    QFuture<void> m_drain;
};

} // namespace velkor
