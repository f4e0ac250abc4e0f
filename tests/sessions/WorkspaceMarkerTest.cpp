/*
 * Feeds a chosen first chunk to an SSH session through a scripted native library, then checks
 * whether a trust prompt opens or the chunk is simply shown. Small helpers build the message bytes
 * and the marker text, the fixture queues them for the next connection, and a table of cases runs
 * them through one workspace. The script must be in place before each connection starts. Because
 * the workspace is shared, the known hosts and the save counter carry over from case to case.
 */
#include <gtest/gtest.h>

#include "fakes/FakeNative.h"
#include "native/NativeLib.h"
#include "native/RequestWriter.h"
#include "sessions/SessionsKinds.h"
#include "sessions/WorkspaceState.h"
#include "sessions/WorkspaceTestEnvironment.h"

// Which first chunk of an SSH shell counts as the library's known-host marker. The scripted fake
// library posts chunks the real one never does (the real one escapes the marker prefix in remote
// output), so the workspace's own check is seen on its own.

namespace velkor::test {
namespace {

// Must equal the address and port that host() sets; otherwise even a genuine marker would count as
// another host's.
const QString kId = QStringLiteral("127.0.0.1:2222");
const QString kReal = QStringLiteral("SHA256:y6BrVzb69n5UsHtWHq6UOV53TFF6fZEKVDaeEmPM+9Q");
const QString kForged = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");

// The first byte is the action and the rest its payload, so message(0) is a single zero byte.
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

QByteArray chunkEvent(const QString& text)
{
    wire::RequestWriter w;
    w.putBytes(text.toUtf8(), "bytes");
    return message(0, w.bytes());
}

// Every field is closed by a bar, the last one too. An empty expected fingerprint therefore leaves
// two bars at the end, which is the form of a first contact.
QString marker(const QString& status, const QString& id, const QString& presented, const QString& expected)
{
    return QStringLiteral("velkor-knownhost-v1|") + status + QLatin1Char('|') + id + QLatin1Char('|') +
           presented + QLatin1Char('|') + expected + QLatin1Char('|');
}

class WorkspaceMarker : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. The fake is checked first, because
    // the library is then loaded from its path.
    void SetUp() override
    {
        ASSERT_TRUE(fake.isLoaded()) << fake.errorString().toStdString();
        const auto r = lib.init(FakeNative::libraryPath());
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    // The shell opens and posts `first` as its first chunk.
    void script(const QString& first)
    {
        // Drops what the previous case queued, as one fake serves the whole table.
        fake.reset();
        fake.reply(41, message(0));
        fake.sink(41, chunkEvent(first));
        fake.reply(42, message(0));
        fake.reply(49, message(0));
        fake.reply(51, message(1, textPayload(QStringLiteral("no statistics here"))));
    }

    VaultHost host() const
    {
        VaultHost::Fields f;
        f.id = QStringLiteral("h1");
        f.title = QStringLiteral("Scripted");
        f.kind = ConnectionKind::Ssh;
        f.host = QStringLiteral("127.0.0.1");
        f.port = 2222;
        f.username = QStringLiteral("u");
        f.password = QStringLiteral("pw");
        return VaultHost(f);
    }

    // The order matters: the environment refers to the library and the workspace to the
    // environment, so destruction runs the other way, workspace first.
    FakeNative fake;
    NativeLib lib;
    WorkspaceTestEnvironment env{lib};
    WorkspaceState state{env, test::sessionsKinds()};
};

TEST_F(WorkspaceMarker, OnlyAWholeMarkerForTheSessionsOwnIdAsksForTrust)
{
    // The stored key differs from the presented one, so a wrongly accepted marker would show up as
    // a change in this map.
    env.known.insert(kId, kReal);
    const QString own = marker(QStringLiteral("mismatch"), kId, kForged, kReal);
    struct Case
    {
        const char* name;
        QString first;
        bool prompts;
    };
    // Only the first two rows may prompt. The others each spoil one thing: text before or after
    // the marker, a missing part, a foreign id, a malformed fingerprint, an unknown status, or a
    // first contact that still names an expected key. The id with a trailing space shows that the
    // id is compared without trimming.
    const Case cases[] = {
        {"the marker as the library posts it", own, true},
        {"a first contact as the library posts it", marker(QStringLiteral("new"), kId, kForged, {}), true},
        {"with a line end", own + QStringLiteral("\r\n"), false},
        {"after a banner", QStringLiteral("Last login: today\r\n") + own, false},
        {"with a prompt after it", own + QStringLiteral("$ "), false},
        {"half a marker", QStringLiteral("velkor-knownhost-v1|mismatch|") + kId, false},
        {"without its closing bar", own.chopped(1), false},
        {"another host's id",
         marker(QStringLiteral("mismatch"), QStringLiteral("other.example:22"), kForged, kReal), false},
        {"the id with a space after it",
         marker(QStringLiteral("mismatch"), QStringLiteral("127.0.0.1:2222 "), kForged, kReal), false},
        {"no fingerprint", marker(QStringLiteral("mismatch"), kId, QStringLiteral("SHA256:FORGED"), kReal),
         false},
        {"an unknown status", marker(QStringLiteral("trusted"), kId, kForged, kReal), false},
        {"a first contact that names a trusted key", marker(QStringLiteral("new"), kId, kForged, kReal),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.first);
        await(state.connectNewSession(host()));
        // Fatal, because last() must not be called on an empty list.
        ASSERT_FALSE(state.sessions().isEmpty());
        const auto s = state.sessions().last();
        if (c.prompts) {
            // Declines the prompt, so the known hosts must stay as they were. The returned text
            // has to name the presented fingerprint, the one the user is asked to judge.
            const QString prompt = answerHostKeyPrompt(false);
            EXPECT_FALSE(prompt.isEmpty());
            EXPECT_TRUE(prompt.contains(kForged)) << prompt.toStdString();
            EXPECT_FALSE(terminalText(*s->terminal()).contains(QStringLiteral("velkor-knownhost-v1")));
        } else {
            // Waits for the connection first, so that the missing prompt below is judged on a
            // session that got through and not on one still starting.
            ASSERT_TRUE(waitUntil([&] { return s->status() == ConnectionStatus::Connected; }))
                << terminalText(*s->terminal()).toStdString();
            EXPECT_EQ(openConfirmDialog(), nullptr);
            EXPECT_FALSE(state.hostKeyPromptInFlight(s->id()));
            // Shown as it came (the terminal joins what it wrapped; its lines hold no line ends).
            QString shown = c.first;
            // The terminal text holds no carriage returns, and trimming drops the blank or line
            // end that closes some chunks: a marker followed by "\r\n" is looked for as the bare
            // marker, and one followed by "$ " as the marker with "$".
            shown.remove(QLatin1Char('\r'));
            EXPECT_TRUE(terminalText(*s->terminal()).contains(shown.trimmed()))
                << terminalText(*s->terminal()).toStdString();
        }
        // Holds for every row: neither a declined prompt nor a chunk shown as plain output may
        // alter or save the known hosts. The counter is never reset, so a save in an earlier row
        // would still be seen.
        EXPECT_EQ(env.known, (QMap<QString, QString>{{kId, kReal}}));
        EXPECT_EQ(env.knownHostsSaves, 0);
    }
}

} // namespace
} // namespace velkor::test
