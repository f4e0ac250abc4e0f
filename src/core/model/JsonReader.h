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
// array, or the members of objects, one by one, so a long list never becomes one tree. Nesting
// deeper than kMaxDepth fails.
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

    // After skipping whitespace: true when the next value is an object, which is then entered.
    bool enterObject();
    // Inside an entered object (first set before its first member): false at its end (then the
    // object is closed) and on a fault (failed()); else true with the next member's name in key,
    // valid until the next call, and the reader at the member's value, which the caller reads
    // with readValue(), skipValue() or, for a text, readTextInPlace().
    bool nextMember(bool& first, std::string_view& key);
    bool atText() const { return m_p < m_end && *m_p == '"'; }
    bool atObject() const { return m_p < m_end && *m_p == '{'; }
    // The value at the reader, at depth (the top value is at 0).
    bool readValue(Json& out, int depth) { return value(out, depth); }
    bool skipValue(int depth) { return skip(depth); }
    // At a text: its unescaped bytes written to out, which points into the input at or before the
    // text's opening quote (the input up to the text's end may be overwritten, and a name from
    // nextMember with it); size tells how many. Checked as every text is.
    bool readTextInPlace(char* out, std::size_t& size);
    const char* position() const { return m_p; }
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
    // At a backslash: the escaped character's UTF-8 bytes written to out (room for 4), the reader
    // past the escape; 0 on a fault.
    std::size_t escape(char* out);
    // At a byte that is not ASCII: the length of the valid UTF-8 sequence starting there, or 0.
    std::size_t utf8Sequence() const;
    bool number(Json& out);
    bool literal(const char* word, std::size_t size);
    bool codePoint(unsigned& cp);
    bool hex4(unsigned& v);
    // Inline for the usual case of no whitespace at all.
    void skipSpace()
    {
        if (m_p<m_end&& static_cast<unsigned char>(*m_p)> ' ')
            return;
        skipSpaceRun();
    }
    void skipSpaceRun();
    bool enter(char open);
    bool memberName(std::string& buffer, std::string_view& key);
    bool beforeItem(char close, bool& first);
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
