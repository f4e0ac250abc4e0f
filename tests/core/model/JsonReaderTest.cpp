#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/JsonReader.h"

namespace velkor {
namespace {

// nlohmann's verdict and value, for comparing: the dump, or "" when it rejects the text.
std::string reference(const std::string& text)
{
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    return json.is_discarded() ? std::string() : json.dump();
}

std::string ours(const std::string& text)
{
    Json json;
    return JsonReader::parse(text.data(), text.data() + text.size(), json) ? json.dump() : std::string();
}

// Every case is judged and read as nlohmann reads it: the files it wrote load as before.
TEST(JsonReader, AcceptsAndYieldsWhatNlohmannDoes)
{
    const char* const cases[] = {
        // values and whitespace
        "{}",
        "[]",
        " \t\r\n[1, 2 ,3]\n",
        "\"x\"",
        "true",
        "false",
        "null",
        "{\"a\":{\"b\":[{}]}}",
        "",
        " ",
        "[1,]",
        "[,1]",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{1:2}",
        "[1 2]",
        "[1]]",
        "[1] x",
        "nul",
        "tru",
        "{\"a\":1}{",
        "[",
        "{\"a\":",
        "\"abc",
        // numbers: types, limits, forms
        "0",
        "-0",
        "12",
        "-12",
        "01",
        "-",
        "1.",
        ".5",
        "1.5",
        "1e5",
        "1E+5",
        "1e-5",
        "-1.25e2",
        "1e",
        "+1",
        "9223372036854775807",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e308",
        "1e309",
        "-1e309",
        "1e-400",
        "-1e-400",
        "0.000000000000000000000000000001e-350",
        "123456789012345678901234567890",
        "0e0",
        "00.5",
        // texts: escapes, surrogates, control characters, UTF-8
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
        "\"\\u0041\\u00e9\\u20AC\"",
        "\"\\ud83d\\ude80\"",
        "\"\\ud83d\"",
        "\"\\ude80\"",
        "\"\\ud83d\\u0041\"",
        "\"\\u00\"",
        "\"\\uZZZZ\"",
        "\"\\x\"",
        "\"\\u0000\"",
        "\"a\tb\"",
        "\"a\nb\"",
        "\"\x7f\"",
        "\"\xc3\xa9\"",
        "\"\xc3\"",
        "\"\xc0\xaf\"",
        "\"\xe0\x80\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf0\x9f\x9a\x80\"",
        "\"\xff\"",
        "\"\x80\"",
        "\"\xe2\x82\"",
        // byte-order mark only at the very start
        "\xef\xbb\xbf{}",
        "\xef\xbb{}",
        " \xef\xbb\xbf{}",
        // duplicate keys: the last value in the place of the first
        "{\"a\":1,\"b\":2,\"a\":3}",
    };
    for (const char* c : cases) {
        const std::string text(c);
        SCOPED_TRACE(text);
        EXPECT_EQ(ours(text), reference(text));
    }
    // A NUL byte: inside a value it fails, after one it ends the input.
    for (const std::string& nul :
         {std::string("[1,\0]", 5), std::string("9\0\";A", 5), std::string("{}\0}", 4)}) {
        SCOPED_TRACE(nul);
        EXPECT_EQ(ours(nul), reference(nul));
    }
}

TEST(JsonReader, WalksTheTopArrayOneElementAtATime)
{
    const std::string text = R"( [ {"a":1}, 2 , "x" ] )";
    JsonReader reader(text.data(), text.data() + text.size());
    ASSERT_TRUE(reader.enterTopArray());
    std::string seen;
    Json element;
    while (reader.nextElement(element))
        seen += element.dump() + ";";
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(seen, R"({"a":1};2;"x";)");

    for (const std::string bad : {"[1,]", "[1 2]", "[1] 2", "[1", "[1,{]"}) {
        SCOPED_TRACE(bad);
        JsonReader r(bad.data(), bad.data() + bad.size());
        ASSERT_TRUE(r.enterTopArray());
        while (r.nextElement(element)) {
        }
        EXPECT_FALSE(r.finish());
    }
}

// Walking an object's members with texts unescaped in place agrees with nlohmann on every
// escape, fault and UTF-8 form, wherever it falls in the eight-byte steps, with the writer far
// behind the reader (the front of the buffer) and right behind it (the text's own quote).
TEST(JsonReader, WalksAnObjectWithTextsUnescapedInPlace)
{
    const char* const pieces[] = {"\\\"",     "\\\\",
                                  "\\/",      "\\n",
                                  "\\u00e9",  "\\ud83d\\ude80",
                                  "\xc3\xa9", "\xf0\x9f\x9a\x80",
                                  "\\x",      "\x01",
                                  "\\u00",    "\xc3",
                                  "\\ud83d",  ""};
    for (const char* piece : pieces) {
        for (std::size_t pad = 0; pad <= 17; ++pad) {
            const std::string text =
                "\"" + std::string(pad, 'a') + piece + std::string(17 - pad, 'b') + piece + "\"";
            const std::string object = R"({"n":1,"k":)" + text + R"(,"e":"\"x\""})";
            SCOPED_TRACE(object);
            for (const bool farBehind : {true, false}) {
                std::string buffer = std::string(16, ' ') + object;
                JsonReader reader(buffer.data(), buffer.data() + buffer.size());
                ASSERT_TRUE(reader.enterObject());
                Json walked = Json::object();
                bool first = true;
                std::string_view name;
                bool ok = true;
                while (ok && reader.nextMember(first, name)) {
                    Json& value = walked[std::string(name)];
                    if (!reader.atText()) {
                        ok = reader.readValue(value, 1);
                        continue;
                    }
                    char* out = farBehind ? buffer.data() : const_cast<char*>(reader.position());
                    std::size_t size = 0;
                    ok = reader.readTextInPlace(out, size);
                    if (ok)
                        value = std::string(out, size);
                }
                ok = ok && !reader.failed() && reader.finish();
                EXPECT_EQ(ok ? walked.dump() : std::string(), reference(object)) << farBehind;
            }
        }
    }
    for (const std::string bad :
         {"{\"a\":1,}", "{\"a\" 1}", "{1:2}", "{\"a\":1}{", "{\"a\":1", "{,\"a\":1}"}) {
        SCOPED_TRACE(bad);
        JsonReader r(bad.data(), bad.data() + bad.size());
        ASSERT_TRUE(r.enterObject());
        bool first = true;
        std::string_view name;
        Json value;
        while (r.nextMember(first, name) && r.readValue(value, 1)) {
        }
        EXPECT_FALSE(r.finish());
    }
}

// Deep nesting fails instead of running the stack out.
TEST(JsonReader, NestingBeyondTheLimitFails)
{
    const auto nested = [](int depth) {
        return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
    };
    Json json;
    const std::string ok = nested(JsonReader::kMaxDepth);
    EXPECT_TRUE(JsonReader::parse(ok.data(), ok.data() + ok.size(), json));
    const std::string deep = nested(200000);
    EXPECT_FALSE(JsonReader::parse(deep.data(), deep.data() + deep.size(), json));
}

} // namespace
} // namespace velkor
