#pragma once

#include <cstddef>
#include <cstdint>

namespace velkor::native {

// Copies n pixels and makes them opaque (the server's alpha byte carries nothing), a vector of
// pixels at a time.
void copyOpaque(const std::uint8_t* src, std::uint8_t* dst, std::size_t n);

} // namespace velkor::native
