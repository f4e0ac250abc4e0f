#pragma once

#include <optional>

#include <QList>
#include <QString>

namespace velkor {

// One upload of several files, or one download (of one file or of a selection), as the transfers
// panel shows it: a single row with its count and progress above the rows of single files.
struct TransferBatch
{
    quint64 id = 0;
    bool download = false;
    // The one file's name (a single download), else empty.
    QString single;
    QString folder; // where the files go
    qsizetype files = 0;
    qsizetype succeeded = 0;
    qsizetype failed = 0;
    bool ended = false;
    QString firstError;
    QString savedTo; // a single download's path

    bool operator==(const TransferBatch&) const = default;
};

// Its tab: 0 while it runs, 1 when every file went, 2 when one failed or it stopped early.
int transferBatchTab(const TransferBatch& batch);
// "Uploading 10000 files to /srv", "Uploaded 9990 of 10000 files to /srv", "Downloading a.txt"...
QString transferBatchTitle(const TransferBatch& batch);
// "4120 of 10000 done, 3 failed", "Completed", "3 failed: Permission denied"...
QString transferBatchStatus(const TransferBatch& batch);
// The files ended so far, 0..1; none for a single download, whose size the row does not follow.
std::optional<double> transferBatchFraction(const TransferBatch& batch);

// The batches of one session, oldest first; finished ones beyond the newest few are let go.
class TransferBatches
{
public:
    static constexpr qsizetype keptEnded = 20;

    const QList<TransferBatch>& list() const { return m_list; }
    // A new running batch; gives its id.
    quint64 start(bool download, qsizetype files, QString folder, QString single = {});
    // The batch of id, or null when it was let go.
    TransferBatch* find(quint64 id);
    void end(quint64 id);
    void remove(quint64 id);

private:
    QList<TransferBatch> m_list;
    quint64 m_next = 0;
};

} // namespace velkor
