#pragma once

#include <optional>

#include <QString>

namespace velkor {

// The answer of the "Add to split group" dialog: exactly one of the two is set.
struct SplitGroupChoice
{
    std::optional<QString> sessionId; // an open session to move into the group
    std::optional<QString> hostId;    // a vault host to open in the group

    bool operator==(const SplitGroupChoice&) const = default;
};

} // namespace velkor
