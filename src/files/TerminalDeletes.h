#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <qcorotask.h>

#include "files/RemoteEntry.h"

namespace velkor {

class TransferContext;

// Deletes of the SSH side panel: command lines typed into the session's terminal, confirmed by
// the server's listing, since the terminal tells nothing back.
class TerminalDeletes
{
public:
    // Lines per typed command, and the pause after each line of a bulk delete.
    static constexpr qsizetype chunkEntries = 20;
    static constexpr int lineGapMs = 100;

    explicit TerminalDeletes(TransferContext& context) : m_ctx(context) {}

    // Types the delete lines of these entries into the terminal beside the panel (waiting `gapMs`
    // after each) and gives the paths the server's listing no longer holds.
    QCoro::Task<QSet<QString>> typeDeletes(QList<RemoteEntry> entries, int gapMs);
    QCoro::Task<void> deleteInTerminal(RemoteEntry entry);

private:
    TransferContext& m_ctx;
};

} // namespace velkor
