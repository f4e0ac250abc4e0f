#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/RemoteEntry.h"
#include "native/NativeApi.h"

namespace velkor {

class OneShot;
class TransferContext;
struct TransferEvent;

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
    // `cancel`, when given, stops the wait as soon as it fires (the server may still finish);
    // `progress` hears every report of the stream.
    QCoro::Task<Result<void>> deleteOne(RemoteEntry entry, std::shared_ptr<OneShot> cancel = {},
                                        std::function<void(const TransferEvent&)> progress = {});
    QCoro::Task<Result<void>> readDeleteStream(NativeStreamPtr<wire::TransferProgressEvent> stream,
                                               std::shared_ptr<OneShot> cancel,
                                               std::function<void(const TransferEvent&)> progress);
    void logDeleted(const RemoteEntry& entry);

    TransferContext& m_ctx;
};

} // namespace velkor
