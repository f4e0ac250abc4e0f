/*
 * Flattens a remote folder tree into a deletion list by walking it depth first through the
 * caller's list function. It only lists; nothing is deleted here.
 */
#include "fileops/RemovalOrder.h"

#include "common/Utf8.h"
#include "fileops/RemotePaths.h"

namespace velkor::native {

Outcome<void> collectForRemoval(const std::string& dir, const ListForRemoval& list,
                                std::vector<RemoteEntry>& out, int depth)
{
    if (depth > 256)
        return fail(toValidUtf8("Deleting " + dir + " failed: the folders nest too deep"));
    Outcome<std::vector<RemoteEntry>> entries = list(dir);
    if (!entries)
        return entries.failure();
    for (RemoteEntry& e : entries.value()) {
        if (e.isDir) {
            if (auto r = collectForRemoval(e.path, list, out, depth + 1); !r)
                return r;
        } else
            out.push_back(std::move(e));
    }
    // Added after the loop, so the folder follows its contents; a failure above returns first and
    // leaves out partly filled.
    RemoteEntry self;
    self.name = remoteBaseName(dir);
    self.path = dir;
    self.isDir = true;
    out.push_back(std::move(self));
    return {};
}

} // namespace velkor::native
