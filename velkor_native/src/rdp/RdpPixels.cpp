#include "rdp/RdpPixels.h"

#include <cstring>

namespace velkor::native {

void copyOpaque(const std::uint8_t* src, std::uint8_t* dst, std::size_t n)
{
    using Pixels = uint32_t __attribute__((vector_size(32)));
    constexpr size_t step = sizeof(Pixels) / 4;
    constexpr Pixels alpha = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                              0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    size_t i = 0;
    for (; i + step <= n; i += step) {
        Pixels v;
        std::memcpy(&v, src + i * 4, sizeof v);
        v |= alpha;
        std::memcpy(dst + i * 4, &v, sizeof v);
    }
    for (; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, src + i * 4, 4);
        v |= 0xFF000000u;
        std::memcpy(dst + i * 4, &v, 4);
    }
}

} // namespace velkor::native
