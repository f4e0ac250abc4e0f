#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/WireBytes.h"

// The library's side of the wire codec: a writer that builds one message (reply action and payload)
// and a reader that takes a request apart, failing with a clear text on anything malformed.

namespace velkor::native {

using Bytes = std::vector<std::uint8_t>;
using TextList = std::vector<std::string>;
// Written in this order; the app keeps the later value of a repeated key.
using TextMap = std::vector<std::pair<std::string, std::string>>;
using TextPair = std::pair<std::string, std::string>;
struct Unit
{
};

enum class Action : std::uint8_t
{
    Success = 0,
    Error = 1,
    End = 2,
    Panic = 3
};

class WireWriter
{
public:
    explicit WireWriter(Action action);
    WireWriter(); // no action byte: a bare payload (tests, nested values)

    void putBool(bool v) { putU8(v ? 1 : 0); }
    void putU8(std::uint8_t v) { m_bytes.push_back(v); }
    void putU16(std::uint16_t v) { putLe(v); }
    void putU32(std::uint32_t v) { putLe(v); }
    void putI32(std::int32_t v) { putLe(v); }
    void putI64(std::int64_t v) { putLe(v); }
    void putU64(std::uint64_t v) { putLe(v); }
    void putF32(float v);
    // Bad UTF-8 becomes U+FFFD: every text the app reads is valid.
    void putText(std::string_view text);
    void putBytes(std::span<const std::uint8_t> bytes);
    void putCount(std::size_t count);

    const Bytes& bytes() const& { return m_bytes; }
    Bytes&& bytes() && { return std::move(m_bytes); }

private:
    template<typename T> void putLe(T v)
    {
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(T));
        contract::storeLe(m_bytes.data() + at, v);
    }

    Bytes m_bytes;
};

class WireReader
{
public:
    WireReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    // Each getter names what it reads (`what`) so that a failure says which argument was bad.
    bool getBool(bool& out, std::string_view what);
    bool getU8(std::uint8_t& out, std::string_view what) { return getLe(out, what, "u8"); }
    bool getU16(std::uint16_t& out, std::string_view what) { return getLe(out, what, "u16"); }
    bool getU32(std::uint32_t& out, std::string_view what) { return getLe(out, what, "u32"); }
    bool getI32(std::int32_t& out, std::string_view what) { return getLe(out, what, "i32"); }
    bool getI64(std::int64_t& out, std::string_view what) { return getLe(out, what, "i64"); }
    bool getU64(std::uint64_t& out, std::string_view what) { return getLe(out, what, "u64"); }
    bool getF32(float& out, std::string_view what);
    bool getText(std::string& out, std::string_view what); // strict UTF-8
    bool getBytes(Bytes& out, std::string_view what);
    bool getCount(std::int32_t& out, std::string_view what); // negative counts fail

    bool atEnd() const { return m_pos == m_size; }
    std::size_t offset() const { return m_pos; }
    std::size_t remaining() const { return m_size - m_pos; }
    const std::string& error() const { return m_error; }
    bool fail(std::string message);

private:
    template<typename T> bool getLe(T& out, std::string_view what, std::string_view type)
    {
        if (!need(sizeof(T), what, type))
            return false;
        out = contract::loadLe<T>(m_data + m_pos);
        m_pos += sizeof(T);
        return true;
    }
    bool need(std::size_t n, std::string_view what, std::string_view type);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::string m_error;
};

} // namespace velkor::native
