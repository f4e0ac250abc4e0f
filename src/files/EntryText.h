#pragma once

#include <QString>

namespace velkor {

struct RemoteEntry;

// "2024-03-01 09:05" in local time; "—" for 0, negative or unrepresentable times.
QString formatModifiedTime(qint64 epochMs);
// The row's second line: "time • size" for a file, "Folder" or "time • Folder" for a folder.
QString remoteEntrySubtitle(const RemoteEntry& entry);
// The "Properties" dialog's lines, joined by line feeds.
QString remoteEntryProperties(const RemoteEntry& entry);

} // namespace velkor
