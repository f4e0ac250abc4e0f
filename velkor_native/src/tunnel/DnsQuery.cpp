/*
 * Writes and reads DNS messages as plain byte buffers, with no I/O and no state. The caller picks
 * the id, hands it to build for the question and again to firstAddress for the reply, which is how
 * a reply to another question is turned away. Reading checks the remaining length before it
 * touches more bytes and gives no address as soon as something does not fit.
 */
#include "tunnel/DnsQuery.h"

#include <cstring>

namespace velkor::native::wg {
namespace {

// Checks no bounds: the caller must have made sure that at + 1 is inside the message.
std::uint16_t be16(std::span<const std::uint8_t> d, std::size_t at)
{
    return static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]);
}

// Skips a possibly compressed name; false when it runs past the end.
bool skipName(std::span<const std::uint8_t> d, std::size_t& at)
{
    for (int labels = 0; labels < 128; ++labels) {
        if (at >= d.size())
            return false;
        const std::uint8_t len = d[at];
        if (len == 0) {
            at += 1;
            return true;
        }
        // A compression pointer takes two bytes and ends the name. It is stepped over and not
        // followed, so pointers that refer to each other cannot cause a loop.
        if ((len & 0xc0) == 0xc0) {
            if (at + 2 > d.size())
                return false;
            at += 2;
            return true;
        }
        if ((len & 0xc0) != 0)
            return false;
        // This can land past the end of the message; the size check at the top of the next turn
        // catches it.
        at += 1 + len;
    }
    return false;
}

} // namespace

std::vector<std::uint8_t> DnsQuery::build(const std::string& name, std::uint16_t id)
{
    std::string host = name;
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host.empty() || host.size() > 253)
        return {};
    std::vector<std::uint8_t> q = {static_cast<std::uint8_t>(id >> 8),
                                   static_cast<std::uint8_t>(id),
                                   0x01,
                                   0x00,
                                   0,
                                   1,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0};
    std::size_t start = 0;
    // The <= lets a name that still ends in a dot reach its empty last label and be refused: "a.."
    // loses one dot above, then start becomes 2 with a size of 2 and len is 0.
    while (start <= host.size()) {
        const std::size_t dot = host.find('.', start);
        const std::size_t end = dot == std::string::npos ? host.size() : dot;
        const std::size_t len = end - start;
        if (len == 0 || len > 63)
            return {};
        q.push_back(static_cast<std::uint8_t>(len));
        q.insert(q.end(), host.begin() + static_cast<long>(start), host.begin() + static_cast<long>(end));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // The root label that ends the name, then type 1 (A) and class 1 (IN).
    const std::uint8_t tail[] = {0, 0, 1, 0, 1};
    q.insert(q.end(), std::begin(tail), std::end(tail));
    return q;
}

std::optional<std::uint32_t> DnsQuery::firstAddress(std::span<const std::uint8_t> d, std::uint16_t id)
{
    if (d.size() < 12 || be16(d, 0) != id || !(d[2] & 0x80) || (d[3] & 0x0f) != 0)
        return std::nullopt;
    const std::uint16_t questions = be16(d, 4);
    const std::uint16_t answers = be16(d, 6);
    std::size_t at = 12;
    for (int i = 0; i < questions; ++i) {
        if (!skipName(d, at) || at + 4 > d.size())
            return std::nullopt;
        at += 4;
    }
    for (int i = 0; i < answers; ++i) {
        if (!skipName(d, at) || at + 10 > d.size())
            return std::nullopt;
        const std::uint16_t type = be16(d, at);
        const std::uint16_t klass = be16(d, at + 2);
        const std::uint16_t length = be16(d, at + 8);
        at += 10;
        if (at + length > d.size())
            return std::nullopt;
        if (type == 1 && klass == 1 && length == 4) {
            std::uint32_t address = 0;
            std::memcpy(&address, &d[at], 4);
            return address;
        }
        // Other records, such as a CNAME ahead of the address, are passed over by their own
        // length.
        at += length;
    }
    return std::nullopt;
}

} // namespace velkor::native::wg
