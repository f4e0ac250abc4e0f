/*
 * Table-driven and single tests pin the text formats around SSH login: packed credentials, host
 * key markers, shell quoting, base64 and UTF-8 repair. They call pure functions and need no
 * server. The credential cases go round through AuthText::pack() and parseSshAuth(), while
 * malformed input and the other formats are checked against literal text. The UTF-8 tests build on
 * one another: the prefix length decides what a chunker may pass on, and the chunker must give
 * back the whole text.
 */
#include <gtest/gtest.h>

#include "common/Base64.h"
#include "common/Utf8.h"
#include "ssh/AuthText.h"
#include "ssh/ShellQuote.h"
#include "ssh/SshAuth.h"
#include "ssh/SshHostKey.h"

namespace velkor::test {
namespace {

using native::parseSshAuth;
using native::SshErrorKind;

struct ParseCase
{
    const char* name;
    AuthText in;
    // GoogleTest finds PrintTo by argument-dependent lookup and prints the case name in failures
    // instead of the raw bytes of the struct.
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class ParsesPackedText : public testing::TestWithParam<ParseCase>
{
};

// Whatever the app packs comes back field for field.
TEST_P(ParsesPackedText, EveryField)
{
    const AuthText& in = GetParam().in;
    auto parsed = parseSshAuth(in.pack());
    // ASSERT stops here on a failed parse, since the lines below reach into the parsed value.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->password, in.password);
    EXPECT_EQ(parsed->privateKeyPem, in.pem);
    EXPECT_EQ(parsed->passphrase, in.passphrase);
    EXPECT_EQ(parsed->knownHosts, in.knownHosts);
    EXPECT_EQ(parsed->preferredKex, in.kex);
    EXPECT_EQ(parsed->preferredCipher, in.cipher);
}

// Fields left out of a case stay at their defaults and must come back so. The password with bars
// matters because the bar also separates the fields of a record: it has to survive packing without
// being cut into parts.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParsesPackedText,
    testing::Values(
        ParseCase{"PlainKeepsSpaces", {.password = "  pass word  "}}, ParseCase{"PlainEmpty", {}},
        ParseCase{"PasswordRecordWithKnownHosts",
                  {.password = "pw|with|bars", .knownHosts = {{"h:22", "SHA256:abc"}, {"a:1", "SHA256:x"}}}},
        ParseCase{"PasswordRecordCipherOnly", {.password = "p", .cipher = "aes128-ctr"}},
        ParseCase{"PasswordRecordEmptyPassword",
                  {.knownHosts = {{"h:22", "SHA256:abc"}}, .kex = "curve25519-sha256"}},
        ParseCase{
            "ShortKeyRecord",
            {.password = "p", .pem = "-----BEGIN KEY-----\nabc\n-----END KEY-----", .passphrase = "s3cret"}},
        ParseCase{"ShortKeyRecordNoPassphraseNoPassword", {.pem = "PEM"}},
        ParseCase{"LongKeyRecord",
                  {.password = "p",
                   .pem = "PEM",
                   .passphrase = "pp",
                   .knownHosts = {{"h:2222", "SHA256:q"}},
                   .kex = "k",
                   .cipher = "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SshAuthText, PasswordThatLooksLikeNothingSpecialIsThePassword)
{
    // Only a known record prefix turns text into a record. This one has v2 where the records below
    // have v1, so the whole text is taken as the password, bars included.
    auto parsed = parseSshAuth("velkor-auth-v2|pw|x");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->password, "velkor-auth-v2|pw|x");
}

// A record that cannot be read fails clearly, and its text never shows the secret.
TEST(SshAuthText, MalformedRecordsFailWithoutShowingSecrets)
{
    const std::string secretB64 = native::base64Encode("TopSecret");
    // The cases cover a missing kind, too few and too many fields, a field that is not base64,
    // base64 that holds a list instead of host and fingerprint pairs, and an unknown kind.
    for (const std::string& text : {
             std::string("velkor-auth-v1|"),
             std::string("velkor-auth-v1|pw|") + secretB64,
             std::string("velkor-auth-v1|pw|") + secretB64 + "|||||",
             std::string("velkor-auth-v1|pw|") + secretB64 + "|%%%||",
             std::string("velkor-auth-v1|pw|") + secretB64 + "|" + native::base64Encode("[1,2]") + "||",
             std::string("velkor-auth-v1|key|") + secretB64 + "|",
             std::string("velkor-auth-v1|key|a|b|c|d"),
             std::string("velkor-auth-v1|other|") + secretB64,
         }) {
        auto parsed = parseSshAuth(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().kind, SshErrorKind::Input);
        EXPECT_EQ(parsed.error().message.find("TopSecret"), std::string::npos);
        // The encoded form is searched for as well, because anyone who sees it in an error message
        // can decode it back to the password.
        EXPECT_EQ(parsed.error().message.find(secretB64), std::string::npos);
    }
}

TEST(SshHostKeyText, IdLowerCasesTheHostAndMarkerAlwaysHasFiveParts)
{
    EXPECT_EQ(native::sshHostKeyId("Server.EXAMPLE.org", 2222), "server.example.org:2222");
    // Each of the five parts ends with a bar, so a reader can split by position. A new key has no
    // old fingerprint, which leaves that part empty and puts two bars at the end.
    EXPECT_EQ(native::knownHostMarker("new", "h:22", "SHA256:abc", ""),
              "velkor-knownhost-v1|new|h:22|SHA256:abc||");
    EXPECT_EQ(native::knownHostMarker("mismatch", "h:22", "SHA256:new", "SHA256:old"),
              "velkor-knownhost-v1|mismatch|h:22|SHA256:new|SHA256:old|");
}

TEST(ShellQuoting, EveryValueIsOneWord)
{
    EXPECT_EQ(native::shellQuote(""), "''");
    EXPECT_EQ(native::shellQuote("abc"), "'abc'");
    // A single quote cannot be escaped inside single quotes. The word is closed, a backslashed
    // quote is added and the quotes are opened again, which the shell joins to one word: it's
    // becomes 'it'\''s'.
    EXPECT_EQ(native::shellQuote("it's"), "'it'\\''s'");
    // Within single quotes the shell expands nothing, so the substitution, backticks and double
    // quotes pass through unchanged.
    EXPECT_EQ(native::shellQuote("$(rm -rf /); `x` \"y\""), "'$(rm -rf /); `x` \"y\"'");
}

TEST(Base64Text, RoundTripsAndRejectsForeignCharacters)
{
    for (const std::string s : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10 binary"}) {
        EXPECT_EQ(native::base64Decode(native::base64Encode(s)), s);
        // Decoding has to accept text without the padding too.
        EXPECT_EQ(native::base64Decode(native::base64Encode(s, false)), s);
    }
    // Two bytes are 16 bits and need three characters of 6 bits; the fourth would be the padding
    // sign that false leaves out.
    EXPECT_EQ(native::base64Encode("ab", false), "YWI");
    EXPECT_FALSE(native::base64Decode("YW-I").has_value());
    // One character carries only 6 bits, less than a byte, so no input can encode to it.
    EXPECT_FALSE(native::base64Decode("Y").has_value());
}

struct Utf8Case
{
    const char* name;
    std::string in;
    // The number of leading bytes that can be passed on now; the rest is the start of a character
    // whose other bytes may still come.
    std::size_t completePrefix;
    friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class Utf8Boundary : public testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8Boundary, HoldsBackOnlyAnUnfinishedSequence)
{
    EXPECT_EQ(native::utf8CompletePrefix(GetParam().in), GetParam().completePrefix);
}

// Only a tail that can still become a character is held back. In "a\xE2\x82" the lead byte
// announces three bytes and two are there, so the prefix is 1. After E0 the second byte must be at
// least A0, so "a\xE0\x80" can never be completed and all 3 bytes pass, to be repaired later
// instead of waiting forever.
INSTANTIATE_TEST_SUITE_P(
    Cuts, Utf8Boundary,
    testing::Values(Utf8Case{"Ascii", "abc", 3}, Utf8Case{"Empty", "", 0},
                    Utf8Case{"WholeTwoByte", "a\xC3\xA9", 3}, Utf8Case{"HalfTwoByte", "a\xC3", 1},
                    Utf8Case{"OneOfThree", "a\xE2", 1}, Utf8Case{"TwoOfThree", "a\xE2\x82", 1},
                    Utf8Case{"WholeThree", "a\xE2\x82\xAC", 4}, Utf8Case{"ThreeOfFour", "\xF0\x9F\x98", 0},
                    Utf8Case{"WholeFour", "\xF0\x9F\x98\x80", 4},
                    Utf8Case{"LoneContinuationIsNotHeld", "a\x80", 2},
                    Utf8Case{"InvalidLeadIsNotHeld", "a\xFF", 2},
                    Utf8Case{"ImpossibleSecondByteIsNotHeld", "a\xE0\x80", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Text, ChunkerJoinsSequencesSplitAcrossReads)
{
    native::Utf8Chunker chunker;
    std::string out;
    const std::string text = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80!";
    for (const char c : text) {
        // One byte per read is the worst split: each multi-byte character arrives in pieces, and
        // no returned part may end inside one.
        const std::string part = chunker.take(std::string(1, c));
        EXPECT_EQ(native::utf8CompletePrefix(part), part.size());
        out += part;
    }
    // The text ends on a whole character, but flush() belongs to the sequence of calls: it gives
    // out whatever is still held when the stream ends.
    out += chunker.flush();
    EXPECT_EQ(out, text);
}

TEST(Utf8Text, BadBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(native::toValidUtf8("ok"), "ok");
    // The literal is split because a hex escape takes as many hex digits as follow, and b is one:
    // "\xFFb" would be read as a single escape.
    EXPECT_EQ(native::toValidUtf8("a\xFF"
                                  "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(native::toValidUtf8("\xC3"), "\xEF\xBF\xBD");
    // The bytes have the three-byte shape but encode D800, which UTF-8 does not allow. Each byte
    // is replaced on its own, so three bytes give three replacement characters.
    EXPECT_EQ(native::toValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_EQ(native::toValidUtf8("\xE2\x82\xAC"), "\xE2\x82\xAC");
}

} // namespace
} // namespace velkor::test
