/*
 * Holds one factory per connection kind; a lookup for a kind never added gets one shared tab-only
 * factory.
 */
#include "sessions/SessionKind.h"

#include "sessions/TabOnlySession.h"

namespace velkor {

void SessionKindRegistry::add(ConnectionKind kind, std::unique_ptr<SessionKind> factory)
{
    // Adding a kind twice destroys its former factory.
    m_kinds[kind] = std::move(factory);
}

const SessionKind& SessionKindRegistry::kindFor(ConnectionKind kind) const
{
    if (const auto it = m_kinds.find(kind); it != m_kinds.end())
        return *it->second;
    static const TabOnlySessionKind fallback(TabOnlySessionKind::Traits{});
    return fallback;
}

} // namespace velkor
