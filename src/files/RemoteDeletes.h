#pragma once

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/RemoteEntry.h"
#include "native/NativeApi.h"

namespace velkor {

class TransferContext;

// Deletes of one or several remote entries, confirmed by the user first: one request per entry,
// over FTP or, beside an SSH terminal, over the session's SFTP channel (never typed into the
// terminal, whose input may be read by anything). An entry counts as deleted only when the server
// confirmed it.
class RemoteDeletes
{
public:
    // Entries a bulk delete beside a terminal takes in one step, as its progress says.
    static constexpr qsizetype chunkEntries = 20;

    explicit RemoteDeletes(TransferContext& context) : m_ctx(context) {}

    QCoro::Task<void> deleteRemoteEntry(RemoteEntry entry);
    QCoro::Task<void> deleteRemoteEntries(QList<RemoteEntry> entries);

private:
    QCoro::Task<Result<void>> deleteOne(RemoteEntry entry);
    QCoro::Task<Result<void>> readDeleteStream(NativeStreamPtr<wire::TransferProgressEvent> stream);
    void logDeleted(const RemoteEntry& entry);

    TransferContext& m_ctx;
};

} // namespace velkor
