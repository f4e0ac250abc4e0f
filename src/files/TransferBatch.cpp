/*
 * Keeps a session's list of many-file transfers and words each one for display: its tab, title,
 * status line and fraction done. start() appends a running batch and gives its id; find() hands
 * back the stored batch so its counters can be changed in place; end() marks it ended and trims
 * the list. The text functions only read the batch passed in, and branch on `single` and `ended`
 * before they look at the counters.
 */
#include "files/TransferBatch.h"

#include <algorithm>

namespace velkor {

namespace {

QString count(qsizetype n)
{
    return QString::number(n);
}

} // namespace

int transferBatchTab(const TransferBatch& batch)
{
    if (!batch.ended)
        return 0;
    // An early stop counts as not completed even without a failure: 9 of 10 succeeded and 0 failed
    // gives 2.
    return batch.failed == 0 && batch.succeeded >= batch.files ? 1 : 2;
}

QString transferBatchTitle(const TransferBatch& batch)
{
    if (!batch.single.isEmpty())
        return (batch.ended ? QString() : QStringLiteral("Downloading ")) + batch.single;
    const QString to = batch.folder.isEmpty() ? QString() : QStringLiteral(" to ") + batch.folder;
    if (!batch.ended)
        return (batch.download ? QStringLiteral("Downloading ") : QStringLiteral("Uploading ")) +
               count(batch.files) + QStringLiteral(" files") + to;
    const QString verb = batch.download ? QStringLiteral("Downloaded ") : QStringLiteral("Uploaded ");
    if (batch.succeeded >= batch.files)
        return verb + count(batch.files) + QStringLiteral(" files") + to;
    return verb + count(batch.succeeded) + QStringLiteral(" of ") + count(batch.files) +
           QStringLiteral(" files") + to;
}

QString transferBatchStatus(const TransferBatch& batch)
{
    const QString why = batch.firstError.isEmpty() ? QString() : QStringLiteral(": ") + batch.firstError;
    if (!batch.single.isEmpty()) {
        if (!batch.ended)
            return QStringLiteral("Downloading…");
        // For one file the outcome is told by the counter first, then by the error text: no
        // success and no error means it was stopped.
        if (batch.succeeded > 0)
            return QStringLiteral("Saved to: ") + batch.savedTo;
        return batch.firstError.isEmpty() ? QStringLiteral("Stopped") : QStringLiteral("Failed") + why;
    }
    if (!batch.ended) {
        QString text = count(batch.succeeded + batch.failed) + QStringLiteral(" of ") + count(batch.files) +
                       QStringLiteral(" done");
        if (batch.failed > 0)
            text += QStringLiteral(", ") + count(batch.failed) + QStringLiteral(" failed");
        return text;
    }
    if (transferBatchTab(batch) == 1)
        return QStringLiteral("Completed");
    // With 10 files, 6 succeeded and 1 failed, 3 were never tried: "1 failed: <error>; stopped
    // before 3 files".
    const qsizetype notTried = batch.files - batch.succeeded - batch.failed;
    QString text;
    if (batch.failed > 0)
        text = count(batch.failed) + QStringLiteral(" failed") + why;
    if (notTried > 0)
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("stopped before ") +
                count(notTried) + (notTried == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    return text;
}

std::optional<double> transferBatchFraction(const TransferBatch& batch)
{
    // The check on `files` also keeps the division below from dividing by zero.
    if (!batch.single.isEmpty() || batch.files < 1)
        return std::nullopt;
    return std::clamp(static_cast<double>(batch.succeeded + batch.failed) / static_cast<double>(batch.files),
                      0.0, 1.0);
}

quint64 TransferBatches::start(bool download, qsizetype files, QString folder, QString single)
{
    TransferBatch b;
    // Counting up before use makes the first id 1, and an id is not given again after its batch is
    // removed.
    b.id = ++m_next;
    b.download = download;
    b.files = files;
    b.folder = std::move(folder);
    b.single = std::move(single);
    m_list.append(std::move(b));
    return m_list.last().id;
}

// The pointer leads into m_list, so adding or removing batches can invalidate it; look the id up
// again afterwards.
TransferBatch* TransferBatches::find(quint64 id)
{
    for (TransferBatch& b : m_list) {
        if (b.id == id)
            return &b;
    }
    return nullptr;
}

void TransferBatches::remove(quint64 id)
{
    m_list.removeIf([id](const TransferBatch& b) { return b.id == id; });
}

void TransferBatches::end(quint64 id)
{
    if (TransferBatch* b = find(id))
        b->ended = true;
    qsizetype ended =
        std::count_if(m_list.cbegin(), m_list.cend(), [](const TransferBatch& b) { return b.ended; });
    // Walks from the oldest and skips running batches, which are never trimmed. After a removal
    // the next batch slides into place i, so i stays. If 20 newer batches have already ended, the
    // one just ended is itself dropped, and find() then gives null.
    for (qsizetype i = 0; i < m_list.size() && ended > keptEnded;) {
        if (m_list[i].ended) {
            m_list.removeAt(i);
            --ended;
        } else {
            ++i;
        }
    }
}

} // namespace velkor
