#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fileops/Outcome.h"
#include "fileops/RemoteEntry.h"

namespace velkor::native {

// A folder's own entries as the server lists them (a link is one entry, never what it points at).
using ListForRemoval = std::function<Outcome<std::vector<RemoteEntry>>(const std::string& dir)>;

// What deleting the folder dir takes, in the order it goes: every file, each folder after all it
// holds, dir last. A tree nested deeper than 256 folders fails before anything is deleted.
Outcome<void> collectForRemoval(const std::string& dir, const ListForRemoval& list,
                                std::vector<RemoteEntry>& out, int depth = 0);

} // namespace velkor::native
