#include <gtest/gtest.h>

#include <QObject>
#include <QScopeGuard>

#include "contract/ContractHash.h"
#include "fakes/FakeNative.h"
#include "native/NativeLib.h"
#include "native/NativePorts.h"
#include "native/WireJson.h"
#include "support/TestSupport.h"

// The bridge against the scripted fake library: start-up checks and the stream rules, with the
// replies no real library gives.

namespace velkor::test {
namespace {

QByteArray message(char action, const QByteArray& payload = {})
{
    return QByteArray(1, action) + payload;
}

QByteArray textPayload(const QString& text)
{
    wire::RequestWriter w;
    w.putText(text, "text");
    return w.bytes();
}

QByteArray bytesEvent(const QByteArray& bytes)
{
    wire::RequestWriter w;
    w.putBytes(bytes, "bytes");
    return message(0, w.bytes());
}

const QByteArray kOk = message(0);
const QByteArray kEnd = message(2);

class BridgeOnFake : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fake.isLoaded()) << fake.errorString().toStdString(); }

    void init()
    {
        const auto r = lib.init(FakeNative::libraryPath());
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    NativeTask<contract::op::sshOpenShell> openShell(const QString& id = QStringLiteral("s1"))
    {
        return lib.api().sshOpenShell(id, QStringLiteral("127.0.0.1"), 22, QStringLiteral("u"),
                                      QStringLiteral("pw"), false);
    }

    FakeNative fake;
    NativeLib lib;
};

// --- Start-up ---

TEST_F(BridgeOnFake, CallsBeforeInitFailAndSendNothing)
{
    fake.reply(39, message(0, textPayload(QStringLiteral("a")) + textPayload(QStringLiteral("b"))));
    const auto r = await(lib.api().generateSharingKeyPair());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::State);
    EXPECT_EQ(r.error().message,
              QStringLiteral("The native bridge has not been initialised: call NativeLib::init() first"));
    const auto s = await(openShell());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, r.error().message);
    EXPECT_EQ(fake.dispatchCount(), 0);
}

TEST_F(BridgeOnFake, InitSetsUpMessagingAndASecondInitIsRefused)
{
    const int before = fake.messagingCount();
    init();
    EXPECT_TRUE(lib.isInitialised());
    EXPECT_EQ(lib.description(), QStringLiteral("by open(%1)").arg(FakeNative::libraryPath()));
    EXPECT_EQ(fake.messagingCount(), before + 1);

    const auto second = lib.init(FakeNative::libraryPath());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, QStringLiteral("The native bridge must not be initialised twice"));
    // The first bridge stays in place.
    fake.reply(9, message(0, textPayload(QStringLiteral("still here"))));
    const auto r = await(lib.api().dockerExec(QStringLiteral("d"), QStringLiteral("c")));
    ASSERT_TRUE(r) << r.error().message.toStdString();
    EXPECT_EQ(*r, QStringLiteral("still here"));
}

TEST_F(BridgeOnFake, LibraryWithAnotherContentHashIsNeverUsed)
{
    const auto expected = static_cast<int32_t>(contract::kContentHash);
    fake.setContentHash(expected ^ 0x5a5a);
    const auto r = lib.init(FakeNative::libraryPath());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::State);
    EXPECT_TRUE(r.error().message.contains(QString::number(expected ^ 0x5a5a)))
        << r.error().message.toStdString();
    EXPECT_TRUE(r.error().message.contains(QString::number(expected)));
    EXPECT_TRUE(r.error().message.contains(QStringLiteral("out of step")));
    EXPECT_FALSE(lib.isInitialised());
    EXPECT_FALSE(await(lib.api().generateSharingKeyPair()));
    EXPECT_EQ(fake.dispatchCount(), 0);

    // A failed init leaves nothing behind: the right library still opens.
    fake.setContentHash(expected);
    EXPECT_TRUE(lib.init(FakeNative::libraryPath()));
}

