#pragma once

#include "core/NativeTypes.h"

// The library's view of every operation, generated from the contract table:
//
//   op::sftpList::number, ::name, ::kind       from the contract
//   op::sftpList::Args                         struct {host, port, username, auth, path} in native types
//   op::sftpList::ReplyValue                   std::vector<RemoteFileInfo>
//   op::sftpList::EventValue                   the event's native type (Unit for calls)
//   op::sftpList::ArgTags                      the contract's tuple of argument tags
//   op::sftpList::decode(reader, args)         reads the arguments in wire order (the sink excluded)

namespace velkor::native::op {

#define VK_ARG_FIELD(o, pair) NativeType<VK_CONTRACT_TAG(op::o, pair)> VK_PAIR_NAME(pair){};
#define VK_ARG_READ(o, pair)                                                                                 \
    &&Codec<VK_CONTRACT_TAG(op::o, pair)>::read(r, a.VK_PAIR_NAME(pair), VK_STR(VK_PAIR_NAME(pair)))
#define VELKOR_OP(num, nm, opKind, reply, event, ...)                                                        \
    struct nm : contract::op::nm                                                                             \
    {                                                                                                        \
        struct Args                                                                                          \
        {                                                                                                    \
            VK_FOR_EACH(VK_ARG_FIELD, nm, __VA_ARGS__)                                                       \
        };                                                                                                   \
        using ArgTags = contract::op::nm::Args;                                                              \
        using ReplyValue = NativeType<Reply>;                                                                \
        using EventValue = NativeType<Event>;                                                                \
        static bool decode([[maybe_unused]] WireReader& r, [[maybe_unused]] Args& a)                         \
        {                                                                                                    \
            return true VK_FOR_EACH(VK_ARG_READ, nm, __VA_ARGS__);                                           \
        }                                                                                                    \
    };
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_ARG_FIELD
#undef VK_ARG_READ

} // namespace velkor::native::op

namespace velkor::native {

// Calls f(op::X{}) for every operation, in table order, with the library's op types.
template<typename F> constexpr void forEachNativeOp(F&& f)
{
#define VELKOR_OP(num, nm, ...) f(op::nm{});
#include "contract/NativeOps.def"
#undef VELKOR_OP
}

} // namespace velkor::native
