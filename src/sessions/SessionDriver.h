#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcorotask.h>

namespace velkor {

class Terminal;

// What one open session does for its kind of connection. The workspace holds one per session and
// asks it to start, close and stop its streams; it never asks which protocol it speaks. A driver
// lives as long as its session record; tasks it starts check after every wait that the session is
// still open.
class SessionDriver : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionDriver)

public:
    explicit SessionDriver(QObject* parent = nullptr) : QObject(parent) {}
    ~SessionDriver() override = default;

    // The session's tab exists: logs the opening and starts the connection without awaiting it.
    // `secretLocked`: the host's stored password could not be opened with the master key.
    virtual void start(bool secretLocked) = 0;
    // The user closed the pane or its group: logs it and ends the native session.
    virtual void close() = 0;
    // Stops delivery of every stream at once; later events are dropped.
    virtual void cancelStreams() = 0;

    // The terminal of the session, for kinds that have one; it lives as long as the driver.
    virtual Terminal* terminal() const { return nullptr; }
    bool hasTerminal() const { return terminal() != nullptr; }
    // Whether sessions of this kind are split into groups of panes.
    virtual bool joinsSplitGroups() const = 0;
    // Whether snippets are typed into sessions of this kind; macros record and replay there too.
    virtual bool takesSnippets() const { return false; }
    // Whether the terminal's card and the toolbar over it take the colour scheme's background.
    virtual bool cardTakesTerminalColors() const { return false; }
    // Bytes for the remote side as they are, on the path typed keys take past the terminal's own
    // input (so no macro recording takes them); nothing for kinds without remote input.
    virtual void writeInput(const QByteArray& bytes) { (void)bytes; }

    // A stream of the native session is being listened to.
    virtual bool hasOpenStream() const { return false; }
    // A question to the user about this session (such as trusting a host key) is open.
    virtual bool promptInFlight() const { return false; }
};

} // namespace velkor
