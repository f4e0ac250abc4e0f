/*
 * Encodes messages into a growing byte buffer and decodes requests from a caller's buffer with a
 * moving position. Text and byte fields are a count followed by that many bytes, so both sides
 * must take fields in the same order. The getters check the remaining length before touching data
 * and return false on failure, with the first error kept for the caller to report.
 */
#include "core/Wire.h"

#include <bit>
#include <limits>
#include <stdexcept>

#include "contract/WireBytes.h"

namespace velkor::native {

WireWriter::WireWriter(Action action)
{
    m_bytes.push_back(static_cast<std::uint8_t>(action));
}

WireWriter::WireWriter() = default;

void WireWriter::putF32(float v)
{
    putLe(std::bit_cast<std::uint32_t>(v));
}

void WireWriter::putCount(std::size_t count)
{
    // A count beyond i32 cannot be framed; cutting it would corrupt every field after it.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("a wire count of " + std::to_string(count) + " does not fit an i32");
    putI32(static_cast<std::int32_t>(count));
}

void WireWriter::putText(std::string_view text)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    if (contract::firstInvalidUtf8(p, text.size()) == std::string_view::npos) {
        putCount(text.size());
        m_bytes.insert(m_bytes.end(), p, p + text.size());
        return;
    }
    const std::string repaired = contract::repairUtf8(text);
    // The count must come from the repaired text: U+FFFD takes three bytes in UTF-8, so its length
    // can differ from the input's.
    putCount(repaired.size());
    m_bytes.insert(m_bytes.end(), repaired.begin(), repaired.end());
}

void WireWriter::putBytes(std::span<const std::uint8_t> bytes)
{
    putCount(bytes.size());
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

bool WireReader::fail(std::string message)
{
    if (m_error.empty())
        m_error = std::move(message);
    return false;
}

bool WireReader::need(std::size_t n, std::string_view what, std::string_view type)
{
    // Comparing with what remains avoids adding n to the position, which could overflow.
    if (remaining() >= n)
        return true;
    return fail(std::string(what) + " (" + std::string(type) + ") needs " + std::to_string(n) +
                " bytes at offset " + std::to_string(m_pos) + " but only " + std::to_string(remaining()) +
                " remain");
}

bool WireReader::getBool(bool& out, std::string_view what)
{
    std::uint8_t b = 0;
    if (!getLe(b, what, "bool"))
        return false;
    // Any nonzero byte reads as true, though the writer only puts 0 or 1.
    out = b != 0;
    return true;
}

bool WireReader::getF32(float& out, std::string_view what)
{
    std::uint32_t bits = 0;
    if (!getLe(bits, what, "float32"))
        return false;
    out = std::bit_cast<float>(bits);
    return true;
}

bool WireReader::getCount(std::int32_t& out, std::string_view what)
{
    // Kept because getLe moves on: a count of -1 read at offset 5 leaves the position at 9, yet
    // the error names 5.
    const std::size_t at = m_pos;
    if (!getLe(out, what, "count"))
        return false;
    if (out < 0)
        return fail(std::string(what) + " has the negative count " + std::to_string(out) + " at offset " +
                    std::to_string(at));
    return true;
}

bool WireReader::getText(std::string& out, std::string_view what)
{
    std::int32_t n = 0;
    // getCount has refused negatives by the time n is cast; -1 would turn into a huge size.
    if (!getCount(n, what) || !need(static_cast<std::size_t>(n), what, "text"))
        return false;
    const std::uint8_t* p = m_data + m_pos;
    const std::size_t bad = contract::firstInvalidUtf8(p, static_cast<std::size_t>(n));
    // The index counts from the text's start: with the text at offset 9, bad index 2 is reported
    // as byte 11.
    if (bad != std::string_view::npos)
        return fail(std::string(what) + " is not valid UTF-8 (byte " + std::to_string(m_pos + bad) + ")");
    out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    m_pos += static_cast<std::size_t>(n);
    return true;
}

bool WireReader::getBytes(Bytes& out, std::string_view what)
{
    std::int32_t n = 0;
    if (!getCount(n, what) || !need(static_cast<std::size_t>(n), what, "bytes"))
        return false;
    out.assign(m_data + m_pos, m_data + m_pos + n);
    m_pos += static_cast<std::size_t>(n);
    return true;
}

} // namespace velkor::native
