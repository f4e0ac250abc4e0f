#pragma once

#include <string>
#include <string_view>

namespace velkor::native {

// The text with every malformed UTF-8 sequence replaced by U+FFFD: the app decodes strictly.
std::string toValidUtf8(std::string_view bytes);

} // namespace velkor::native
