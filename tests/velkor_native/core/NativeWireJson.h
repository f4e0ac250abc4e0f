/*
 * Converts between the library's native values and JSON, with the contract tag choosing the
 * converter at compile time. JsonOf is specialised for tags whose JSON needs a shape of its own,
 * lists and optionals recurse into the converter of their element tag, and the record converters
 * come from expanding NativeRecords.def. ArgsJson, expanded from NativeOps.def, goes one way, from
 * decoded arguments to JSON. withOp leads from an op number known at run time to the op's type,
 * which these templates need.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core/Ops.h"

// The golden vectors' JSON values as the library's native values and back, driven by the contract's
// tags: texts are strings, bytes hex strings, maps lists of [key, value], pairs [a, b], records
// objects, absent optionals null.

namespace velkor::native::test {

using Json = nlohmann::ordered_json;

// Two lower-case digits per byte, high half first: 0x2f gives "2f". Upper-case hex read by fromHex
// therefore comes back in lower case.
inline std::string hexOf(std::span<const std::uint8_t> bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The inverse of hexOf: "0aff" gives the bytes 0x0a and 0xff, and an empty text gives no bytes.
inline Bytes fromHex(const std::string& hex)
{
    // Refused before the loop, since the last digit would have no partner and would be taken for a
    // whole byte.
    if (hex.size() % 2)
        throw std::invalid_argument("odd hex length");
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Serves the tags whose native type the JSON library converts by itself; a tag that needs another
// form has to get a specialisation.
template<typename Tag> struct JsonOf
{
    // Scalars and texts map directly.
    static Json to(const NativeType<Tag>& v) { return v; }
    // get throws when the JSON type does not fit, such as a text where a number is due.
    static NativeType<Tag> from(const Json& j) { return j.get<NativeType<Tag>>(); }
};

// Unit carries no data, so it is written as null and the value read back is ignored.
template<> struct JsonOf<contract::Unit>
{
    static Json to(const Unit&) { return nullptr; }
    static Unit from(const Json&) { return {}; }
};

// Without this specialisation bytes would come out as a JSON array of numbers.
template<> struct JsonOf<contract::Bytes>
{
    static Json to(const Bytes& v) { return hexOf(v); }
    static Bytes from(const Json& j) { return fromHex(j.get<std::string>()); }
};

// Elements pass through the converter of their own tag, so lists of records or of bytes work too.
// Starting from Json::array() makes an empty list [] and not null.
template<typename T> struct JsonOf<contract::List<T>>
{
    static Json to(const std::vector<NativeType<T>>& v)
    {
        Json out = Json::array();
        for (const auto& e : v)
            out.push_back(JsonOf<T>::to(e));
        return out;
    }
    static std::vector<NativeType<T>> from(const Json& j)
    {
        std::vector<NativeType<T>> out;
        for (const auto& e : j)
            out.push_back(JsonOf<T>::from(e));
        return out;
    }
};

// A tag of its own with the same JSON form as a list of texts, so both directions are inherited.
template<> struct JsonOf<contract::TextList> : JsonOf<contract::List<contract::Text>>
{
};

template<typename T> struct JsonOf<contract::Optional<T>>
{
    // Json(nullptr) gives both branches of the conditional the same type.
    static Json to(const std::optional<NativeType<T>>& v) { return v ? JsonOf<T>::to(*v) : Json(nullptr); }
    static std::optional<NativeType<T>> from(const Json& j)
    {
        // Null has to be caught before the element converter sees it: the one for texts, for
        // example, would throw.
        if (j.is_null())
            return std::nullopt;
        return JsonOf<T>::from(j);
    }
};

template<> struct JsonOf<contract::TextPair>
{
    static Json to(const TextPair& v) { return Json::array({v.first, v.second}); }
    // at() throws when the array has fewer than two elements.
    static TextPair from(const Json& j) { return {j.at(0).get<std::string>(), j.at(1).get<std::string>()}; }
};

// A list of pairs keeps the order of the entries and also a repeated key, which a JSON object
// could not hold.
template<> struct JsonOf<contract::TextMap>
{
    static Json to(const TextMap& v)
    {
        Json out = Json::array();
        for (const auto& [k, val] : v)
            out.push_back(Json::array({k, val}));
        return out;
    }
    static TextMap from(const Json& j)
    {
        TextMap out;
        for (const auto& p : j)
            out.emplace_back(p.at(0).get<std::string>(), p.at(1).get<std::string>());
        return out;
    }
};

// Handles one field. Its name serves as the member and, turned into a string, as the JSON key, so
// renaming a field in the .def file also changes the key the JSON must use.
#define VK_JSON_TO(rec, pair)                                                                                \
    out[VK_STR(VK_PAIR_NAME(pair))] = JsonOf<VK_CONTRACT_TAG(rec, pair)>::to(v.VK_PAIR_NAME(pair));
// at() throws on a missing key, so an absent optional must be present as null; keys that the
// record does not know are not looked at.
#define VK_JSON_FROM(rec, pair)                                                                              \
    v.VK_PAIR_NAME(pair) = JsonOf<VK_CONTRACT_TAG(rec, pair)>::from(j.at(VK_STR(VK_PAIR_NAME(pair))));
// Expanded once per entry of the included list. A record used as a field must be listed before the
// record that holds it, because a specialisation may not follow its first use.
#define VELKOR_RECORD(Name, ...)                                                                             \
    template<> struct JsonOf<contract::Name>                                                                 \
    {                                                                                                        \
        static Json to(const Name& v)                                                                        \
        {                                                                                                    \
            Json out = Json::object();                                                                       \
            VK_FOR_EACH(VK_JSON_TO, Name, __VA_ARGS__)                                                       \
            return out;                                                                                      \
        }                                                                                                    \
        static Name from(const Json& j)                                                                      \
        {                                                                                                    \
            Name v;                                                                                          \
            VK_FOR_EACH(VK_JSON_FROM, Name, __VA_ARGS__)                                                     \
            return v;                                                                                        \
        }                                                                                                    \
    };
#include "contract/NativeRecords.def"
#undef VELKOR_RECORD

// An op's decoded arguments as a JSON object of name -> value.
template<typename Op> struct ArgsJson;
// Like VK_JSON_TO, but the tag is looked up under op:: and the value is read from the arguments a.
#define VK_ARG_JSON(o, pair)                                                                                 \
    out[VK_STR(VK_PAIR_NAME(pair))] = JsonOf<VK_CONTRACT_TAG(op::o, pair)>::to(a.VK_PAIR_NAME(pair));
// Only the op's name and argument list matter here. An op without arguments expands to no
// assignments, which leaves a unused and yields {}.
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    template<> struct ArgsJson<op::nm>                                                                       \
    {                                                                                                        \
        static Json to([[maybe_unused]] const op::nm::Args& a)                                               \
        {                                                                                                    \
            Json out = Json::object();                                                                       \
            VK_FOR_EACH(VK_ARG_JSON, nm, __VA_ARGS__)                                                        \
            return out;                                                                                      \
        }                                                                                                    \
    };
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_ARG_JSON
#undef VK_JSON_TO
#undef VK_JSON_FROM

// Calls f(op::X{}) for the op with this number; false when there is none.
template<typename F> bool withOp(std::int32_t number, F&& f)
{
    bool found = false;
    // The generic lambda is compiled for each op visited, so f must compile for all of them
    // although it runs only where the number matches.
    forEachNativeOp([&](auto o) {
        if (decltype(o)::number == number) {
            found = true;
            f(o);
        }
    });
    return found;
}

} // namespace velkor::native::test
