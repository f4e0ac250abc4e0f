#pragma once

#include <cstdint>
#include <string_view>

#include "contract/NativeContract.h"

// The contract's content hash, which only the two sides' start-up handshake needs: its text is
// expanded from the whole table and hashed at compile time, so it stays out of NativeContract.h.

namespace velkor::contract {

// The normalised table: one line per operation and record, single spaces, types and names as written.
#define VK_TEXT_MEMBER(d, pair) " " VK_STR(VK_PAIR_TYPE(pair)) ":" VK_STR(VK_PAIR_NAME(pair))
inline constexpr char kContractText[] = "velkor-contract-v1\n"
#define VELKOR_OP(num, nm, opKind, reply, event, ...)                                                        \
    "op " #num " " #nm " " #opKind " " #reply " " #event VK_FOR_EACH(VK_TEXT_MEMBER, _, __VA_ARGS__) "\n"
#include "contract/NativeOps.def"
#undef VELKOR_OP
#define VELKOR_RECORD(Name, ...) "record " #Name VK_FOR_EACH(VK_TEXT_MEMBER, _, __VA_ARGS__) "\n"
#include "contract/NativeRecords.def"
#undef VELKOR_RECORD
#define VELKOR_ERROR_KIND(code, name) "errorkind " #code " " #name "\n"
#include "contract/ErrorKinds.def"
#undef VELKOR_ERROR_KIND
    ;
#undef VK_TEXT_MEMBER

inline constexpr std::uint32_t kContentHash =
    crc32(std::string_view(kContractText, sizeof kContractText - 1));

} // namespace velkor::contract
