#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkor::native {

// Standard Base64 (RFC 4648 section 4). Decoding accepts missing padding; anything else
// outside the alphabet fails.
std::optional<std::string> base64Decode(std::string_view text);
std::string base64Encode(std::string_view bytes, bool padded = true);

} // namespace velkor::native
