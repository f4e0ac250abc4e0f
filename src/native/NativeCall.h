#pragma once

#include <limits>
#include <memory>
#include <type_traits>

#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include <qcorotask.h>

#include "contract/NativeContract.h"
#include "core/Result.h"
#include "native/NativeMessages.h"
#include "native/NativeStream.h"
#include "native/NativeWire.h"
#include "native/ReplyPort.h"
#include "native/WireCodec.h"

namespace velkor {

// What an operation's method gives: its reply's app type (nothing for unit), or for a stream
// operation the subscription to its events.
template<typename Op>
using NativeReply = std::conditional_t<std::is_same_v<typename Op::Reply, contract::Unit>, void,
                                       wire::AppType<typename Op::Reply>>;
template<typename Op>
using NativeResult = std::conditional_t<Op::kind == contract::OpKind::Stream,
                                        NativeStreamPtr<wire::AppType<typename Op::Event>>, NativeReply<Op>>;
template<typename Op> using NativeTask = QCoro::Task<Result<NativeResult<Op>>>;

namespace detail {

template<typename Op>
Result<NativeReply<Op>> decodeReply(const QByteArray& message, const contract::OpInfo& op)
{
    if (message.isEmpty() || message[0] != 0)
        return failureOf(message, op, true);
    if constexpr (std::is_void_v<NativeReply<Op>>) {
        return {};
    } else {
        wire::ReplyReader reader(message, 1);
        NativeReply<Op> value{};
        if (!wire::Codec<typename Op::Reply>::read(reader, value))
            return malformed(op, "reply", reader);
        return value;
    }
}

inline constexpr qsizetype offThreadReplyBytes = 256 * 1024;

// One call: checks, encodes the sink, dispatches, awaits the one reply and decodes it. Nothing is
// sent when the bridge is not initialised or an argument does not fit the wire.
template<typename Op> NativeTask<Op> runOp(const NativeWire* nativeWire, wire::RequestWriter request)
{
    static constexpr const contract::OpInfo& op = *contract::findOp(Op::number);
    if (!nativeWire)
        co_return notInitialised();
    if (!request.ok())
        co_return makeError(ErrorKind::Format,
                            QLatin1String(op.name) + QStringLiteral(": ") + request.error());
    std::shared_ptr<NativeStreamCore> sink;
    if constexpr (Op::kind == contract::OpKind::Stream) {
        sink = NativeStreamCore::open();
        request.putSink(sink->port());
    }
    if (request.bytes().size() > std::numeric_limits<int32_t>::max())
        co_return makeError(ErrorKind::Format,
                            QLatin1String(op.name) + QStringLiteral(": the request does not fit the wire"));

    ReplyPort reply;
    nativeWire->dispatch(Op::number, reply.port(), request.bytes());
    const QByteArray message = co_await reply.message();

    if constexpr (Op::kind == contract::OpKind::Stream) {
        Result<void> answer = decodeReply<Op>(message, op);
        if (!answer) {
            // A failed call's stream delivers nothing, whatever reached its sink.
            sink->close();
            co_return answer.error();
        }
        using Event = wire::AppType<typename Op::Event>;
        co_return std::make_unique<NativeStream<Event>>(std::move(sink), op,
                                                        &wire::Codec<typename Op::Event>::read);
    } else {
        // A long reply (a folder of 100,000 entries) is decoded on a worker, so the UI thread keeps
        // drawing meanwhile.
        if (message.size() >= offThreadReplyBytes) {
            QFuture<Result<NativeReply<Op>>> decoding =
                QtConcurrent::run([message] { return decodeReply<Op>(message, op); });
            co_return co_await std::move(decoding);
        }
        co_return decodeReply<Op>(message, op);
    }
}

} // namespace detail
} // namespace velkor
