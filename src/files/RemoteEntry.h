#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "native/WireCodec.h"

namespace velkor {

// One entry of a remote folder as the file browser shows it. The path is its identity in
// selections; the name is the server's, unchanged (it is drawn with visibleText).
struct RemoteEntry
{
    QString name;
    QString path;
    bool isDir = false;
    qint64 sizeBytes = 0;
    qint64 modifiedEpochMs = 0;

    bool operator==(const RemoteEntry&) const = default;
};

// The entries and FTP conversation lines of one FTP listing (the last 300 lines at most).
struct FtpListingResult
{
    QList<wire::RemoteFileInfo> entries;
    QStringList logLines;
};

inline constexpr int maxConnectionLogLines = 300;

// A size the SSH panel's listing gives unsigned, clamped into the signed range.
qint64 readCount(quint64 value);

// None when the record has no name or no path.
std::optional<RemoteEntry> parseRemoteEntry(const wire::RemoteFileInfo& info);
std::optional<RemoteEntry> parseRemoteEntry(const wire::SshFileInfo& info);

// The typed reply of the FTP listing; a reply with neither entries nor lines reads as an
// unexpected shape.
FtpListingResult parseFtpListingResult(const wire::FtpListingReply& reply);
// The last 300 lines, in their order.
QStringList lastLogLines(QStringList lines);

// Every record that reads, in browser order.
QList<RemoteEntry> readRemoteEntries(const QList<wire::RemoteFileInfo>& infos);
QList<RemoteEntry> readRemoteEntries(const QList<wire::SshFileInfo>& infos);

// Folders first, then by the name lower-cased, then by the name as written (code units).
QList<RemoteEntry> sortEntries(QList<RemoteEntry> entries);
// The same order for any two names.
bool browserOrderLess(bool aDir, const QString& a, bool bDir, const QString& b);

} // namespace velkor
