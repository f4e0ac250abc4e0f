#include "core/model/JsonReader.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/model/JsonFields.h"

namespace velkor {
namespace {

// Bytes that stand for themselves inside a text: printable ASCII but the quote and backslash.
constexpr std::array<bool, 256> plainTable()
{
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c)
        t[std::size_t(c)] = c != '"' && c != '\\';
    return t;
}
constexpr std::array<bool, 256> kPlain = plainTable();

// The bytes of v (little-endian order) that end a run of plain bytes: a quote, a backslash, a
// control character or a non-ASCII byte, each flagged by its high bit. The lowest flagged byte
// is exact in each term, which is all that is used.
std::uint64_t specialBytes(std::uint64_t v)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t quote = v ^ (ones * '"');
    const std::uint64_t backslash = v ^ (ones * '\\');
    const std::uint64_t special =
        ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((v - ones * 0x20) & ~v) | v;
    return special & highs;
}

// The end of the run of plain bytes from p, eight bytes at a time.
const char* plainRun(const char* p, const char* end)
{
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        const std::uint64_t flagged = specialBytes(v);
        // Little-endian: the lowest flagged byte is the first special one.
        if (flagged && std::endian::native == std::endian::little)
            return p + (std::countr_zero(flagged) >> 3);
        if (flagged)
            break;
        p += 8;
    }
    while (p < end && kPlain[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return c >= low && c <= high;
}

// One code point as UTF-8 into out (room for 4); the number of bytes.
std::size_t encodeUtf8(char* out, unsigned cp)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace

JsonReader::JsonReader(const char* begin, const char* end) : m_p(begin), m_end(end)
{
    // A byte-order mark is skipped at the very start only, as nlohmann does.
    if (m_end - m_p >= 1 && static_cast<unsigned char>(*m_p) == 0xEF) {
        if (m_end - m_p >= 3 && static_cast<unsigned char>(m_p[1]) == 0xBB &&
            static_cast<unsigned char>(m_p[2]) == 0xBF)
            m_p += 3;
        else
            m_failed = true;
    }
}

bool JsonReader::parse(const char* begin, const char* end, Json& out)
{
    JsonReader reader(begin, end);
    if (reader.m_failed)
        return false;
    reader.skipSpace();
    if (!reader.value(out, 0))
        return false;
    return reader.finish();
}

bool JsonReader::fail()
{
    m_failed = true;
    return false;
}

void JsonReader::skipSpaceRun()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
        ++m_p;
}

// Past open when it comes next; false (and nothing read) otherwise.
bool JsonReader::enter(char open)
{
    if (m_failed)
        return false;
    skipSpace();
    if (m_p < m_end && *m_p == open) {
        ++m_p;
        return true;
    }
    return false;
}

bool JsonReader::enterTopArray()
{
    if (!enter('['))
        return false;
    m_firstElement = true;
    return true;
}

// Past the separator before the next item of the array or object that close ends; false at its
// end or on a fault.
bool JsonReader::beforeItem(char close, bool& first)
{
    if (m_failed)
        return false;
    skipSpace();
    if (m_p >= m_end)
        return fail();
    if (*m_p == close) {
        ++m_p;
        return false;
    }
    if (!first) {
        if (*m_p != ',')
            return fail();
        ++m_p;
        skipSpace();
    }
    first = false;
    return true;
}

// Past the separator of the next element of the entered array; false at its end or on a fault.
bool JsonReader::beforeElement()
{
    return beforeItem(']', m_firstElement);
}

bool JsonReader::enterObject()
{
    return enter('{');
}

// A member's quoted name (unescaped into buffer when it must be) and its colon, with the space
// after them; false on a fault.
bool JsonReader::memberName(std::string& buffer, std::string_view& key)
{
    if (m_p >= m_end || *m_p != '"' || !stringView(buffer, key))
        return fail();
    skipSpace();
    if (m_p >= m_end || *m_p != ':')
        return fail();
    ++m_p;
    skipSpace();
    return true;
}

bool JsonReader::nextMember(bool& first, std::string_view& key)
{
    return beforeItem('}', first) && memberName(m_key, key);
}

bool JsonReader::nextElement(Json& out)
{
    return beforeElement() && value(out, 1);
}

