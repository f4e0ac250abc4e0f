#pragma once

#include <optional>

#include <QString>

namespace velkor {

// How far a vault list has loaded. Until it has loaded nothing may be saved under its key: the
// list in memory is then empty or stale, and saving it would wipe what is stored.
struct VaultListState
{
    bool loading = false;
    bool loaded = false;
    // Why the last load failed; the page shows it.
    std::optional<QString> error;

    bool operator==(const VaultListState&) const = default;
};

} // namespace velkor
