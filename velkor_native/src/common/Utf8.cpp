#include "common/Utf8.h"

#include <utility>

namespace velkor::native {
namespace {

// Expected length of a sequence from its lead byte; 0 for a byte that cannot start one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Second-byte limits that rule out overlong forms, surrogates and code points above U+10FFFF.
bool secondByteValid(unsigned char lead, unsigned char second)
{
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return isContinuation(second);
    }
}

} // namespace

std::size_t utf8CompletePrefix(std::string_view data)
{
    const std::size_t n = data.size();
    // Look back at most 3 bytes for the lead byte of an unfinished sequence.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(data[n - back]);
        if (isContinuation(c))
            continue;
        const int len = sequenceLength(c);
        if (len > 1 && static_cast<std::size_t>(len) > back) {
            // Hold it back only if what we have so far could still become valid.
            if (back >= 2 && !secondByteValid(c, static_cast<unsigned char>(data[n - back + 1])))
                return n;
            for (std::size_t i = n - back + 2; i < n; ++i)
                if (!isContinuation(static_cast<unsigned char>(data[i])))
                    return n;
            return n - back;
        }
        return n;
    }
    return n;
}

std::string toValidUtf8(std::string_view text)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int len = sequenceLength(c);
        if (len == 1) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        bool valid = len > 1 && i + static_cast<std::size_t>(len) <= text.size() &&
                     secondByteValid(c, static_cast<unsigned char>(text[i + 1]));
        for (int k = 2; valid && k < len; ++k)
            valid = isContinuation(static_cast<unsigned char>(text[i + k]));
        if (valid) {
            out.append(text.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

std::string Utf8Chunker::take(std::string data)
{
    if (!m_carry.empty()) {
        data.insert(0, m_carry);
        m_carry.clear();
    }
    const std::size_t keep = utf8CompletePrefix(data);
    m_carry.assign(data, keep, std::string::npos);
    data.resize(keep);
    return data;
}

std::string Utf8Chunker::flush()
{
    return std::exchange(m_carry, {});
}

} // namespace velkor::native
