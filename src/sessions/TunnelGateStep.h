#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include "core/model/VaultHost.h"

namespace velkor {

class WorkspaceState;

// How the App Tunnel gate ended for one attempt to open a connection.
enum class TunnelGateOutcome
{
    Gone,    // the caller went away or a newer attempt replaced this one: do nothing more
    Blocked, // the policy refused the host; the caller shows it in its own way
    Open,
};

// The step every session kind takes before it opens its connection. `current` (when given) tells
// after the wait whether this attempt is still the caller's latest; it runs only while `caller` lives.
QCoro::Task<TunnelGateOutcome> passTunnelGate(WorkspaceState& workspace, VaultHost host, QString sessionId,
                                              QPointer<QObject> caller, std::function<bool()> current = {});

} // namespace velkor
