#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "contract/ContractMacros.h"
#include "contract/WireBytes.h"
#include "contract/WireTags.h"

// The operation and record tables as C++ types, shared by the app's bridge and the native library.
//
//   contract::op::sshOpenShell::number      41
//   contract::op::sshOpenShell::Args        std::tuple<Text, Text, U16, Text, Text, Bool> (wire order,
//                                           the sink of a stream excluded)
//   contract::op::sshOpenShell::host_t      the tag of one argument, by name
//   contract::op::sshOpenShell::Reply/Event tags of the reply and of the stream events
//   contract::RemoteFileInfo::path_t        the tag of one record field, by name
//   contract::kContentHash                  CRC-32 of the normalised tables (contract/ContractHash.h)
//
// Each side generates its own value types and codecs from the same tables (NativeOps.def,
// NativeRecords.def) with the macros below, so the two cannot drift apart.

namespace velkor::contract {

enum class OpKind
{
    Call,
    CallNoError,
    Stream
};

// The kind byte of an error reply (contract/ErrorKinds.def).
enum class ErrorKind : std::uint8_t
{
#define VELKOR_ERROR_KIND(code, name) name = code,
#include "contract/ErrorKinds.def"
#undef VELKOR_ERROR_KIND
};

constexpr bool isKnownErrorKind(std::uint8_t code)
{
#define VELKOR_ERROR_KIND(c, name)                                                                           \
    if (code == c)                                                                                           \
        return true;
#include "contract/ErrorKinds.def"
#undef VELKOR_ERROR_KIND
    return false;
}

// The tag of one member: VK_CONTRACT_TAG(RemoteFileInfo, (Text, path)) is contract::RemoteFileInfo::path_t,
// VK_CONTRACT_TAG(op::sftpList, (Text, path)) is contract::op::sftpList::path_t.
#define VK_CONTRACT_TAG(owner, pair) ::velkor::contract::owner::VK_CAT(VK_PAIR_NAME(pair), _t)

#define VK_MEMBER_ALIAS(d, pair) using VK_CAT(VK_PAIR_NAME(pair), _t) = VK_PAIR_TYPE(pair);
#define VK_MEMBER_TYPE(d, pair) VK_PAIR_TYPE(pair)
#define VK_MEMBER_NAME_STR(d, pair) VK_STR(VK_PAIR_NAME(pair))

#define VELKOR_RECORD(Name, ...)                                                                             \
    struct Name                                                                                              \
    {                                                                                                        \
        VK_FOR_EACH(VK_MEMBER_ALIAS, _, __VA_ARGS__)                                                         \
        using Fields = std::tuple<VK_FOR_EACH_COMMA(VK_MEMBER_TYPE, _, __VA_ARGS__)>;                        \
        static constexpr const char* recordName = #Name;                                                     \
        static constexpr std::array<const char*, std::tuple_size_v<Fields>> fieldNames{                      \
            VK_FOR_EACH_COMMA(VK_MEMBER_NAME_STR, _, __VA_ARGS__)};                                          \
    };
#include "contract/NativeRecords.def"
#undef VELKOR_RECORD

namespace op {
#define VELKOR_OP(num, nm, opKind, reply, event, ...)                                                        \
    struct nm                                                                                                \
    {                                                                                                        \
        static constexpr std::int32_t number = num;                                                          \
        static constexpr const char* name = #nm;                                                             \
        static constexpr OpKind kind = OpKind::opKind;                                                       \
        using Reply = reply;                                                                                 \
        using Event = event;                                                                                 \
        VK_FOR_EACH(VK_MEMBER_ALIAS, _, __VA_ARGS__)                                                         \
        using Args = std::tuple<VK_FOR_EACH_COMMA(VK_MEMBER_TYPE, _, __VA_ARGS__)>;                          \
        static constexpr std::array<const char*, std::tuple_size_v<Args>> argNames{                          \
            VK_FOR_EACH_COMMA(VK_MEMBER_NAME_STR, _, __VA_ARGS__)};                                          \
    };
#include "contract/NativeOps.def"
#undef VELKOR_OP
} // namespace op

#undef VK_MEMBER_ALIAS
#undef VK_MEMBER_TYPE
#undef VK_MEMBER_NAME_STR

struct OpInfo
{
    std::int32_t number;
    const char* name;
    OpKind kind;
};

inline constexpr OpInfo kOps[] = {
#define VELKOR_OP(num, nm, opKind, ...) {num, #nm, OpKind::opKind},
#include "contract/NativeOps.def"
#undef VELKOR_OP
};

inline constexpr std::size_t kOpCount = std::size(kOps);

constexpr const OpInfo* findOp(std::int32_t number)
{
    for (const OpInfo& info : kOps)
        if (info.number == number)
            return &info;
    return nullptr;
}

// Calls f(op::X{}) for every operation, in table order.
template<typename F> constexpr void forEachOp(F&& f)
{
#define VELKOR_OP(num, nm, ...) f(op::nm{});
#include "contract/NativeOps.def"
#undef VELKOR_OP
}

static_assert(kOpCount == 46, "the contract has 46 operations");

} // namespace velkor::contract