TEST_F(BridgeOnFake, OpeningFailuresSayWhy)
{
    struct Case
    {
        QString path;
        QString expectedPart;
    };
    const Case cases[] = {
        {FakeNative::missingEntryLibraryPath(),
         QStringLiteral("The native entry velkor_native_buffer_resize could not be looked up")},
        {FakeNative::missingEntryLibraryPath(),
         QStringLiteral("often not loaded correctly in that case; it was opened by open(")},
        {QStringLiteral("libvelkor_native.so"), QStringLiteral("must be opened by an absolute path")},
        {QStringLiteral("/nonexistent/libvelkor_native.so"),
         QStringLiteral("/nonexistent/libvelkor_native.so does not exist")},
    };
    for (const auto& c : cases) {
        NativeLib fresh;
        const auto r = fresh.init(c.path);
        ASSERT_FALSE(r) << c.path.toStdString();
        EXPECT_TRUE(r.error().message.contains(c.expectedPart)) << r.error().message.toStdString();
        EXPECT_FALSE(fresh.isInitialised());
    }
}

TEST_F(BridgeOnFake, DefaultLibraryComesFromVelkorNativeDirOrTheApplicationFolder)
{
    const QByteArray saved = qgetenv("VELKOR_NATIVE_DIR");
    auto restore = qScopeGuard([&] { qputenv("VELKOR_NATIVE_DIR", saved); });

    qunsetenv("VELKOR_NATIVE_DIR");
    EXPECT_EQ(*NativeLib::defaultLibraryPath(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/libvelkor_native.so"));

    qputenv("VELKOR_NATIVE_DIR", QByteArrayLiteral("build/bin"));
    const auto relative = NativeLib::defaultLibraryPath();
    ASSERT_FALSE(relative);
    EXPECT_TRUE(relative.error().message.contains(QStringLiteral("absolute")));

    qputenv("VELKOR_NATIVE_DIR", QByteArrayLiteral(VELKOR_FAKE_NATIVE_DIR));
    EXPECT_EQ(*NativeLib::defaultLibraryPath(), FakeNative::libraryPath());
    ASSERT_TRUE(lib.init());
    EXPECT_EQ(lib.description(), QStringLiteral("by open(%1)").arg(FakeNative::libraryPath()));
}

// --- Loading in the background ---

// A call made while the library is still loading waits for it and gets the answer it would get
// after init: the reply when the load succeeds, the not-initialised error when it fails.
TEST_F(BridgeOnFake, CallsMadeWhileTheLibraryLoadsAreAnsweredOnceItHasLoaded)
{
    struct Case
    {
        QString path;
        bool loads;
    };
    const Case cases[] = {{FakeNative::libraryPath(), true}, {FakeNative::missingEntryLibraryPath(), false}};
    for (const auto& c : cases) {
        fake.reply(9, message(0, textPayload(QStringLiteral("after load"))));
        NativeLib fresh;
        fresh.holdCalls();
        auto early = fresh.api().dockerExec(QStringLiteral("d"), QStringLiteral("c"));
        std::optional<Result<void>> loaded;
        fresh.initInBackground([&](Result<void> r) { loaded = std::move(r); }, c.path);
        auto during = fresh.api().dockerExec(QStringLiteral("d"), QStringLiteral("c"));
        EXPECT_EQ(fake.dispatchCount(), 0) << "nothing is sent before the library is in place";

        const auto first = await(std::move(early));
        const auto second = await(std::move(during));
        ASSERT_TRUE(loaded.has_value()) << c.path.toStdString();
        EXPECT_EQ(bool(*loaded), c.loads) << c.path.toStdString();
        EXPECT_EQ(fresh.isInitialised(), c.loads);
        EXPECT_FALSE(fresh.isLoading());
        for (const auto* r : {&first, &second}) {
            ASSERT_EQ(bool(*r), c.loads) << c.path.toStdString();
            if (c.loads)
                EXPECT_EQ(**r, QStringLiteral("after load"));
            else
                EXPECT_EQ(r->error().message, QStringLiteral("The native bridge has not been initialised: "
                                                             "call NativeLib::init() first"));
        }
        EXPECT_EQ(fake.dispatchCount(), c.loads ? 2 : 0);
        // Once settled, calls go straight through or fail at once, as without a background load.
        const auto later = await(fresh.api().dockerExec(QStringLiteral("d"), QStringLiteral("c")));
        EXPECT_EQ(bool(later), c.loads);
        fake.reset();
    }
}

// Held calls never outlive the bridge: one gone before init ends them with the not-initialised
// error; a direct init() releases them as the background one does; a second load is ignored.
TEST_F(BridgeOnFake, HeldCallsEndWithTheBridgeOrItsDirectInit)
{
    std::optional<NativeTask<contract::op::generateSharingKeyPair>> orphan;
    {
        NativeLib gone;
        gone.holdCalls();
        orphan.emplace(gone.api().generateSharingKeyPair());
    }
    const auto r = await(std::move(*orphan));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::State);

    fake.reply(9, message(0, textPayload(QStringLiteral("direct"))));
    lib.holdCalls();
    auto held = lib.api().dockerExec(QStringLiteral("d"), QStringLiteral("c"));
    init();
    bool called = false;
    lib.initInBackground([&](const Result<void>&) { called = true; });
    EXPECT_FALSE(lib.isLoading());
    const auto answer = await(std::move(held));
    ASSERT_TRUE(answer) << answer.error().message.toStdString();
    EXPECT_EQ(*answer, QStringLiteral("direct"));
    EXPECT_FALSE(called);
}

// --- Calls ---

TEST_F(BridgeOnFake, ArgumentsOutsideTheirWireWidthFailTheCallAndSendNothing)
{
    init();
    struct Case
    {
        std::function<QString()> call;
        QString expected;
    };
    auto& api = lib.api();
    const QString s = QStringLiteral("s");
    const Case cases[] = {
        {[&] { return await(api.sshSetSize(s, -1, 24)).error().message; },
         QStringLiteral("sshSetSize: cols is -1, outside u32 (0 to 4294967295)")},
        {[&] { return await(api.telnetSetSize(s, 80, 4294967296)).error().message; },
         QStringLiteral("telnetSetSize: rows is 4294967296, outside u32 (0 to 4294967295)")},
        {[&] { return await(api.rdpOpen(s, s, 70000, s, s, 1024, 576)).error().message; },
         QStringLiteral("rdpOpen: port is 70000, outside u16 (0 to 65535)")},
        {[&] { return await(api.rdpMouseMove(s, -3, 10)).error().message; },
         QStringLiteral("rdpMouseMove: x is -3, outside u16 (0 to 65535)")},
        {[&] { return await(api.rdpMouseButton(s, 256, true, 1, 1)).error().message; },
         QStringLiteral("rdpMouseButton: button is 256, outside u8 (0 to 255)")},
        {[&] { return await(api.generateSshKey(QStringLiteral("rsa"), -2048, QString())).error().message; },
         QStringLiteral("generateSshKey: bits is -2048, outside u32 (0 to 4294967295)")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(fake.dispatchCount(), 0);
}

TEST_F(BridgeOnFake, ManyPendingCallsGetTheirOwnRepliesInAnyOrder)
{
    init();
    // Each call's reply is its own request echoed: a text reply that reads as its session id.
    fake.echo(9, message(0));
    fake.holdReplies(true);
    std::vector<NativeTask<contract::op::dockerExec>> calls;
    for (int i = 0; i < 100; ++i)
        calls.push_back(lib.api().dockerExec(QStringLiteral("call-%1").arg(i), QStringLiteral("x")));
    EXPECT_EQ(fake.dispatchCount(), 100);
    EXPECT_EQ(fake.releaseReversed(), 100);
    for (int i = 0; i < 100; ++i) {
        const auto r = await(std::move(calls[static_cast<std::size_t>(i)]));
        ASSERT_TRUE(r) << r.error().message.toStdString();
        EXPECT_EQ(*r, QStringLiteral("call-%1").arg(i));
    }
    EXPECT_EQ(NativePorts::openCount(), 0);
}

TEST_F(BridgeOnFake, CallWithoutReplyStaysPending)
{
    init();
    const qsizetype before = NativePorts::openCount();
    auto task = lib.api().sshClose(QStringLiteral("s1"));
    QCoreApplication::processEvents();
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(NativePorts::openCount(), before + 1);
}

TEST_F(BridgeOnFake, RepliesPostedFromAnotherThreadArriveInOrder)
{
    init();
    fake.postFromThread(true);
    fake.reply(41, kOk);
    for (int i = 0; i < 500; ++i)
        fake.sink(41, bytesEvent(QByteArray::number(i)));
    fake.sink(41, kEnd);
    const CallOutcome out = awaitOutcome<contract::op::sshOpenShell>(openShell());
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    ASSERT_EQ(out.events.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(out.events[static_cast<std::size_t>(i)], QByteArray::number(i).toHex().toStdString());
    EXPECT_TRUE(out.ended);
}

// --- Streams ---

TEST_F(BridgeOnFake, EventsBeforeTheReplyAreHeldUntilTheCallerListens)
{
    init();
    fake.sink(41, bytesEvent("early"));
    fake.reply(41, kOk);
    fake.sink(41, bytesEvent("late"));
    fake.sink(41, kEnd);
    auto r = await(openShell());
    ASSERT_TRUE(r) << r.error().message.toStdString();
    auto& stream = *r;
    // Not listening yet: everything that arrives is held.
    waitUntil([] { return false; }, 50);
    QList<QByteArray> got;
    int ends = 0;
    stream->listen([&](const QByteArray& b) { got.append(b); }, [](const Error&) { FAIL(); },
                   [&] { ++ends; });
    EXPECT_TRUE(got.isEmpty()); // delivery starts on the next turn, never inside listen()
    ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
    EXPECT_EQ(got, (QList<QByteArray>{"early", "late"}));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(stream->isActive());
    EXPECT_FALSE(NativePorts::isOpen(stream->port()));
}

TEST_F(BridgeOnFake, FailedStreamCallDeliversNothingOfItsSink)
{
    init();
    fake.sink(41, bytesEvent("posted anyway"));
    fake.reply(41, message(1, textPayload(QStringLiteral("velkor-knownhost-v1|new|h:22|SHA256:x||"))));
    const qsizetype before = NativePorts::openCount();
    const auto r = await(openShell());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, QStringLiteral("velkor-knownhost-v1|new|h:22|SHA256:x||"));
    EXPECT_EQ(NativePorts::openCount(), before);
}

TEST_F(BridgeOnFake, ErrorAfterEventsClosesTheStream)
{
    init();
    fake.reply(53, kOk);
    fake.sink(53, bytesEvent("login: "));
    fake.sink(53, message(1, textPayload(QStringLiteral("Connection reset by peer"))));
    fake.sink(53, bytesEvent("never"));
    fake.sink(53, kEnd);
    const CallOutcome out = awaitOutcome<contract::op::telnetOpen>(
        lib.api().telnetOpen(QStringLiteral("t"), QStringLiteral("h"), 23));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.events, Json::array({QByteArray("login: ").toHex().toStdString()}));
    EXPECT_EQ(out.streamError, QStringLiteral("Connection reset by peer"));
    EXPECT_FALSE(out.ended);
}

TEST_F(BridgeOnFake, EndOnTheCallPortOfAStreamFailsTheCall)
{
    init();
    fake.reply(51, kEnd);
    const auto r = await(lib.api().sshHostStats(QStringLiteral("s")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, QStringLiteral("The stream ended where sshHostStats expected its reply"));
}

TEST_F(BridgeOnFake, CancelStopsDeliveryAtOnceAndClosesThePort)
{
    init();
    fake.reply(41, kOk);
    for (int i = 0; i < 10; ++i)
        fake.sink(41, bytesEvent(QByteArray::number(i)));
    auto r = await(openShell());
    ASSERT_TRUE(r);
    auto& stream = *r;
    const qint64 port = stream->port();
    int events = 0;
    bool closed = false;
    stream->listen(
        [&](const QByteArray&) {
            if (++events == 3)
                stream->cancel();
        },
        [&](const Error&) { closed = true; }, [&] { closed = true; });
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(events, 3);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(stream->isActive());
    EXPECT_FALSE(NativePorts::isOpen(port));
    // An end the library sends later is lost without error.
    EXPECT_FALSE(NativePorts::post(port, reinterpret_cast<const uint8_t*>(kEnd.constData()), 1));
    waitUntil([] { return false; }, 20);
    EXPECT_FALSE(closed);
}

TEST_F(BridgeOnFake, SubscriptionMayBeDestroyedInsideItsOwnCallback)
{
    init();
    fake.reply(41, kOk);
    fake.sink(41, bytesEvent("a"));
    fake.sink(41, bytesEvent("b"));
    fake.sink(41, kEnd);
    auto r = await(openShell());
    ASSERT_TRUE(r);
    NativeStreamPtr<QByteArray> stream = std::move(*r);
    const qint64 port = stream->port();
    int calls = 0;
    stream->listen(
        [&](const QByteArray&) {
            ++calls;
            stream.reset();
        },
        [&](const Error&) { ++calls; }, [&] { ++calls; });
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(NativePorts::isOpen(port));
}

TEST_F(BridgeOnFake, DeliveryStopsWhenTheContextGoes)
{
    init();
    fake.reply(41, kOk);
    fake.sink(41, bytesEvent("a"));
    fake.sink(41, kEnd);
    auto r = await(openShell());
    ASSERT_TRUE(r);
    auto& stream = *r;
    int calls = 0;
    auto* context = new QObject;
    stream->listen(
        context, [&](const QByteArray&) { ++calls; }, [&](const Error&) { ++calls; }, [&] { ++calls; });
    delete context;
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(stream->isActive());
}

TEST_F(BridgeOnFake, DestroyingAnUnlistenedSubscriptionClosesItsPort)
{
    init();
    fake.reply(62, kOk);
    fake.sink(62, kEnd);
    const qsizetype before = NativePorts::openCount();
    {
        auto r = await(lib.api().tunnelStatsStream(QStringLiteral("tun")));
        ASSERT_TRUE(r);
        EXPECT_EQ(NativePorts::openCount(), before + 1);
    }
    EXPECT_EQ(NativePorts::openCount(), before);
}

TEST_F(BridgeOnFake, NoErrorOperationsDecodeTheirMapAndRefuseAnErrorReply)
{
    init();
    wire::RequestWriter map;
    map.putI32(3, "n");
    for (const char* kv : {"ok", "true", "message", "up", "ok", "1"}) // the later "ok" wins
        map.putText(QString::fromLatin1(kv), "t");
    fake.reply(59, message(0, map.bytes()));
    const auto r =
        await(lib.api().tunnelConnect(QStringLiteral("t1"), QStringLiteral("Office"), QStringLiteral("cfg")));
    ASSERT_TRUE(r) << r.error().message.toStdString();
    EXPECT_EQ(*r, (QMap<QString, QString>{{QStringLiteral("ok"), QStringLiteral("1")},
                                          {QStringLiteral("message"), QStringLiteral("up")}}));

    fake.reset();
    fake.reply(58, message(1, textPayload(QStringLiteral("bad"))));
    const auto e = await(lib.api().tunnelValidate(QStringLiteral("cfg")));
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().message.startsWith(QStringLiteral(
        "An error reply came for tunnelValidate, which has no error decoder: 01 03 00 00 00")));
}

} // namespace
} // namespace velkor::test
