/*
 * Turns an entry's fields into display text for a list row and for the properties view. Both go
 * through formatModifiedTime, so an unknown time looks the same in each.
 */
#include "files/EntryText.h"

#include <QDateTime>
#include <QStringList>

#include "files/RemoteEntry.h"
#include "widgets/FormatBytes.h"

namespace velkor {

namespace {
// Shown for a missing value and also compared against in remoteEntrySubtitle, so both uses must
// keep sharing this one constant.
const QString dash = QStringLiteral("\u2014");
const QString dot = QStringLiteral(" \u2022 ");
} // namespace

QString formatModifiedTime(qint64 epochMs)
{
    constexpr qint64 limit = 8'640'000'000'000'000;
    // A time of exactly the limit passes this test; one millisecond more gives the dash.
    if (epochMs <= 0 || epochMs > limit)
        return dash;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime();
    if (!time.isValid())
        return dash;
    const QDate d = time.date();
    const QTime t = time.time();
    // Month, day, hour and minute are padded to two digits, so 9:05 on 1 March reads "03-01 09:05"
    // and rows line up.
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

QString remoteEntrySubtitle(const RemoteEntry& entry)
{
    const QString time = formatModifiedTime(entry.modifiedEpochMs);
    // A folder drops an unknown time altogether, while a file keeps the dash in front of its size.
    if (entry.isDir)
        return time == dash ? QStringLiteral("Folder") : time + dot + QStringLiteral("Folder");
    return time + dot + formatBytes(entry.sizeBytes);
}

QString remoteEntryProperties(const RemoteEntry& entry)
{
    QStringList lines{
        QStringLiteral("Name: ") + entry.name,
        QStringLiteral("Path: ") + entry.path,
        QStringLiteral("Type: ") + (entry.isDir ? QStringLiteral("Folder") : QStringLiteral("File")),
        QStringLiteral("Modified: ") + formatModifiedTime(entry.modifiedEpochMs),
        QStringLiteral("Modified (epoch ms): ") + QString::number(entry.modifiedEpochMs),
    };
    if (!entry.isDir) {
        // A negative size shows as a dash here, but the line below still gives the raw number.
        lines << QStringLiteral("Size: ") + (entry.sizeBytes < 0 ? dash : formatBytes(entry.sizeBytes));
        lines << QStringLiteral("Size (bytes): ") + QString::number(entry.sizeBytes);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace velkor
