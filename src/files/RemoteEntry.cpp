/*
 * Turns FTP and SSH listing records into RemoteEntry values and puts them in browser order. Each
 * record type has its own parse overload, and both end in makeEntry, which refuses a record
 * without name or path. readAll parses a whole listing and then sorts it. Nothing here keeps state
 * between calls.
 */
#include "files/RemoteEntry.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace velkor {

// Without the clamp a value such as 2^63 would turn negative in the cast; here it becomes 2^63 -
// 1.
qint64 readCount(quint64 value)
{
    constexpr auto largest = static_cast<quint64>(std::numeric_limits<qint64>::max());
    return value > largest ? std::numeric_limits<qint64>::max() : static_cast<qint64>(value);
}

namespace {

std::optional<RemoteEntry> makeEntry(const QString& name, const QString& path, bool isDir, qint64 size,
                                     qint64 modified)
{
    // Names and paths are taken whole, blanks included; only an empty one says nothing.
    if (name.isEmpty() || path.isEmpty())
        return std::nullopt;
    return RemoteEntry{name, path, isDir, size, modified};
}

template<typename Info> QList<RemoteEntry> readAll(const QList<Info>& infos)
{
    QList<RemoteEntry> entries;
    entries.reserve(infos.size());
    for (const Info& info : infos) {
        // The overload is picked by the type of `info`; refused records are skipped, so the result
        // can be shorter than `infos`.
        if (std::optional<RemoteEntry> entry = parseRemoteEntry(info))
            entries.append(std::move(*entry));
    }
    return sortEntries(std::move(entries));
}

} // namespace

std::optional<RemoteEntry> parseRemoteEntry(const wire::RemoteFileInfo& info)
{
    return makeEntry(info.name, info.path, info.isDir, info.sizeBytes, info.modifiedEpochMs);
}

std::optional<RemoteEntry> parseRemoteEntry(const wire::SshFileInfo& info)
{
    return makeEntry(info.name, info.path, info.isDir, readCount(info.sizeBytes), info.modifiedEpochMs);
}

QStringList lastLogLines(QStringList lines)
{
    // With 450 lines, mid(150) keeps indexes 150 to 449; 300 lines or fewer pass through whole.
    if (lines.size() > maxConnectionLogLines)
        lines = lines.mid(lines.size() - maxConnectionLogLines);
    return lines;
}

FtpListingResult parseFtpListingResult(const wire::FtpListingReply& reply)
{
    // No entries but some log lines passes as an empty folder; only a reply lacking both gets the
    // substitute line.
    if (reply.entries.isEmpty() && reply.logLines.isEmpty())
        return {{}, {QStringLiteral("(no FTP logs; unexpected response shape)")}};
    return {reply.entries, lastLogLines(reply.logLines)};
}

QList<RemoteEntry> readRemoteEntries(const QList<wire::RemoteFileInfo>& infos)
{
    return readAll(infos);
}
QList<RemoteEntry> readRemoteEntries(const QList<wire::SshFileInfo>& infos)
{
    return readAll(infos);
}

// Must stay in step with the comparator in sortEntries. A folder "b" precedes a file "a"; "Readme"
// precedes "readme", as they tie lower-cased and 'R' is the smaller code unit.
bool browserOrderLess(bool aDir, const QString& a, bool bDir, const QString& b)
{
    if (aDir != bDir)
        return aDir;
    const QString la = a.toLower();
    const QString lb = b.toLower();
    if (la != lb)
        return la < lb; // UTF-16 code units
    return a < b;
}

QList<RemoteEntry> sortEntries(QList<RemoteEntry> entries)
{
    // Lower-cased once per entry, not once per comparison: a folder may hold many thousands.
    struct Keyed
    {
        QString lower;
        qsizetype index;
    };
    std::vector<Keyed> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.push_back({entries[i].name.toLower(), i});
    std::sort(keys.begin(), keys.end(), [&](const Keyed& x, const Keyed& y) {
        const RemoteEntry& a = entries[x.index];
        const RemoteEntry& b = entries[y.index];
        if (a.isDir != b.isDir)
            return a.isDir;
        if (x.lower != y.lower)
            return x.lower < y.lower;
        if (a.name != b.name)
            return a.name < b.name;
        // std::sort is not stable; the index makes entries equal in kind and name keep their
        // incoming order.
        return x.index < y.index;
    });
    QList<RemoteEntry> sorted;
    sorted.reserve(entries.size());
    // Entries are moved only after the sort, because the comparator reads them by index.
    for (const Keyed& k : keys)
        sorted.append(std::move(entries[k.index]));
    return sorted;
}

} // namespace velkor
