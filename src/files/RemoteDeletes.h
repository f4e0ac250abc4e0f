#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/RemoteEntry.h"
#include "files/TerminalDeletes.h"

namespace velkor {

class OneShot;
class TransferContext;
struct TransferEvent;

// Deletes of one or several remote entries, confirmed by the user first: over FTP one request per
// entry, beside an SSH terminal typed into it. An entry counts as deleted only when the server
// confirmed it.
class RemoteDeletes
{
public:
    explicit RemoteDeletes(TransferContext& context) : m_ctx(context), m_terminal(context) {}

    QCoro::Task<void> deleteRemoteEntry(RemoteEntry entry);
    QCoro::Task<void> deleteRemoteEntries(QList<RemoteEntry> entries);

private:
    // `cancel`, when given, stops the wait as soon as it fires (the server may still finish);
    // `progress` hears every report of the stream.
    QCoro::Task<Result<void>> ftpDeleteOne(RemoteEntry entry, std::shared_ptr<OneShot> cancel = {},
                                           std::function<void(const TransferEvent&)> progress = {});

    TransferContext& m_ctx;
    TerminalDeletes m_terminal;
};

} // namespace velkor
