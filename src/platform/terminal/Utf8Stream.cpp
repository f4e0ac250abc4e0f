#include "platform/terminal/Utf8Stream.h"

#include <cstdint>
#include <cstring>

namespace velkor {

namespace {

constexpr char Replacement[] = "\xEF\xBF\xBD";

// Length of the sequence that starts with `lead`, 0 when it cannot start one.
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

// Whether the second byte is allowed after this lead (no overlongs, surrogates or values past U+10FFFF).
bool secondByteOk(unsigned char lead, unsigned char second)
{
    if ((second & 0xC0) != 0x80)
        return false;
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xED:
        return second <= 0x9F;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second <= 0x8F;
    default:
        return true;
    }
}

// Checks the sequence at p (n bytes available). Returns its length when complete and valid,
// 0 when it is a valid beginning that needs more bytes, -k when the first k bytes are malformed.
int check(const unsigned char* p, int n)
{
    const int length = sequenceLength(p[0]);
    if (length == 0)
        return -1;
    for (int i = 1; i < length; ++i) {
        if (i >= n)
            return 0;
        const bool ok = i == 1 ? secondByteOk(p[0], p[1]) : (p[i] & 0xC0) == 0x80;
        if (!ok)
            return -i;
    }
    return length;
}

bool isC1(const unsigned char* p)
{
    return p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;
}

} // namespace

QByteArrayView Utf8Stream::feed(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<int>(bytes.size());
    int i = 0;

    // Fast path: nothing held back and nothing to mend means the input goes through as it is.
    if (m_pendingLength == 0) {
        while (i < size) {
            // Eight ASCII bytes at a time: most output is ASCII.
            std::uint64_t word;
            if (i + 8 <= size && (std::memcpy(&word, data + i, 8), (word & 0x8080808080808080ull) == 0)) {
                i += 8;
                continue;
            }
            if (data[i] < 0x80) {
                ++i;
                continue;
            }
            const int r = check(data + i, size - i);
            if (r <= 0 || (r == 2 && isC1(data + i)))
                break;
            i += r;
        }
        if (i == size)
            return bytes;
    }

    m_out.assign(bytes.data(), static_cast<size_t>(i));

    // Complete the character held back from the last write first.
    while (m_pendingLength > 0 && i < size) {
        m_pending[m_pendingLength++] = static_cast<char>(data[i++]);
        const int r = check(reinterpret_cast<const unsigned char*>(m_pending), m_pendingLength);
        if (r == 0)
            continue;
        if (r > 0) {
            if (!(r == 2 && isC1(reinterpret_cast<const unsigned char*>(m_pending))))
                m_out.append(m_pending, static_cast<size_t>(r));
            m_pendingLength = 0;
        } else {
            // Malformed: replace what was bad and read the rest again as fresh input.
            m_out.append(Replacement);
            const int bad = -r;
            const int back = m_pendingLength - bad;
            i -= back;
            m_pendingLength = 0;
        }
    }

    while (i < size) {
        const unsigned char b = data[i];
        if (b < 0x80) {
            const int start = i;
            while (i < size && data[i] < 0x80)
                ++i;
            m_out.append(bytes.data() + start, static_cast<size_t>(i - start));
            continue;
        }
        const int r = check(data + i, size - i);
        if (r > 0) {
            if (!(r == 2 && isC1(data + i)))
                m_out.append(bytes.data() + i, static_cast<size_t>(r));
            i += r;
        } else if (r == 0) {
            m_pendingLength = size - i;
            std::memcpy(m_pending, data + i, static_cast<size_t>(m_pendingLength));
            i = size;
        } else {
            m_out.append(Replacement);
            i += -r;
        }
    }
    return QByteArrayView(m_out.data(), static_cast<qsizetype>(m_out.size()));
}

} // namespace velkor
