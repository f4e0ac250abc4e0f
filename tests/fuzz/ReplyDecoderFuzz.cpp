// The app's reading of whatever the native library posts: a call's reply on its reply port, or a
// message on a stream's sink, for every operation of the contract.
//
// Input: the operation's number (a byte that names none picks one by its place in the table),
// 0 for the reply port or 1 for the sink, then the message itself (action byte and payload).
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "contract/NativeContract.h"
#include "native/NativeCall.h"
#include "native/NativeStream.h"
#include "native/WireCodec.h"

namespace {

using namespace velkor;

template<typename Op> void decode(const QByteArray& message, bool onSink)
{
    const contract::OpInfo& info = *contract::findOp(Op::number);
    if constexpr (Op::kind == contract::OpKind::Stream) {
        if (onSink) {
            using Event = wire::AppType<typename Op::Event>;
            Event event{};
            Error error;
            (void)detail::readStreamMessage<Event>(message, info, &wire::Codec<typename Op::Event>::read,
                                                   event, error);
            return;
        }
    }
    const auto reply = detail::decodeReply<Op>(message, info);
    // A failure always says why.
    if (!reply.ok() && reply.error().message.isEmpty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const contract::OpInfo* named = contract::findOp(data[0]);
    const std::int32_t number = named ? named->number : contract::kOps[data[0] % contract::kOpCount].number;
    const bool onSink = data[1] & 1;
    const QByteArray message(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    contract::forEachOp([&](auto op) {
        using Op = decltype(op);
        if (Op::number == number)
            decode<Op>(message, onSink);
    });
    return 0;
}
