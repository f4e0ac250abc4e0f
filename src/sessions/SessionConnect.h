#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include "core/model/VaultHost.h"

namespace velkor {

class WorkspaceState;

// The connect step every session kind takes: the attempt replaces every older one of the session,
// passes the App Tunnel gate, stops when it is out of date or its session closed meanwhile, stops
// the old streams and only then makes the kind's open call. A driver holds one for its session, the
// file browser one for its listings.
class SessionConnect
{
public:
    // The session the step connects; `owner` holds this step, and once it is gone nothing of it
    // is touched.
    struct Site
    {
        WorkspaceState& workspace;
        VaultHost host;
        QString sessionId;
        QPointer<QObject> owner;
        // Stops the session's streams before the open; may be empty for a kind without any.
        std::function<void()> cancelStreams = {};
    };
    // What the kind does in one attempt.
    struct Attempt
    {
        // The kind's open call, given the attempt's generation.
        std::function<QCoro::Task<void>(quint64)> open;
        // The session can still be connected; when empty, while the workspace lists it.
        std::function<bool()> stillOpen = {};
        // Runs before the gate, for a kind that shows the attempt at once; may be empty.
        std::function<void()> starting = {};
        // The policy refused the host; when empty the session's status becomes an error.
        std::function<void()> blocked = {};
        // The App Tunnel check, true when the host may be reached; when empty, the session's
        // (a line in its terminal and the blocked dialog).
        std::function<QCoro::Task<bool>()> gate = {};
    };

    // One attempt; nothing when the session cannot be connected.
    QCoro::Task<void> run(Site site, Attempt attempt);

    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    quint64 generation() const { return m_generation; }
    // Every attempt under way is out of date from now on (the session closed).
    void invalidate() { ++m_generation; }

private:
    quint64 m_generation = 0;
};

} // namespace velkor
