#pragma once

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "files/RemoteEntry.h"
#include "files/TerminalDeletes.h"

namespace velkor {

class TransferContext;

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
    QCoro::Task<Result<void>> ftpDeleteOne(RemoteEntry entry);

    TransferContext& m_ctx;
    TerminalDeletes m_terminal;
};

} // namespace velkor
