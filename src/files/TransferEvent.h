#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/Result.h"
#include "native/WireCodec.h"

namespace velkor {

// One progress report of an upload or FTP delete stream: the newest report of each file (key)
// replaces the older one in a session's list.
struct TransferEvent
{
    QString key;
    QString name;
    qint64 transferredBytes = 0;
    qint64 totalBytes = 0; // below 1: unknown
    bool done = false;
    bool success = false;
    std::optional<QString> error{};
    // The kind of a failed file's error, as the library sent it.
    ErrorKind errorKind = ErrorKind::Protocol;

    bool operator==(const TransferEvent&) const = default;
};

// None when the key or the name is blank.
std::optional<TransferEvent> parseTransferEvent(const wire::TransferProgressEvent& event);
// Replaces the first entry of the same key (exact text), else appends.
void upsertTransfer(QList<TransferEvent>& list, const TransferEvent& event);

// The fraction done, 0..1; none when the total is unknown.
std::optional<double> transferFraction(const TransferEvent& event);
// "33%" (halves round up); empty when the total is unknown.
QString transferPercentText(const TransferEvent& event);
// "Uploading…", "Completed", "Failed" or "Failed: <error>".
QString transferStatusText(const TransferEvent& event);

// The three lists of the transfers panel, each sorted by key in descending text order.
struct TransferGroups
{
    QList<TransferEvent> running;
    QList<TransferEvent> completed;
    QList<TransferEvent> failed;
};
TransferGroups groupTransfers(const QList<TransferEvent>& list);

} // namespace velkor