JsonReader::Element JsonReader::nextMembers(JsonFields& fields, Json& out)
{
    if (!beforeElement())
        return Element::End;
    if (m_p < m_end && *m_p == '{') {
        const char* start = m_p;
        if (members(fields))
            return Element::Members;
        if (m_failed)
            return Element::End;
        m_p = start; // too many members for the field list: read it as a tree
    }
    return value(out, 1) ? Element::Value : Element::End;
}

// At an element's opening brace: its members into fields, nested values as trees at the depth
// value() would give them. False on a fault, or without one when there are too many members.
bool JsonReader::members(JsonFields& fields)
{
    ++m_p;
    fields.clear();
    skipSpace();
    if (m_p < m_end && *m_p == '}') {
        ++m_p;
        return true;
    }
    std::size_t count = 0;
    for (;;) {
        skipSpace();
        std::string_view key;
        if (!memberName(m_key, key))
            return false;
        if (++count > kMaxFields)
            return false;
        JsonFields::Field& field = fields.add(key);
        if (m_p < m_end && *m_p == '"') {
            std::string_view text;
            if (!stringView(field.textBuffer, text))
                return fail();
            field.isText = true;
            field.textInBuffer = text.data() == field.textBuffer.data();
            if (!field.textInBuffer)
                field.inputText = text;
        } else if (*m_p == '[' || *m_p == '{') {
            const char* start = m_p;
            if (!skip(2))
                return false;
            field.inputValue = std::string_view(start, std::size_t(m_p - start));
        } else if (!value(field.value, 2)) {
            return false;
        }
        const After after = afterItem('}');
        if (after == After::More)
            continue;
        return after == After::Closed;
    }
}

JsonReader::After JsonReader::afterItem(char close)
{
    skipSpace();
    if (m_p < m_end && *m_p == ',') {
        ++m_p;
        return After::More;
    }
    if (m_p < m_end && *m_p == close) {
        ++m_p;
        return After::Closed;
    }
    fail();
    return After::Failed;
}

bool JsonReader::finish()
{
    if (m_failed)
        return false;
    skipSpace();
    // nlohmann's lexer takes a NUL byte for the end of the input, whatever follows it.
    return m_p == m_end || *m_p == '\0';
}

bool JsonReader::literal(const char* word, std::size_t size)
{
    if (std::size_t(m_end - m_p) < size || std::memcmp(m_p, word, size) != 0)
        return fail();
    m_p += size;
    return true;
}

bool JsonReader::value(Json& out, int depth)
{
    if (depth > kMaxDepth || m_p >= m_end)
        return fail();
    switch (*m_p) {
    case '{': {
        ++m_p;
        out = Json::object();
        auto& object = *out.get_ptr<Json::object_t*>();
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        std::string buffer;
        for (;;) {
            skipSpace();
            std::string_view key;
            if (!memberName(buffer, key))
                return false;
            // The last of duplicate keys wins, in the place of the first.
            if (!value(object[std::string(key)], depth + 1))
                return false;
            const After after = afterItem('}');
            if (after == After::More)
                continue;
            return after == After::Closed;
        }
    }
    case '[': {
        ++m_p;
        out = Json::array();
        auto& array = *out.get_ptr<Json::array_t*>();
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            array.emplace_back();
            if (!value(array.back(), depth + 1))
                return false;
            const After after = afterItem(']');
            if (after == After::More)
                continue;
            return after == After::Closed;
        }
    }
    case '"': {
        std::string text;
        if (!string(text))
            return fail();
        out = std::move(text);
        return true;
    }
    case 't':
        if (!literal("true", 4))
            return false;
        out = true;
        return true;
    case 'f':
        if (!literal("false", 5))
            return false;
        out = false;
        return true;
    case 'n':
        if (!literal("null", 4))
            return false;
        out = nullptr;
        return true;
    default:
        return number(out);
    }
}

bool JsonReader::skip(int depth)
{
    if (depth > kMaxDepth || m_p >= m_end)
        return fail();
    const char open = *m_p;
    if (open == '"') {
        m_skipped.clear();
        return string(m_skipped) || fail();
    }
    if (open != '[' && open != '{') {
        Json scalar;
        return value(scalar, depth);
    }
    const char close = open == '[' ? ']' : '}';
    ++m_p;
    skipSpace();
    if (m_p < m_end && *m_p == close) {
        ++m_p;
        return true;
    }
    for (;;) {
        skipSpace();
        std::string_view name;
        if (open == '{' && !memberName(m_skipped, name))
            return false;
        if (!skip(depth + 1))
            return false;
        const After after = afterItem(close);
        if (after == After::More)
            continue;
        return after == After::Closed;
    }
}

