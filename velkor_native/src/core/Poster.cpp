/*
 * Hands messages to a replaceable callback; posts share the lock, while set and disable wait for
 * running ones.
 */
#include "core/Poster.h"

#include <mutex>

namespace velkor::native {

void Poster::set(Fn fn)
{
    std::unique_lock lock(m_mutex);
    // Once disabled, a late set is ignored.
    if (!m_disabled)
        m_fn = std::move(fn);
}

bool Poster::post(std::int64_t port, std::span<const std::uint8_t> msg) const
{
    std::shared_lock lock(m_mutex);
    if (!m_fn)
        return false;
    return m_fn(port, msg.data(), msg.size());
}

void Poster::disable()
{
    std::unique_lock lock(m_mutex);
    m_disabled = true;
    m_fn = nullptr;
}

} // namespace velkor::native
