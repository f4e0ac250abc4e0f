/*
 * Buffers the messages of one stream port until a sink is attached, then hands them over in
 * arrival order. receive appends and flush takes from the front, so held and live messages share
 * one path and cannot overtake each other. Closing is final: it drops the buffer and the sink, and
 * later calls do nothing.
 */
#include "native/NativeStreamCore.h"

#include <QCoreApplication>

#include "native/NativePorts.h"

namespace velkor {

std::shared_ptr<NativeStreamCore> NativeStreamCore::open()
{
    std::shared_ptr<NativeStreamCore> core(new NativeStreamCore);
    // The port's receiver holds only a weak reference; a strong one would keep the core alive from
    // the registry, and its destructor would not run to close the port.
    std::weak_ptr<NativeStreamCore> weak = core;
    core->m_port = NativePorts::open([weak](QByteArray message) {
        if (auto self = weak.lock())
            self->receive(std::move(message));
    });
    return core;
}

NativeStreamCore::~NativeStreamCore()
{
    close();
}

void NativeStreamCore::close()
{
    if (m_closed)
        return;
    m_closed = true;
    NativePorts::close(m_port);
    m_held.clear();
    m_sink.reset();
}

void NativeStreamCore::listen(std::shared_ptr<Sink> sink)
{
    if (m_closed || m_sink)
        return;
    m_sink = std::move(sink);
    if (m_held.empty())
        return;
    // Held messages go out on the next turn, as every later one does: never inside listen().
    std::weak_ptr<NativeStreamCore> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto self = weak.lock())
                self->flush();
        },
        Qt::QueuedConnection);
}

void NativeStreamCore::receive(QByteArray message)
{
    if (m_closed)
        return;
    m_held.push_back(std::move(message));
    if (m_sink)
        flush();
}

void NativeStreamCore::flush()
{
    // If a callback runs a nested event loop, receive may land here again. The message stays
    // queued and the outer loop delivers it after the current one.
    if (m_flushing)
        return;
    // Keep this and the sink alive while a callback may cancel or destroy the subscription.
    auto self = shared_from_this();
    m_flushing = true;
    while (!m_closed && m_sink && !m_held.empty()) {
        QByteArray message = std::move(m_held.front());
        m_held.pop_front();
        std::shared_ptr<Sink> sink = m_sink;
        sink->deliver(*this, std::move(message));
    }
    m_flushing = false;
}

} // namespace velkor
