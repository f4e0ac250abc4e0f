#pragma once

#include <nlohmann/json_fwd.hpp>

namespace velkor {

// Stored JSON keeps its keys in the order they were written.
using Json = nlohmann::ordered_json;

} // namespace velkor
