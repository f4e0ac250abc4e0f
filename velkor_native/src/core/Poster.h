#pragma once

#include <cstdint>
#include <functional>
#include <shared_mutex>

#include "core/Wire.h"

namespace velkor::native {

// Where messages go: the post function the app registered. Posting is safe from any thread; after
// disable() returns no message reaches the app any more (the app may be gone).
class Poster
{
public:
    using Fn = std::function<bool(std::int64_t port, const std::uint8_t* msg, std::size_t len)>;

    void set(Fn fn);
    // False when nobody listens on the port (the app closed it) or no app is attached.
    bool post(std::int64_t port, std::span<const std::uint8_t> msg) const;
    void disable();

private:
    mutable std::shared_mutex m_mutex;
    Fn m_fn;
    bool m_disabled = false;
};

} // namespace velkor::native
