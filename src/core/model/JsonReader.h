#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/model/Json.h"

namespace velkor {

class JsonFields;

// A strict JSON reader over UTF-8 bytes that accepts and yields exactly what nlohmann's parser
// does (same number types, last of duplicate keys, a leading byte-order mark skipped, a NUL byte
// after the value ending the input), but scans
// texts a run at a time rather than a byte at a time. It can also walk the elements of a top
// array one by one, so a long list never becomes one tree. Nesting deeper than kMaxDepth fails.
class JsonReader
{
public:
    static constexpr int kMaxDepth = 512;

    JsonReader(const char* begin, const char* end);

    // The whole input as one value; false on anything that is not exactly one JSON value.
    static bool parse(const char* begin, const char* end, Json& out);

    // After skipping whitespace: true when the next value is an array, which is then entered.
    bool enterTopArray();
    // Inside the entered array: false at its end (then finish() checks the rest); true with the
    // next element in out. failed() tells a syntax error from the end.
    bool nextElement(Json& out);
    // The same, but an object element's members go into fields (Members) rather than a tree; any
    // other element, and an object of more than kMaxFields members, becomes out (Value). End at
    // the array's end and on a syntax error (failed() tells them apart).
    enum class Element
    {
        End,
        Members,
        Value
    };
    static constexpr std::size_t kMaxFields = 256;
    Element nextMembers(JsonFields& fields, Json& out);
    // Only whitespace follows, and nothing failed.
    bool finish();
    bool failed() const { return m_failed; }

private:
    bool beforeElement();
    bool members(JsonFields& fields);
    bool value(Json& out, int depth);
    // Checks one value as value() would, building nothing.
    bool skip(int depth);
    bool string(std::string& out);
    // A text in place when it holds no escapes and no multi-byte characters, else in buffer.
    bool stringView(std::string& buffer, std::string_view& out);
    bool number(Json& out);
    bool literal(const char* word, std::size_t size);
    bool codePoint(unsigned& cp);
    bool hex4(unsigned& v);
    void skipSpace();
    bool fail();
    // After a member or an element: another follows, the container closes, or neither.
    enum class After
    {
        More,
        Closed,
        Failed
    };
    After afterItem(char close);

    const char* m_p;
    const char* m_end;
    bool m_failed = false;
    bool m_firstElement = true;
    std::string m_key;     // a member name that needed unescaping
    std::string m_skipped; // a text skip() unescaped to check it
};

} // namespace velkor