bool JsonReader::hex4(unsigned& v)
{
    if (m_end - m_p < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *m_p++;
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= unsigned(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

// After "\u": one code point, pairing surrogates; a lone or reversed surrogate fails.
bool JsonReader::codePoint(unsigned& cp)
{
    if (!hex4(cp))
        return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF)
        return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
            return false;
        m_p += 2;
        unsigned low = 0;
        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
            return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    return true;
}

bool JsonReader::stringView(std::string& buffer, std::string_view& out)
{
    const char* run = m_p + 1;
    const char* p = plainRun(run, m_end);
    if (p < m_end && *p == '"') {
        out = std::string_view(run, std::size_t(p - run));
        m_p = p + 1;
        return true;
    }
    buffer.clear();
    if (!string(buffer))
        return false;
    out = buffer;
    return true;
}

std::size_t JsonReader::escape(char* out)
{
    if (m_end - m_p < 2)
        return 0;
    const char e = m_p[1];
    m_p += 2;
    switch (e) {
    case '"':
    case '\\':
    case '/':
        *out = e;
        return 1;
    case 'b':
        *out = '\b';
        return 1;
    case 'f':
        *out = '\f';
        return 1;
    case 'n':
        *out = '\n';
        return 1;
    case 'r':
        *out = '\r';
        return 1;
    case 't':
        *out = '\t';
        return 1;
    case 'u': {
        unsigned cp = 0;
        if (!codePoint(cp))
            return 0;
        return encodeUtf8(out, cp);
    }
    default:
        return 0;
    }
}

// As RFC 3629 has it: no overlong forms, no surrogates, nothing beyond U+10FFFF.
std::size_t JsonReader::utf8Sequence() const
{
    const std::ptrdiff_t left = m_end - m_p;
    const auto* u = reinterpret_cast<const unsigned char*>(m_p);
    const unsigned char c = u[0];
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && continuation(u[1]) ? 2 : 0;
    if (c == 0xE0)
        return left >= 3 && continuation(u[1], 0xA0) && continuation(u[2]) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return left >= 3 && continuation(u[1]) && continuation(u[2]) ? 3 : 0;
    if (c == 0xED)
        return left >= 3 && continuation(u[1], 0x80, 0x9F) && continuation(u[2]) ? 3 : 0;
    if (c == 0xF0)
        return left >= 4 && continuation(u[1], 0x90) && continuation(u[2]) && continuation(u[3]) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return left >= 4 && continuation(u[1]) && continuation(u[2]) && continuation(u[3]) ? 4 : 0;
    if (c == 0xF4)
        return left >= 4 && continuation(u[1], 0x80, 0x8F) && continuation(u[2]) && continuation(u[3]) ? 4
                                                                                                       : 0;
    return 0;
}

// At the opening quote: the unescaped UTF-8 text.
bool JsonReader::string(std::string& out)
{
    ++m_p;
    for (;;) {
        const char* run = m_p;
        m_p = plainRun(m_p, m_end);
        out.append(run, std::size_t(m_p - run));
        if (m_p >= m_end)
            return false;
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            ++m_p;
            return true;
        }
        if (c == '\\') {
            char bytes[4];
            const std::size_t n = escape(bytes);
            if (n == 0)
                return false;
            out.append(bytes, n);
            continue;
        }
        if (c < 0x80)
            return false; // a control character
        const std::size_t size = utf8Sequence();
        if (size == 0)
            return false;
        out.append(m_p, size);
        m_p += size;
    }
}

bool JsonReader::readTextInPlace(char* out, std::size_t& size)
{
    // Locals, as stores through a char pointer could change the members as far as the compiler
    // knows.
    char* w = out;
    const char* p = m_p + 1;
    const char* const end = m_end;
    for (;;) {
        unsigned char c = 0;
        // Eight bytes at a time, stored whole before they are checked: safe while the writer
        // stays eight bytes behind, as the bytes past the run land on input already read.
        if (std::endian::native == std::endian::little && p - w >= 8 && end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            std::memcpy(w, &v, 8);
            const std::uint64_t flagged = specialBytes(v);
            if (!flagged) {
                p += 8;
                w += 8;
                continue;
            }
            const int run = std::countr_zero(flagged) >> 3;
            p += run;
            w += run;
            c = static_cast<unsigned char>(v >> (run * 8));
            // The stored lists escape little but quotes and backslashes: those straight from v.
            if (c == '\\' && run < 7) {
                const auto escaped = static_cast<char>(v >> (run * 8 + 8));
                if (escaped == '"' || escaped == '\\') {
                    *w++ = escaped;
                    p += 2;
                    continue;
                }
            }
        } else {
            while (p < end && kPlain[static_cast<unsigned char>(*p)])
                *w++ = *p++;
            if (p >= end) {
                m_p = p;
                return fail();
            }
            c = static_cast<unsigned char>(*p);
        }
        m_p = p;
        if (c == '"') {
            m_p = p + 1;
            size = std::size_t(w - out);
            return true;
        }
        if (c == '\\') {
            // An escape takes two bytes or more and gives four at most from six: w stays behind.
            char bytes[4];
            const std::size_t n = escape(bytes);
            if (n == 0)
                return fail();
            std::memcpy(w, bytes, n);
            w += n;
            p = m_p;
            continue;
        }
        if (c < 0x80)
            return fail(); // a control character
        const std::size_t n = utf8Sequence();
        if (n == 0)
            return fail();
        for (std::size_t i = 0; i < n; ++i)
            *w++ = *p++;
    }
}

bool JsonReader::number(Json& out)
{
    const char* start = m_p;
    const bool negative = m_p < m_end && *m_p == '-';
    if (negative)
        ++m_p;
    auto digit = [this] { return m_p < m_end && *m_p >= '0' && *m_p <= '9'; };
    if (!digit())
        return fail();
    if (*m_p == '0') {
        ++m_p;
    } else {
        while (digit())
            ++m_p;
    }
    bool integral = true;
    if (m_p < m_end && *m_p == '.') {
        integral = false;
        ++m_p;
        if (!digit())
            return fail();
        while (digit())
            ++m_p;
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        integral = false;
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        if (!digit())
            return fail();
        while (digit())
            ++m_p;
    }
    // Integers as nlohmann types them: negative ones signed, others unsigned, too large ones real.
    if (integral) {
        if (negative) {
            std::int64_t v = 0;
            const auto r = std::from_chars(start, m_p, v);
            if (r.ec == std::errc() && r.ptr == m_p) {
                out = v;
                return true;
            }
        } else {
            std::uint64_t v = 0;
            const auto r = std::from_chars(start, m_p, v);
            if (r.ec == std::errc() && r.ptr == m_p) {
                out = v;
                return true;
            }
        }
    }
    double v = 0;
    const auto r = std::from_chars(start, m_p, v);
    if (r.ptr != m_p)
        return fail();
    if (r.ec == std::errc::result_out_of_range) {
        // Too small gives a signed zero, as strtod does; too large fails, as in nlohmann.
        const char* mantissa = start + (negative ? 1 : 0);
        const char* e = mantissa;
        while (e < m_p && *e != 'e' && *e != 'E')
            ++e;
        long exponent = 0;
        if (e < m_p) {
            const char* x = e + 1;
            const bool minus = *x == '-';
            if (*x == '+' || *x == '-')
                ++x;
            for (; x < m_p && exponent < 100000; ++x)
                exponent = exponent * 10 + (*x - '0');
            if (minus)
                exponent = -exponent;
        }
        // The decimal exponent of the first significant digit.
        long leading = -1;
        long position = 0;
        bool seenPoint = false;
        long intDigits = 0;
        for (const char* d = mantissa; d < e; ++d) {
            if (*d == '.') {
                seenPoint = true;
                continue;
            }
            if (!seenPoint)
                ++intDigits;
            if (leading < 0 && *d != '0')
                leading = position;
            ++position;
        }
        if (leading < 0) {
            v = 0.0;
        } else {
            const long magnitude = intDigits - 1 - leading + exponent;
            if (magnitude > 0)
                return fail();
            v = 0.0;
        }
        if (negative)
            v = -v;
    } else if (r.ec != std::errc()) {
        return fail();
    }
    if (!std::isfinite(v))
        return fail();
    out = v;
    return true;
}

} // namespace velkor
