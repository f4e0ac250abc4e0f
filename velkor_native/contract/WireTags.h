#pragma once

// Names of the wire encodings. They carry no data: each side maps a tag to its own value type (Qt
// types in the app, standard types in the library) and to its reader and writer.

namespace velkor::contract {

struct Unit
{
}; // nothing on the wire
struct Bool
{
}; // 1 byte; any non-zero byte reads as true
struct U8
{
};
struct U16
{
}; // little-endian, no alignment anywhere
struct U32
{
};
struct I32
{
};
struct I64
{
};
struct U64
{
}; // results only
struct F32
{
}; // IEEE 754 single; results only
struct Text
{
}; // i32 byte count, then UTF-8 without terminator
struct Bytes
{
}; // i32 byte count, then the bytes
struct TextList
{
}; // i32 count, then texts
struct TextMap
{
}; // i32 pair count, then key and value texts
struct TextPair
{
}; // two texts
struct Sink
{
}; // a stream's sink: the port number as decimal digits, in a text
template<typename T> struct List
{
}; // i32 count, then the elements
template<typename T> struct Optional
{
}; // a bool presence flag, then the value when present

// Wire names used in error texts and in the normalised table.
template<typename T> struct TagName;
#define VK_TAG_NAME(tag, text)                                                                               \
    template<> struct TagName<tag>                                                                           \
    {                                                                                                        \
        static constexpr const char* value = text;                                                           \
    };
VK_TAG_NAME(Unit, "unit")
VK_TAG_NAME(Bool, "bool")
VK_TAG_NAME(U8, "u8")
VK_TAG_NAME(U16, "u16")
VK_TAG_NAME(U32, "u32")
VK_TAG_NAME(I32, "i32")
VK_TAG_NAME(I64, "i64")
VK_TAG_NAME(U64, "u64")
VK_TAG_NAME(F32, "float32")
VK_TAG_NAME(Text, "text")
VK_TAG_NAME(Bytes, "bytes")
VK_TAG_NAME(TextList, "list of texts")
VK_TAG_NAME(TextMap, "map of texts")
VK_TAG_NAME(TextPair, "pair of texts")
VK_TAG_NAME(Sink, "sink")
#undef VK_TAG_NAME

} // namespace velkor::contract
