#pragma once

#include <vector>

#include "core/NativeTypes.h"
#include "fileops/RemoteEntry.h"
#include "fileops/TransferEvents.h"

namespace velkor::native {

// The engines' values as the records the app decodes.
inline RemoteFileInfo toRemoteFileInfo(const RemoteEntry& e)
{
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

inline TransferProgressEvent toProgressEvent(const TransferProgress& p)
{
    return TransferProgressEvent{p.key, p.name, p.transferredBytes, p.totalBytes, p.done, p.success, p.error};
}

inline DownloadChunkEvent toChunkEvent(const DownloadChunk& c)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.chunk.data());
    return DownloadChunkEvent{c.key,    c.name,    c.bytesReceived, c.totalBytes, Bytes(bytes, bytes + c.chunk.size()),
                              c.done, c.success, c.error};
}

} // namespace velkor::native
