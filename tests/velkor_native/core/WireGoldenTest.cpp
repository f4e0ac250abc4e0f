/*
 * Replays the vectors of one JSON file against the library's wire code. The tests share one cached
 * array and pick their entries by "kind": requests are decoded and compared as JSON arguments,
 * replies and events are built from JSON and compared as hex, closing messages are built from an
 * action and a text. withOp turns a vector's op number into a type, so one generic lambda serves
 * the different operations.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/CallState.h"
#include "core/OpTable.h"
#include "core/StreamState.h"
#include "velkor_native/core/NativeWireJson.h"

// The library's side of the golden vectors shared with the app's bridge tests: it decodes every
// request vector to the vector's arguments and encodes every reply, event and closing message to the
// vector's bytes.

namespace velkor::native::test {
namespace {

Json loadVectors()
{
    // A file that cannot be opened or parsed makes Json::parse throw, which fails the calling test
    // instead of leaving it with no vectors.
    std::ifstream in(VELKOR_WIRE_VECTORS);
    return Json::parse(in);
}

const Json& vectors()
{
    // Parsed on the first call and kept until the process ends, so references into it stay valid.
    static const Json all = loadVectors();
    return all;
}

TEST(WireGolden, CoversEveryOperationsRequest)
{
    // A set, so several vectors for one op count once. An op without a request vector leaves the
    // set short of kOpCount.
    std::set<int> ops;
    for (const auto& v : vectors())
        if (v["kind"] == "request")
            ops.insert(v["op"].get<int>());
    EXPECT_EQ(ops.size(), contract::kOpCount);
}

TEST(WireGolden, RequestsDecodeToTheirArguments)
{
    for (const auto& v : vectors()) {
        if (v["kind"] != "request")
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        Bytes request = fromHex(v["hex"].get<std::string>());
        // The vector's hex stops before the sink. The sink follows the arguments as text and comes
        // back from decodeRequest as a 64-bit integer.
        if (v.contains("sink")) {
            WireWriter w;
            w.putText(v["sink"].get<std::string>());
            request.insert(request.end(), w.bytes().begin(), w.bytes().end());
        }
        // An ASSERT inside the lambda leaves the lambda only, so the loop still goes on to the
        // next vector.
        ASSERT_TRUE(withOp(v["op"].get<int>(), [&](auto o) {
            using Op = decltype(o);
            WireReader r(request.data(), request.size());
            typename Op::Args args;
            std::int64_t sink = -1;
            ASSERT_TRUE(decodeRequest<Op>(r, args, sink)) << r.error();
            EXPECT_EQ(ArgsJson<Op>::to(args), v["args"]);
            if (v.contains("sink")) {
                EXPECT_EQ(std::to_string(sink), v["sink"].get<std::string>());
            }
        }));
    }
}

TEST(WireGolden, RepliesAndEventsEncodeToTheirBytes)
{
    int checked = 0;
    for (const auto& v : vectors()) {
        const bool reply = v["kind"] == "reply";
        // Vectors marked decodeOnly are input for a reader, so their bytes are not expected from
        // the encoder.
        if ((!reply && v["kind"] != "event") || v.value("decodeOnly", false))
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        ASSERT_TRUE(withOp(v["op"].get<int>(), [&](auto o) {
            using Op = decltype(o);
            // The choice is made at run time, so both branches compile for each op: every Op needs
            // a Reply and an Event type.
            if (reply) {
                using Tag = typename Op::Reply;
                EXPECT_EQ(hexOf(encodeMessage<Tag>(Action::Success, JsonOf<Tag>::from(v["value"]))),
                          v["hex"]);
            } else {
                using Tag = typename Op::Event;
                EXPECT_EQ(hexOf(encodeMessage<Tag>(Action::Success, JsonOf<Tag>::from(v["value"]))),
                          v["hex"]);
            }
        }));
        ++checked;
    }
    // Without this, a file whose kinds no longer match would pass with nothing compared.
    EXPECT_GT(checked, 20);
}

TEST(WireGolden, DecodeOnlyRepliesAlsoReadBackNatively)
{
    // The app keeps the later of two equal keys; the library's reader keeps both in order.
    for (const auto& v : vectors()) {
        if (!v.value("decodeOnly", false))
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        const Bytes msg = fromHex(v["hex"].get<std::string>());
        // The first byte is the action; the map starts after it.
        WireReader r(msg.data() + 1, msg.size() - 1);
        TextMap map;
        ASSERT_TRUE(Codec<contract::TextMap>::read(r, map, "map"));
        EXPECT_TRUE(r.atEnd());
    }
}

ErrorKind errorKindNamed(const Json& name)
{
// The .def file expands to one if per kind, comparing the JSON text with the enumerator's own
// spelling. A kind added there is known here without an edit.
#define VELKOR_ERROR_KIND(code, kind)                                                                        \
    if (name == #kind)                                                                                       \
        return ErrorKind::kind;
#include "contract/ErrorKinds.def"
#undef VELKOR_ERROR_KIND
    throw std::invalid_argument("unknown error kind " + name.dump());
}

TEST(WireGolden, ClosingMessagesEncodeToTheirBytes)
{
    for (const auto& v : vectors()) {
        if (v["kind"] != "message")
            continue;
        SCOPED_TRACE(v["name"].get<std::string>());
        const auto action = static_cast<Action>(v["action"].get<int>());
        const std::string text = v["text"].get<std::string>();
        // End is the single byte 2 and drops the text; Error also needs the vector's errorKind.
        const Bytes msg = action == Action::End     ? Bytes{2}
                          : action == Action::Error ? errorMessage(text, errorKindNamed(v["errorKind"]))
                                                    : textMessage(action, text);
        EXPECT_EQ(hexOf(msg), v["hex"]);
    }
}

} // namespace
} // namespace velkor::native::test
