#pragma once

#include <deque>
#include <memory>

#include <QByteArray>

namespace velkor {

// The untyped half of a stream subscription: the sink's port, the messages held until the caller
// listens, and the one sink that decodes and delivers them. UI thread only.
class NativeStreamCore : public std::enable_shared_from_this<NativeStreamCore>
{
public:
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // One message on the sink port, handed over (an event's last bytes may keep its buffer). A
        // closing message closes `core` before its callback runs.
        virtual void deliver(NativeStreamCore& core, QByteArray message) = 0;
    };

    // Opens the sink port and starts holding what arrives on it.
    static std::shared_ptr<NativeStreamCore> open();
    ~NativeStreamCore();

    qint64 port() const { return m_port; }
    bool isClosed() const { return m_closed; }
    // Delivery starts with the held messages (on the next turn of the event loop), then follows each
    // message as it arrives.
    void listen(std::shared_ptr<Sink> sink);
    // Closes the port at once: nothing more is delivered, later messages are lost.
    void close();

private:
    NativeStreamCore() = default;
    void receive(QByteArray message);
    void flush();

    qint64 m_port = 0;
    std::deque<QByteArray> m_held;
    std::shared_ptr<Sink> m_sink;
    bool m_closed = false;
    bool m_flushing = false;
};

} // namespace velkor
