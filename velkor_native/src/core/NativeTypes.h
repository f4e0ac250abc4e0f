/*
 * Maps each wire tag to a native type and to a codec that writes and reads it. The codecs of
 * lists, optionals and records are built from those of their parts, so a nested value is resolved
 * through its tags at compile time. A read returns false at the first part that fails and its
 * caller passes that on, which can leave the target partly filled. Nothing but the order of the
 * writes says where a value belongs, so each read must mirror its write.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "contract/NativeContract.h"
#include "core/Wire.h"

// The library's value type and codec for every wire tag, and the records of the contract as plain
// structs with the fields of NativeRecords.def:
//
//   NativeType<contract::Text>                   std::string (UTF-8)
//   NativeType<contract::List<RemoteFileInfo>>   std::vector<native::RemoteFileInfo>
//   Codec<Tag>::write(writer, value) / Codec<Tag>::read(reader, value, what)

namespace velkor::native {

// Left undefined on purpose of the lookup: a tag without a specialisation fails to compile instead
// of falling back to some default type.
template<typename Tag> struct NativeTypeOf;
template<typename Tag> using NativeType = typename NativeTypeOf<Tag>::type;

template<typename Tag> struct Codec;

// Ties a tag to its type and to one writer and one reader member. The put and get of a row must
// agree on the byte layout, or everything read after that value is misplaced.
#define VK_SCALAR(tag, T, put, get)                                                                          \
    template<> struct NativeTypeOf<contract::tag>                                                            \
    {                                                                                                        \
        using type = T;                                                                                      \
    };                                                                                                       \
    template<> struct Codec<contract::tag>                                                                   \
    {                                                                                                        \
        static void write(WireWriter& w, const T& v) { w.put(v); }                                           \
        static bool read(WireReader& r, T& v, std::string_view what) { return r.get(v, what); }              \
    };
VK_SCALAR(Bool, bool, putBool, getBool)
VK_SCALAR(U8, std::uint8_t, putU8, getU8)
VK_SCALAR(U16, std::uint16_t, putU16, getU16)
VK_SCALAR(U32, std::uint32_t, putU32, getU32)
VK_SCALAR(I32, std::int32_t, putI32, getI32)
VK_SCALAR(I64, std::int64_t, putI64, getI64)
VK_SCALAR(U64, std::uint64_t, putU64, getU64)
VK_SCALAR(F32, float, putF32, getF32)
VK_SCALAR(Text, std::string, putText, getText)
#undef VK_SCALAR

template<> struct NativeTypeOf<contract::Unit>
{
    using type = Unit;
};
// A unit takes no bytes, so reading one succeeds even at the end of the message.
template<> struct Codec<contract::Unit>
{
    static void write(WireWriter&, const Unit&) {}
    static bool read(WireReader&, Unit&, std::string_view) { return true; }
};

template<> struct NativeTypeOf<contract::Bytes>
{
    using type = Bytes;
};
template<> struct Codec<contract::Bytes>
{
    // Takes a span rather than Bytes, so a caller can encode part of its own buffer without
    // building a vector first.
    static void write(WireWriter& w, std::span<const std::uint8_t> v) { w.putBytes(v); }
    static bool read(WireReader& r, Bytes& v, std::string_view what) { return r.getBytes(v, what); }
};

template<typename T> struct NativeTypeOf<contract::List<T>>
{
    using type = std::vector<NativeType<T>>;
};
template<typename T> struct Codec<contract::List<T>>
{
    // The count goes first, then the elements back to back with nothing between them; an empty
    // list is just its count.
    static void write(WireWriter& w, const std::vector<NativeType<T>>& v)
    {
        w.putCount(v.size());
        for (const auto& e : v)
            Codec<T>::write(w, e);
    }
    static bool read(WireReader& r, std::vector<NativeType<T>>& v, std::string_view what)
    {
        std::int32_t n = 0;
        if (!r.getCount(n, what))
            return false;
        // The target may hold an earlier value, and the loop only appends.
        v.clear();
        for (std::int32_t i = 0; i < n; ++i) {
            // No reserve(n): a bogus count must not allocate before the bytes prove it.
            NativeType<T> e{};
            // Elements read so far stay in v on failure: if the second of three is bad, v holds
            // one element and the result is false.
            if (!Codec<T>::read(r, e, what))
                return false;
            v.push_back(std::move(e));
        }
        return true;
    }
};

template<> struct NativeTypeOf<contract::TextList>
{
    using type = TextList;
};
// Inherits both functions, which works as long as the TextList type binds to a reference to
// std::vector<std::string>.
template<> struct Codec<contract::TextList> : Codec<contract::List<contract::Text>>
{
};

template<typename T> struct NativeTypeOf<contract::Optional<T>>
{
    using type = std::optional<NativeType<T>>;
};
template<typename T> struct Codec<contract::Optional<T>>
{
    static void write(WireWriter& w, const std::optional<NativeType<T>>& v)
    {
        // The flag is written even for an empty optional, since the reader decides by it whether a
        // value follows.
        w.putBool(v.has_value());
        if (v)
            Codec<T>::write(w, *v);
    }
    static bool read(WireReader& r, std::optional<NativeType<T>>& v, std::string_view what)
    {
        bool present = false;
        if (!r.getBool(present, what))
            return false;
        // Cleared before the flag is looked at, so an absent value also removes what v held
        // before.
        v.reset();
        if (!present)
            return true;
        // Read into a local first: if the value turns out bad, v stays empty instead of holding
        // half of it.
        NativeType<T> e{};
        if (!Codec<T>::read(r, e, what))
            return false;
        v = std::move(e);
        return true;
    }
};

template<> struct NativeTypeOf<contract::TextPair>
{
    using type = TextPair;
};
template<> struct Codec<contract::TextPair>
{
    static void write(WireWriter& w, const TextPair& v)
    {
        w.putText(v.first);
        w.putText(v.second);
    }
    static bool read(WireReader& r, TextPair& v, std::string_view what)
    {
        // The && keeps the wire order, and the second text is not touched once the first has
        // failed.
        return r.getText(v.first, what) && r.getText(v.second, what);
    }
};

template<> struct NativeTypeOf<contract::TextMap>
{
    using type = TextMap;
};
template<> struct Codec<contract::TextMap>
{
    // Laid out as the number of pairs, then key and value in turn: two pairs make a count and four
    // texts.
    static void write(WireWriter& w, const TextMap& v)
    {
        w.putCount(v.size());
        for (const auto& [key, value] : v) {
            w.putText(key);
            w.putText(value);
        }
    }
    static bool read(WireReader& r, TextMap& v, std::string_view what)
    {
        std::int32_t n = 0;
        if (!r.getCount(n, what))
            return false;
        v.clear();
        for (std::int32_t i = 0; i < n; ++i) {
            std::string key, value;
            if (!r.getText(key, what) || !r.getText(value, what))
                return false;
            // Appending keeps the order of the message and any repeated key; nothing here looks
            // for duplicates.
            v.emplace_back(std::move(key), std::move(value));
        }
        return true;
    }
};

// Records: a struct per contract record, fields in wire order, and its codec.
#define VK_NATIVE_FIELD(rec, pair) NativeType<VK_CONTRACT_TAG(rec, pair)> VK_PAIR_NAME(pair){};
#define VK_NATIVE_WRITE(rec, pair) Codec<VK_CONTRACT_TAG(rec, pair)>::write(w, v.VK_PAIR_NAME(pair));
// Starts with && so that the fields chain onto the "return true" of the record's read: fields a
// and b become true && read a && read b, which stops at the first failure. Each field passes its
// own name as what, so the name given to the record's read is ignored.
#define VK_NATIVE_READ(rec, pair)                                                                            \
    &&Codec<VK_CONTRACT_TAG(rec, pair)>::read(r, v.VK_PAIR_NAME(pair), VK_STR(VK_PAIR_NAME(pair)))
// One field list yields the struct, the write and the read, so the three can't drift apart, but
// reordering fields changes the wire format. A record used as a field of another must come earlier
// in the list, because its NativeTypeOf has to exist by then.
#define VELKOR_RECORD(Name, ...)                                                                             \
    struct Name                                                                                              \
    {                                                                                                        \
        VK_FOR_EACH(VK_NATIVE_FIELD, Name, __VA_ARGS__)                                                      \
    };                                                                                                       \
    template<> struct NativeTypeOf<contract::Name>                                                           \
    {                                                                                                        \
        using type = Name;                                                                                   \
    };                                                                                                       \
    template<> struct Codec<contract::Name>                                                                  \
    {                                                                                                        \
        static void write(WireWriter& w, const Name& v) { VK_FOR_EACH(VK_NATIVE_WRITE, Name, __VA_ARGS__) }  \
        static bool read(WireReader& r, Name& v, std::string_view)                                           \
        {                                                                                                    \
            return true VK_FOR_EACH(VK_NATIVE_READ, Name, __VA_ARGS__);                                      \
        }                                                                                                    \
    };
#include "contract/NativeRecords.def"
#undef VELKOR_RECORD
#undef VK_NATIVE_FIELD
#undef VK_NATIVE_WRITE
#undef VK_NATIVE_READ

// Encodes a value as a whole message: the action byte, then the value.
template<typename Tag, typename V> Bytes encodeMessage(Action action, const V& value)
{
    WireWriter w(action);
    // V need not be the tag's native type, only something its codec's write accepts, such as a
    // span for contract::Bytes.
    Codec<Tag>::write(w, value);
    return std::move(w).bytes();
}

} // namespace velkor::native
