#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>

#include "contract/NativeContract.h"
#include "core/Result.h"
#include "native/NativeMessages.h"
#include "native/NativeStreamCore.h"
#include "native/ReplyReader.h"

namespace velkor {

namespace detail {

enum class StreamMessage
{
    Event,
    End,
    Failed
};

// What one message on a stream's sink says: an event (read into `event`), the stream's end, or a
// failure (an error or panic message, an unreadable event or an unknown action, in `error`).
template<typename E>
StreamMessage readStreamMessage(QByteArray message, const contract::OpInfo& op,
                                bool (*decode)(wire::ReplyReader&, E&), E& event, Error& error)
{
    const int action = message.isEmpty() ? -1 : static_cast<quint8>(message[0]);
    if (action == 0) {
        wire::ReplyReader reader(std::move(message), 1);
        if (decode(reader, event))
            return StreamMessage::Event;
        error = malformed(op, "event", reader);
        return StreamMessage::Failed;
    }
    if (action == 2)
        return StreamMessage::End;
    error = failureOf(message, op, false);
    return StreamMessage::Failed;
}

} // namespace detail

// A subscription to the events of one native stream call. Events that came before listen() are held
// and delivered first, in order. Everything is delivered on the UI thread: any number of events,
// then exactly one of onError (an error or panic message, an unreadable event or an unknown action)
// or onEnd. Cancelling or destroying the subscription stops delivery at once and closes the sink's
// port (the library's later messages are lost). When a context object is given, delivery stops when
// it is destroyed.
template<typename E> class NativeStream final
{
public:
    using EventHandler = std::function<void(const E& event)>;
    using ErrorHandler = std::function<void(const Error& error)>;
    using EndHandler = std::function<void()>;
    using Decoder = bool (*)(wire::ReplyReader&, E&);

    NativeStream(std::shared_ptr<NativeStreamCore> core, const contract::OpInfo& op, Decoder decode)
        : m_core(std::move(core)), m_op(op), m_decode(decode)
    {}
    ~NativeStream() { cancel(); }
    NativeStream(const NativeStream&) = delete;
    NativeStream& operator=(const NativeStream&) = delete;

    // Only the first call to listen counts.
    void listen(QObject* context, EventHandler onEvent, ErrorHandler onError = {}, EndHandler onEnd = {})
    {
        m_core->listen(std::make_shared<TypedSink>(m_op, m_decode, context, std::move(onEvent),
                                                   std::move(onError), std::move(onEnd)));
    }
    void listen(EventHandler onEvent, ErrorHandler onError = {}, EndHandler onEnd = {})
    {
        listen(nullptr, std::move(onEvent), std::move(onError), std::move(onEnd));
    }
    void cancel() { m_core->close(); }
    // Not yet ended, failed or cancelled.
    bool isActive() const { return !m_core->isClosed(); }
    qint64 port() const { return m_core->port(); }

private:
    class TypedSink final : public NativeStreamCore::Sink
    {
    public:
        TypedSink(const contract::OpInfo& op, Decoder decode, QObject* context, EventHandler onEvent,
                  ErrorHandler onError, EndHandler onEnd)
            : m_op(op), m_decode(decode), m_context(context), m_hasContext(context != nullptr),
              m_onEvent(std::move(onEvent)), m_onError(std::move(onError)), m_onEnd(std::move(onEnd))
        {}

        void deliver(NativeStreamCore& core, QByteArray message) override
        {
            if (m_hasContext && !m_context) {
                core.close();
                return;
            }
            E event{};
            Error error;
            switch (detail::readStreamMessage(std::move(message), m_op, m_decode, event, error)) {
            case detail::StreamMessage::Event:
                if (m_onEvent)
                    m_onEvent(event);
                return;
            case detail::StreamMessage::End:
                core.close();
                if (m_onEnd)
                    m_onEnd();
                return;
            case detail::StreamMessage::Failed:
                fail(core, error);
                return;
            }
        }

    private:
        void fail(NativeStreamCore& core, const Error& error)
        {
            core.close();
            if (m_onError)
                m_onError(error);
        }

        const contract::OpInfo& m_op;
        Decoder m_decode;
        QPointer<QObject> m_context;
        bool m_hasContext;
        EventHandler m_onEvent;
        ErrorHandler m_onError;
        EndHandler m_onEnd;
    };

    std::shared_ptr<NativeStreamCore> m_core;
    const contract::OpInfo& m_op;
    Decoder m_decode;
};

template<typename E> using NativeStreamPtr = std::unique_ptr<NativeStream<E>>;

} // namespace velkor
