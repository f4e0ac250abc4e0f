/*
 * Checks each bar in a chunk and replaces it when the 19 bytes before it, in this chunk or carried
 * over from earlier ones, are the marker body. take() searches, prefixEndsAt() compares and
 * remember() keeps the end of the output for the next call, so the chunks of a stream must pass
 * through one guard in order.
 */
#include "ssh/KnownHostPrefixGuard.h"

namespace velkor::native {
namespace {

constexpr std::string_view kBody = kKnownHostMarkerPrefix.substr(0, kKnownHostMarkerPrefix.size() - 1);
constexpr std::string_view kEscapedBar = "\xC7\x80"; // U+01C0

static_assert(kKnownHostMarkerPrefix.back() == '|' && kBody.find('|') == std::string_view::npos,
              "a replaced bar can never be part of the body before another bar");

} // namespace

bool KnownHostPrefixGuard::prefixEndsAt(const std::string& chunk, std::size_t bar) const
{
    if (bar >= kBody.size())
        return std::string_view(chunk).substr(bar - kBody.size(), kBody.size()) == kBody;
    // The body began in what went out before.
    const std::size_t before = kBody.size() - bar;
    if (m_tail.size() < before)
        return false;
    // With the bar at 5, before is 14: the tail must end in "velkor-knownho" and the chunk must
    // start with "st-v1".
    return std::string_view(m_tail).substr(m_tail.size() - before) == kBody.substr(0, before) &&
           std::string_view(chunk).substr(0, bar) == kBody.substr(before);
}

void KnownHostPrefixGuard::remember(std::string_view sent)
{
    if (sent.size() >= kBody.size()) {
        m_tail.assign(sent.substr(sent.size() - kBody.size()));
        return;
    }
    // A short chunk extends the tail instead of replacing it, so a prefix spread over three or
    // more chunks is still found.
    m_tail.append(sent);
    if (m_tail.size() > kBody.size())
        m_tail.erase(0, m_tail.size() - kBody.size());
}

std::string KnownHostPrefixGuard::take(std::string chunk)
{
    std::string out;
    std::size_t copied = 0;
    bool escaped = false;
    for (std::size_t bar = chunk.find('|'); bar != std::string::npos; bar = chunk.find('|', bar + 1)) {
        if (!prefixEndsAt(chunk, bar))
            continue;
        if (!escaped)
            out.reserve(chunk.size() + 8);
        escaped = true;
        out.append(chunk, copied, bar - copied).append(kEscapedBar);
        copied = bar + 1;
    }
    if (!escaped) {
        remember(chunk);
        return chunk;
    }
    out.append(chunk, copied);
    remember(out);
    return out;
}

std::string escapeKnownHostPrefix(std::string_view text)
{
    return KnownHostPrefixGuard().take(std::string(text));
}

} // namespace velkor::native
