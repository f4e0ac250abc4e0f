/*
 * Copies the engines' listing entries and transfer events field by field into the record types the
 * app reads. The functions hold no state and leave their input untouched, so a sink can convert an
 * event and still use it.
 */
#pragma once

#include <vector>

#include "core/NativeTypes.h"
#include "fileops/RemoteEntry.h"
#include "fileops/TransferEvents.h"

namespace velkor::native {

// The engines' values as the records the app decodes.
inline RemoteFileInfo toRemoteFileInfo(const RemoteEntry& e)
{
    // Values go in by position, so their order here must follow the record's fields.
    return RemoteFileInfo{e.name, e.path, e.isDir, e.sizeBytes, e.modifiedEpochMs};
}

inline std::vector<RemoteFileInfo> toRemoteFileInfos(const std::vector<RemoteEntry>& entries)
{
    std::vector<RemoteFileInfo> out;
    out.reserve(entries.size());
    for (const RemoteEntry& e : entries)
        out.push_back(toRemoteFileInfo(e));
    return out;
}

// The kind code of an event's error, 0 when it has none.
inline std::uint8_t errorKindCode(const std::optional<std::string>& error, ErrorKind kind)
{
    // The event structs start with ErrorKind::Protocol even when nothing failed, so the kind
    // counts only while an error text is present.
    return error ? static_cast<std::uint8_t>(kind) : 0;
}

inline TransferProgressEvent toProgressEvent(const TransferProgress& p)
{
    return TransferProgressEvent{p.key,
                                 p.name,
                                 p.transferredBytes,
                                 p.totalBytes,
                                 p.done,
                                 p.success,
                                 p.error,
                                 errorKindCode(p.error, p.errorKind)};
}

inline DownloadChunkEvent toChunkEvent(const DownloadChunk& c)
{
    // The chunk is raw file data in a string: its length comes from size(), and NUL bytes pass
    // through like others.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.chunk.data());
    return DownloadChunkEvent{c.key,
                              c.name,
                              c.bytesReceived,
                              c.totalBytes,
                              Bytes(bytes, bytes + c.chunk.size()),
                              c.done,
                              c.success,
                              c.error,
                              errorKindCode(c.error, c.errorKind)};
}

} // namespace velkor::native
