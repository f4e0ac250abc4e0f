/*
 * Ties the SSH and Telnet connection kinds to the drivers that run them. One template serves both,
 * and the registry receives one object per kind, from which a driver is made for a given session.
 */
#include "sessions/terminal/TerminalSessionKinds.h"

#include "sessions/SessionKind.h"
#include "sessions/terminal/SshSessionDriver.h"
#include "sessions/terminal/TelnetSessionDriver.h"

namespace velkor {

namespace {

// A Driver must be constructible from workspace, environment, session id and host, in that order.
template<typename Driver> class TerminalSessionKind final : public SessionKind
{
public:
    std::unique_ptr<SessionDriver> makeDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment,
                                              const QString& sessionId, const VaultHost& host) const override
    {
        // The driver takes its own copies of the id and the host.
        return std::make_unique<Driver>(workspace, environment, sessionId, host);
    }
};

} // namespace

std::unique_ptr<SessionKind> makeSshSessionKind()
{
    return std::make_unique<TerminalSessionKind<SshSessionDriver>>();
}

void addTerminalSessionKinds(SessionKindRegistry& registry)
{
    registry.add(ConnectionKind::Ssh, makeSshSessionKind());
    registry.add(ConnectionKind::Telnet, std::make_unique<TerminalSessionKind<TelnetSessionDriver>>());
}

} // namespace velkor
