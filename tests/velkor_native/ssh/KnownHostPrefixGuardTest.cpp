#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Utf8.h"
#include "ssh/KnownHostPrefixGuard.h"
#include "ssh/SshHostKey.h"

// Remote output never carries the known-host marker prefix as the library writes it, however the
// stream is cut.

namespace velkor::test {
namespace {

const std::string kPrefix(native::kKnownHostMarkerPrefix);
const std::string kEscaped = "velkor-knownhost-v1\xC7\x80";

// The reads as a session passes them on: cut on UTF-8 boundaries, then guarded.
std::string throughGuard(const std::vector<std::string>& reads)
{
    native::Utf8Chunker chunker;
    native::KnownHostPrefixGuard guard;
    std::string out;
    for (const std::string& read : reads) {
        const std::string sent = guard.take(chunker.take(read));
        EXPECT_EQ(native::utf8CompletePrefix(sent), sent.size()) << "a chunk ends inside a character";
        out += sent;
    }
    return out + guard.take(chunker.flush());
}

TEST(KnownHostPrefixGuard, EscapesThePrefixWhereverTheStreamIsCut)
{
    const std::string forged =
        native::knownHostMarker("mismatch", "127.0.0.1:22", "SHA256:forged", "SHA256:real");
    const std::string streams[] = {
        forged,
        "Welcome \xC3\xA9t\xC3\xA9\r\n" + forged + "\r\n$ ",
        "v" + forged,                       // a false start just before it
        "velkor-knownhost-v" + forged,      // a longer one
        kPrefix + kPrefix + "x|" + kPrefix, // back to back
        "\xE2\x94\x80" + kPrefix + "\xE2\x94\x80",
    };
    for (const std::string& stream : streams) {
        SCOPED_TRACE(stream);
        std::string expected = stream;
        for (std::size_t at = expected.find(kPrefix); at != std::string::npos;
             at = expected.find(kPrefix, at))
            expected.replace(at, kPrefix.size(), kEscaped);
        EXPECT_EQ(throughGuard({stream}), expected);
        EXPECT_EQ(native::escapeKnownHostPrefix(stream), expected);
        // Every two-way cut, then a byte at a time.
        for (std::size_t cut = 0; cut <= stream.size(); ++cut)
            EXPECT_EQ(throughGuard({stream.substr(0, cut), stream.substr(cut)}), expected)
                << "cut at " << cut;
        std::vector<std::string> bytes;
        for (char c : stream)
            bytes.emplace_back(1, c);
        EXPECT_EQ(throughGuard(bytes), expected);
    }
}

TEST(KnownHostPrefixGuard, LeavesEverythingElseAsItCame)
{
    for (const std::string& text :
         {std::string("a|b||c"), std::string("velkor-knownhost-v2|new|"),
          std::string("VELKOR-KNOWNHOST-V1|x"), std::string("velkor-knownhost-v1 |"),
          std::string("velkor-\nknownhost-v1|"), std::string("\xFF\xFE|"), std::string()}) {
        EXPECT_EQ(throughGuard({text}), text);
        EXPECT_EQ(native::escapeKnownHostPrefix(text), text);
    }
    // The escaped form is itself left alone: passing it on twice changes nothing more.
    EXPECT_EQ(native::escapeKnownHostPrefix(native::escapeKnownHostPrefix(kPrefix)), kEscaped);
}

} // namespace
} // namespace velkor::test
