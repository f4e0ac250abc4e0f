#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "core/Result.h"
#include "core/model/VaultHost.h"

namespace velkor {

inline constexpr qint64 largeDownloadQuestionBytes = 52'428'800; // 50 MiB
inline constexpr qint64 resumableDownloadBytes = 536'870'912;    // 512 MiB
inline constexpr qint64 downloadChunkBytes = 262'144;

// The user's Downloads folder: "USERPROFILE", else "HOME", followed by "Downloads"; none when
// neither is set.
std::optional<QString> downloadsDirectory();

// Characters no file name may hold on the user's machines become "_"; then trimmed.
QString sanitizeDownloadFileName(const QString& name);

// The first free name in dir for name: name itself, else "stem (i).ext" for i = 1..5000 (report
// (1).pdf, archive.tar (1).gz, .bashrc (1)). `taken` says whether a candidate path is in use. None
// when the sanitized name is empty or every candidate is taken.
std::optional<QString> freeDownloadPath(const QString& dir, const QString& name,
                                        const std::function<bool(const QString&)>& taken);

// An integer from a JSON value: numbers truncated toward zero (clamped to 64 bits), texts parsed
// as decimal, anything else 0.
qint64 lenientInt(const QJsonValue& value);

// The sidecar of a resumable download: what the part file belongs to. FTP sidecars carry the
// host's FTP options too (written, never compared).
QJsonObject resumeMeta(const VaultHost& host, const QString& remotePath, qint64 sizeBytes,
                       qint64 modifiedEpochMs);
QString partPathFor(const QString& target);    // target + ".velkor.part"
QString sidecarPathFor(const QString& target); // the part's path + ".json"
// Whether a saved sidecar allows resuming against the expected one: same host, port, user,
// path, size and time; over FTP both times must also be known (above 0).
bool resumeMetaMatches(ConnectionKind kind, const std::optional<QJsonObject>& saved,
                       const QJsonObject& expected);
// A sidecar's text; none when it is not one JSON object.
std::optional<QJsonObject> parseResumeMeta(const QByteArray& text);
// The sidecar on disk; none when missing, unreadable or not a JSON object.
std::optional<QJsonObject> readResumeMeta(const QString& path);
// Writes the whole sidecar, flushed; the text of the failure otherwise.
// The sidecar's text: compact JSON with the keys in their documented order.
QByteArray resumeMetaText(const QJsonObject& meta);
Result<void> writeResumeMeta(const QJsonObject& meta, const QString& path);

qint64 fileLength(const QString& path); // -1 when missing or unreadable
void deleteFileIfExists(const QString& path);

// Moves a complete part file to its target, never replacing an existing file; the text of why not.
Result<void> finalizePartFile(const QString& part, const QString& target);

// The paths (targets and part files) of the downloads running in this process: a second download
// never writes into a file another one is writing.
class ActiveDownloadPaths
{
public:
    // False when the path is already claimed.
    static bool claim(const QString& path);
    static void release(const QString& path);
    static bool isClaimed(const QString& path);
};

} // namespace velkor
