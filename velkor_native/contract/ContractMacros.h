#pragma once

// Preprocessor helpers for the contract tables (NativeOps.def, NativeRecords.def).
// An argument or field is written as a pair "(Type, name)"; VK_FOR_EACH applies a macro to each pair
// with one fixed datum, so both sides can turn the same table into declarations, codecs and text.

#define VK_PARENS ()
// Each rescan takes one more pair, so 64 rescans take up to 64 pairs (the longest entry has 13).
// Every use pays for all of them whatever its length, and the tables are expanded in some 200 files;
// an entry longer than that leaves its tail unexpanded, which fails to compile.
#define VK_EXPAND(...) VK_EXPAND3(VK_EXPAND3(VK_EXPAND3(VK_EXPAND3(__VA_ARGS__))))
#define VK_EXPAND3(...) VK_EXPAND2(VK_EXPAND2(VK_EXPAND2(VK_EXPAND2(__VA_ARGS__))))
#define VK_EXPAND2(...) VK_EXPAND1(VK_EXPAND1(VK_EXPAND1(VK_EXPAND1(__VA_ARGS__))))
#define VK_EXPAND1(...) __VA_ARGS__

// VK_FOR_EACH(m, d, a, b, c) -> m(d, a) m(d, b) m(d, c)
#define VK_FOR_EACH(m, d, ...) __VA_OPT__(VK_EXPAND(VK_FOR_EACH_H(m, d, __VA_ARGS__)))
#define VK_FOR_EACH_H(m, d, a, ...) m(d, a) __VA_OPT__(VK_FOR_EACH_A VK_PARENS(m, d, __VA_ARGS__))
#define VK_FOR_EACH_A() VK_FOR_EACH_H

// VK_FOR_EACH_COMMA(m, d, a, b, c) -> m(d, a), m(d, b), m(d, c)
#define VK_FOR_EACH_COMMA(m, d, ...) __VA_OPT__(VK_EXPAND(VK_FOR_EACH_COMMA_H(m, d, __VA_ARGS__)))
#define VK_FOR_EACH_COMMA_H(m, d, a, ...)                                                                    \
    m(d, a) __VA_OPT__(, VK_FOR_EACH_COMMA_A VK_PARENS(m, d, __VA_ARGS__))
#define VK_FOR_EACH_COMMA_A() VK_FOR_EACH_COMMA_H

// Parts of a "(Type, name)" pair.
#define VK_PAIR_TYPE(pair) VK_PAIR_TYPE_ pair
#define VK_PAIR_TYPE_(type, name) type
#define VK_PAIR_NAME(pair) VK_PAIR_NAME_ pair
#define VK_PAIR_NAME_(type, name) name

#define VK_STR(x) VK_STR_(x)
#define VK_STR_(x) #x
#define VK_CAT(a, b) VK_CAT_(a, b)
#define VK_CAT_(a, b) a##b
