// The native library's reading of a request, as dispatch does it before any handler runs: the
// arguments of an operation in wire order, a stream's sink, nothing after them. Decoded only;
// no operation runs.
//
// Input: the operation's number (a byte that names none picks one by its place in the table),
// then the request buffer.
#include <cstddef>
#include <cstdint>

#include "core/OpTable.h"

namespace velkor::native {
namespace {

// The arguments written back in wire order, as the app would send them.
#define VK_ARG_WRITE(o, pair) Codec<VK_CONTRACT_TAG(op::o, pair)>::write(w, a.VK_PAIR_NAME(pair));
#define VELKOR_OP(num, nm, opKind, reply, event, ...)                                                        \
    [[maybe_unused]] void encode([[maybe_unused]] WireWriter& w, [[maybe_unused]] const op::nm::Args& a)     \
    {                                                                                                        \
        VK_FOR_EACH(VK_ARG_WRITE, nm, __VA_ARGS__)                                                           \
    }
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_ARG_WRITE

template<typename Op> Bytes withSink(Bytes args, std::int64_t sink)
{
    if constexpr (Op::kind == contract::OpKind::Stream) {
        WireWriter w;
        w.putText(std::to_string(sink));
        args.insert(args.end(), w.bytes().begin(), w.bytes().end());
    }
    return args;
}

template<typename Op> void decode(const std::uint8_t* data, std::size_t size)
{
    WireReader reader(data, size);
    typename Op::Args args;
    std::int64_t sink = 0;
    if (!decodeRequest<Op>(reader, args, sink)) {
        // A refused request always says why.
        if (reader.error().empty())
            __builtin_trap();
        return;
    }
    // What was accepted reads back the same once written again.
    WireWriter first;
    encode(first, args);
    const Bytes again = withSink<Op>(first.bytes(), sink);
    WireReader reread(again.data(), again.size());
    typename Op::Args args2;
    std::int64_t sink2 = 0;
    if (!decodeRequest<Op>(reread, args2, sink2) || sink2 != sink)
        __builtin_trap();
    WireWriter second;
    encode(second, args2);
    if (second.bytes() != first.bytes())
        __builtin_trap();
}

} // namespace
} // namespace velkor::native

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velkor;
    if (size < 1)
        return 0;
    const contract::OpInfo* named = contract::findOp(data[0]);
    const std::int32_t number = named ? named->number : contract::kOps[data[0] % contract::kOpCount].number;
    native::forEachNativeOp([&](auto op) {
        using Op = decltype(op);
        if (Op::number == number)
            native::decode<Op>(data + 1, size - 1);
    });
    return 0;
}
