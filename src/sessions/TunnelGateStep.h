#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <qcorotask.h>

namespace velkor {

// How the App Tunnel gate ended for one attempt to open a connection.
enum class TunnelGateOutcome
{
    Gone,    // the caller went away or a newer attempt replaced this one: do nothing more
    Blocked, // the policy refused the host; the caller shows it in its own way
    Open,
};

// The step every session kind takes before it opens its connection: `check` is the policy's answer
// (true lets the host through), told in the caller's own way. `current` (when given) tells after the
// wait whether this attempt is still the caller's latest; it runs only while `caller` lives.
QCoro::Task<TunnelGateOutcome> passTunnelGate(QCoro::Task<bool> check, QPointer<QObject> caller,
                                              std::function<bool()> current = {});

} // namespace velkor
