/*
 * Turns raw progress reports into events and derives from them the fraction, percentage, status
 * text and panel group of each file. A report is parsed, put into a list by key with
 * upsertTransfer(), and the list is then split by groupTransfers(). The functions keep no state of
 * their own.
 */
#include "files/TransferEvent.h"

#include <algorithm>
#include <cmath>

#include "native/NativeError.h"

namespace velkor {

std::optional<TransferEvent> parseTransferEvent(const wire::TransferProgressEvent& event)
{
    if (event.key.trimmed().isEmpty() || event.name.trimmed().isEmpty())
        return std::nullopt;
    // Filled by position, so the order here must follow the order of the fields in TransferEvent.
    return TransferEvent{
        event.key,     event.name,  event.transferredBytes,          event.totalBytes, event.done,
        event.success, event.error, nativeErrorKind(event.errorKind)};
}

void upsertTransfer(QList<TransferEvent>& list, const TransferEvent& event)
{
    for (TransferEvent& existing : list) {
        if (existing.key == event.key) {
            existing = event;
            return;
        }
    }
    list.append(event);
}

std::optional<double> transferFraction(const TransferEvent& event)
{
    if (event.totalBytes < 1)
        return std::nullopt;
    const double f = static_cast<double>(event.transferredBytes) / static_cast<double>(event.totalBytes);
    return std::clamp(f, 0.0, 1.0);
}

QString transferPercentText(const TransferEvent& event)
{
    const std::optional<double> f = transferFraction(event);
    if (!f)
        return {};
    // Adding 0.5 before the floor rounds halves up: 1 of 8 bytes is 12.5, shown as 13%. From 99.5%
    // on it reads 100%, even while the file still runs.
    return QString::number(static_cast<int>(std::floor(*f * 100.0 + 0.5))) + QLatin1Char('%');
}

QString transferStatusText(const TransferEvent& event)
{
    if (!event.done)
        return QStringLiteral("Uploading…");
    if (event.success)
        return QStringLiteral("Completed");
    // A missing error and an empty one read the same, so no "Failed: " is left with nothing after
    // it.
    if (event.error && !event.error->isEmpty())
        return QStringLiteral("Failed: ") + *event.error;
    return QStringLiteral("Failed");
}

TransferGroups groupTransfers(const QList<TransferEvent>& list)
{
    TransferGroups groups;
    for (const TransferEvent& e : list) {
        if (!e.done)
            groups.running.append(e);
        else if (e.success)
            groups.completed.append(e);
        else
            groups.failed.append(e);
    }
    // Keys compare as text, so "9" comes before "10". TransferListModel searches its rows by this
    // same order.
    const auto byKeyDescending = [](const TransferEvent& a, const TransferEvent& b) { return a.key > b.key; };
    std::stable_sort(groups.running.begin(), groups.running.end(), byKeyDescending);
    std::stable_sort(groups.completed.begin(), groups.completed.end(), byKeyDescending);
    std::stable_sort(groups.failed.begin(), groups.failed.end(), byKeyDescending);
    return groups;
}

} // namespace velkor
