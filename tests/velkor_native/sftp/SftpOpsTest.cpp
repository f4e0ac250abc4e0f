/*
 * Drives the SFTP operations by number through OpHarness against a running sshd. A test writes the
 * connection target with WireWriter, appends the operation's own arguments in the order they are
 * read, and sends the bytes with call; reply then gives a message whose action is 0 for an answer
 * and 1 for an error text. Operations 36 and 44 also take a sink id, and their events arrive on
 * that sink, closed by a message of action 2. The server runs on the same machine, so a test
 * prepares and checks files directly on disk, but must hand their ownership to the server's user
 * first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "core/OpTable.h"
#include "peers/PeerProcess.h"
#include "peers/SshdPeer.h"
#include "ssh/SshTestSupport.h"
#include "velkor_native/OpHarness.h"
#include "velkor_native/TransferTestSupport.h"

namespace velkor::native {
// Declared by hand because no included header is relied on for it; name, namespace and signature
// have to match the definition or the test does not link.
void registerSftpOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

using velkor::test::SshdPeer;

// gtest builds a new fixture for every test, so a test starts with its own sshd, its own empty
// folder and its own harness.
class SftpOps : public testing::Test
{
protected:
    void SetUp() override
    {
        // start returns the reason it could not run, empty when it did. Skipping in SetUp also
        // keeps the test body from running, so a machine without a usable sshd gives a skip and no
        // failure.
        if (const QString why = m_peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
        // QTemporaryDir makes its folder for the owner alone. Mode 0755 lets other users enter and
        // read, while writing stays with the owner, which handOver changes to the server's user.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther);
        handOver();
    }
    // Changes the owner of the folder and everything in it. Files written later belong to the test
    // process again, so a test calls this once more after it has added some.
    void handOver() const
    {
        velkor::test::runProgram(QStringLiteral("chown"),
                                 {QStringLiteral("-R"), SshdPeer::userName(), m_dir.path()});
    }
    // Writes the four fields that open a request; their order is the wire format. With trusted
    // false the target knows no host key, so the login has to be refused.
    void target(WireWriter& w, bool trusted = true) const
    {
        const SshTarget t = velkor::test::sshTarget(m_peer, {}, trusted);
        w.putText(t.host);
        w.putU16(t.port);
        w.putText(t.username);
        w.putText(t.auth);
    }
    // Writes the count before the items, which lets two lists stand one after the other in a
    // request, as the local and remote paths of an upload do.
    static void texts(WireWriter& w, const std::vector<std::string>& list)
    {
        w.putCount(list.size());
        for (const std::string& t : list)
            w.putText(t);
    }
    QString local(const QString& rel) const { return QDir(m_dir.path()).filePath(rel); }
    std::string remote(const QString& rel) const { return str(local(rel)); }

    SshdPeer m_peer;
    QTemporaryDir m_dir;
    OpHarness m_ops{&registerSftpOps};
};

TEST_F(SftpOps, AnUntrustedKeyFailsEveryCallWithTheMarkerAndNoStreamStarts)
{
    // The separator at the end matters: it pins the whole key id, so a longer id that merely
    // begins alike does not match.
    const std::string marker = "velkor-knownhost-v1|new|" + str(m_peer.hostKeyId()) + "|";
    for (std::int32_t op : {33, 47, 48, 50}) {
        WireWriter w;
        target(w, false);
        // Operation 48 is sent the target alone; the other three read a path after it.
        if (op != 48)
            w.putText(remote(QStringLiteral("")));
        const Bytes msg = m_ops.reply(m_ops.call(op, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 1) << op;
        EXPECT_NE(messageText(msg).find(marker), std::string::npos) << op << ": " << messageText(msg);
    }
    // An operation that streams has to report the refused key in its reply. Its sink stays empty,
    // without even the closing message, so the sink is looked at with messages and not read as a
    // finished stream.
    const std::int64_t sink = m_ops.newSink();
    WireWriter w;
    target(w, false);
    texts(w, {"/etc/hostname"});
    texts(w, {remote(QStringLiteral("h"))});
    w.putText(std::to_string(sink));
    const Bytes msg = m_ops.reply(m_ops.call(36, std::move(w).bytes()));
    ASSERT_EQ(actionOf(msg), 1);
    EXPECT_NE(messageText(msg).find(marker), std::string::npos);
    EXPECT_TRUE(m_ops.messages(sink).empty());
}

// The blocks build on one another: f.txt and the folder n made in the first are what both listings
// count.
TEST_F(SftpOps, ListStatMkdirsAndHomeAnswerAsTheAppDecodesThem)
{
    ASSERT_TRUE(writeLocal(local(QStringLiteral("f.txt")), "12345"));
    handOver();
    {
        WireWriter w;
        target(w);
        // The parent comes before its child in the list, so n exists by the time n/m is made.
        texts(w, {remote(QStringLiteral("n")), remote(QStringLiteral("n/m"))});
        EXPECT_EQ(actionOf(m_ops.reply(m_ops.call(34, std::move(w).bytes()))), 0);
        EXPECT_TRUE(QFileInfo(local(QStringLiteral("n/m"))).isDir());
    }
    {
        WireWriter w;
        target(w);
        w.putText(remote(QStringLiteral("")));
        const Bytes msg = m_ops.reply(m_ops.call(33, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
        const auto entries = OpHarness::decode<contract::List<contract::RemoteFileInfo>>(msg);
        // f.txt and n; n/m lies one level deeper and is not counted.
        ASSERT_EQ(entries.size(), 2u);
    }
    {
        WireWriter w;
        target(w);
        w.putText(remote(QStringLiteral("")));
        // The same folder through the second listing operation, whose reply decodes to another
        // entry type.
        const Bytes msg = m_ops.reply(m_ops.call(47, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
        const auto entries = OpHarness::decode<contract::List<contract::SshFileInfo>>(msg);
        ASSERT_EQ(entries.size(), 2u);
    }
    {
        WireWriter w;
        target(w);
        w.putText(remote(QStringLiteral("f.txt")));
        const Bytes msg = m_ops.reply(m_ops.call(50, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
        const RemoteStatInfo st = OpHarness::decode<contract::RemoteStatInfo>(msg);
        EXPECT_EQ(st.sizeBytes, 5);
        EXPECT_FALSE(st.isDir);
        EXPECT_EQ(st.path, remote(QStringLiteral("f.txt")));
    }
    {
        WireWriter w;
        target(w);
        w.putText(remote(QStringLiteral("gone.txt")));
        const Bytes msg = m_ops.reply(m_ops.call(50, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 1);
        EXPECT_NE(messageText(msg).find("No such file"), std::string::npos) << messageText(msg);
    }
    {
        WireWriter w;
        target(w);
        const Bytes msg = m_ops.reply(m_ops.call(48, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
        EXPECT_EQ(OpHarness::decode<contract::Text>(msg), "/home/" + str(SshdPeer::userName()));
    }
}

// Logins are counted by the processes descending from the listener: a new connection would add
// process ids, so an unchanged list shows that the old one served the calls.
TEST_F(SftpOps, CallsShareOneLoginAndStillAnswerAfterTheServerDroppedIt)
{
    ASSERT_TRUE(writeLocal(local(QStringLiteral("f.txt")), "12345"));
    handOver();
    const auto stat = [this] {
        WireWriter w;
        target(w);
        w.putText(remote(QStringLiteral("f.txt")));
        return m_ops.reply(m_ops.call(50, std::move(w).bytes()));
    };
    // Taken before the first call. Subtracting it later leaves the processes of the connection
    // alone, so the kill spares whatever served the listener before and a new login remains
    // possible.
    const QList<qint64> listening = velkor::test::descendantsOf(m_peer.pid());
    ASSERT_EQ(actionOf(stat()), 0);
    const QList<qint64> afterOne = velkor::test::descendantsOf(m_peer.pid());
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(actionOf(stat()), 0) << i;
    EXPECT_EQ(velkor::test::descendantsOf(m_peer.pid()), afterOne) << "the later calls made no new login";

    QList<qint64> mine = afterOne;
    for (qint64 p : listening)
        mine.removeAll(p);
    // With nothing to kill, the rest of the test would pass without a dropped connection.
    ASSERT_FALSE(mine.isEmpty());
    velkor::test::killProcesses(mine);
    const auto stillThere = [&] {
        const QList<qint64> now = velkor::test::descendantsOf(m_peer.pid());
        return std::any_of(mine.begin(), mine.end(), [&now](qint64 p) { return now.contains(p); });
    };
    // Waits for the killed processes to disappear, at most 400 times 50 ms, or 20 s, so that the
    // next call meets a connection that has really ended.
    for (int i = 0; i < 400 && stillThere(); ++i)
        QThread::msleep(50);
    const Bytes msg = stat();
    ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
    EXPECT_EQ(OpHarness::decode<contract::RemoteStatInfo>(msg).sizeBytes, 5);
}

TEST_F(SftpOps, UploadThenResumeTheDownloadFromAnOffset)
{
    QTemporaryDir src;
    // 787209 bytes, no multiple of the 262144 used as chunk size below, so the last chunk is a
    // short one.
    const QByteArray content = patterned(3 * 262144 + 777);
    const QString localFile = src.filePath(QStringLiteral("src.bin"));
    ASSERT_TRUE(writeLocal(localFile, content));
    const std::int64_t upSink = m_ops.newSink();
    WireWriter up;
    target(up);
    // One local file goes to two remote names. The done events must still carry two different
    // keys, so a key cannot rest on the local path alone.
    texts(up, {str(localFile), str(localFile)});
    texts(up, {remote(QStringLiteral("one.bin")), remote(QStringLiteral("two.bin"))});
    up.putText(std::to_string(upSink));
    ASSERT_EQ(actionOf(m_ops.reply(m_ops.call(36, std::move(up).bytes()))), 0);
    const std::vector<Bytes> upEvents = m_ops.stream(upSink);
    ASSERT_FALSE(upEvents.empty());
    EXPECT_EQ(actionOf(upEvents.back()), 2);
    std::set<std::string> doneKeys;
    // The last message is the closing one and holds no progress event, so the loop stops before
    // it.
    for (size_t i = 0; i + 1 < upEvents.size(); ++i) {
        const auto e = OpHarness::decode<contract::TransferProgressEvent>(upEvents[i]);
        if (e.done && e.success)
            doneKeys.insert(e.key);
    }
    EXPECT_EQ(doneKeys.size(), 2u);
    EXPECT_TRUE(readLocal(local(QStringLiteral("two.bin"))) == content);

    // Offset 262147 leaves 525062 of the 787209 bytes: two chunks of 262144 and one of 774. The
    // odd 3 keeps the resume off a chunk boundary.
    const int64_t offset = 262144 + 3;
    const std::int64_t sink = m_ops.newSink();
    WireWriter w;
    target(w);
    w.putText(remote(QStringLiteral("one.bin")));
    w.putI64(offset);
    w.putI64(262144);
    w.putText(std::to_string(sink));
    ASSERT_EQ(actionOf(m_ops.reply(m_ops.call(44, std::move(w).bytes()))), 0);
    const std::vector<Bytes> events = m_ops.stream(sink);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(actionOf(events.back()), 2);
    QByteArray got;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        const auto c = OpHarness::decode<contract::DownloadChunkEvent>(events[i]);
        if (c.done) {
            EXPECT_TRUE(c.success) << c.error.value_or("");
            // The done event stands directly before the closing message: with 5 messages it has
            // index 3, and 3 + 2 = 5.
            EXPECT_EQ(i + 2, events.size()) << "done is the last event";
            continue;
        }
        got.append(reinterpret_cast<const char*>(c.chunk.data()), static_cast<qsizetype>(c.chunk.size()));
        // The count runs from the start of the file and not from the resume point: after a first
        // full chunk it is 262147 + 262144 = 524291.
        EXPECT_EQ(c.bytesReceived, offset + got.size());
    }
    EXPECT_TRUE(got == content.mid(offset));

    WireWriter whole;
    target(whole);
    whole.putText(remote(QStringLiteral("two.bin")));
    // Operation 43 returns the whole file in its reply and needs no sink.
    const Bytes bytes = m_ops.reply(m_ops.call(43, std::move(whole).bytes()));
    ASSERT_EQ(actionOf(bytes), 0) << messageText(bytes);
    const Bytes data = OpHarness::decode<contract::Bytes>(bytes);
    EXPECT_EQ(data.size(), static_cast<size_t>(content.size()));
}

// Two of the three files reach the client under one and the same text, so that text cannot tell
// which is meant. The operations must refuse it rather than pick one, even though a file with
// exactly that name exists.
TEST_F(SftpOps, ListingKeepsControlCharactersAndANameThatWasNotUtf8IsRefusedUntouched)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("odd")));
    const std::string dir = remote(QStringLiteral("odd")) + "/";
    const RemoveRawTree cleanup{dir};
    ASSERT_TRUE(writeRaw(dir + OddNames::escAndBel, "esc"));
    ASSERT_TRUE(writeRaw(dir + OddNames::notUtf8, "raw"));
    ASSERT_TRUE(writeRaw(dir + OddNames::replaced, "literal"));
    handOver();
    for (std::int32_t op : {33, 47}) {
        WireWriter w;
        target(w);
        w.putText(remote(QStringLiteral("odd")));
        const Bytes msg = m_ops.reply(m_ops.call(op, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 0) << op << ": " << messageText(msg);
        // A multiset, since a set would fold the two equal names into one and hide the case being
        // tested.
        std::multiset<std::string> names;
        if (op == 33) {
            for (const auto& e : OpHarness::decode<contract::List<contract::RemoteFileInfo>>(msg))
                names.insert(e.name);
        } else {
            for (const auto& e : OpHarness::decode<contract::List<contract::SshFileInfo>>(msg))
                names.insert(e.name);
        }
        EXPECT_EQ(names.count(OddNames::escAndBel), 1u) << op << ": the name as the server holds it";
        EXPECT_EQ(names.count(OddNames::replaced), 2u)
            << op << ": the byte that is not UTF-8 arrives as U+FFFD";
    }

    const std::string replaced = dir + OddNames::replaced;
    const std::string why = "The name \"" + OddNames::replaced +
                            "\" is not valid UTF-8 on the server; it cannot be opened from here.";
    QTemporaryDir src;
    const QString upload = src.filePath(QStringLiteral("new.txt"));
    ASSERT_TRUE(writeLocal(upload, "overwritten"));
    // One refused call: args appends what the operation reads after the target, and leaves the
    // sink id unused where the operation does not stream.
    struct Case
    {
        const char* name;
        std::int32_t op;
        std::function<void(WireWriter&, std::int64_t sink)> args;
    };
    // The lambdas hold replaced and upload by reference, so the table must not outlive this test
    // body.
    const Case cases[] = {
        {"stat", 50, [&](WireWriter& w, std::int64_t) { w.putText(replaced); }},
        {"download", 43, [&](WireWriter& w, std::int64_t) { w.putText(replaced); }},
        {"chunked download", 44,
         [&](WireWriter& w, std::int64_t sink) {
             w.putText(replaced);
             w.putI64(0);
             w.putI64(262144);
             w.putText(std::to_string(sink));
         }},
        {"upload over it", 36,
         [&](WireWriter& w, std::int64_t sink) {
             texts(w, {str(upload)});
             texts(w, {replaced});
             w.putText(std::to_string(sink));
         }},
        {"folder under it", 34, [&](WireWriter& w, std::int64_t) { texts(w, {replaced + "/sub"}); }},
        {"list it", 33, [&](WireWriter& w, std::int64_t) { w.putText(replaced); }},
    };
    for (const Case& c : cases) {
        const std::int64_t sink = m_ops.newSink();
        WireWriter w;
        target(w);
        c.args(w, sink);
        const Bytes msg = m_ops.reply(m_ops.call(c.op, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 1) << c.name;
        EXPECT_EQ(messageText(msg), why) << c.name;
        EXPECT_TRUE(m_ops.messages(sink).empty()) << c.name << ": no stream starts";
    }
    // The upload carried the text "overwritten"; the old contents show that it reached neither of
    // the two files it could have meant.
    EXPECT_EQ(readRaw(dir + OddNames::notUtf8), "raw");
    EXPECT_EQ(readRaw(dir + OddNames::replaced), "literal");
    EXPECT_EQ(readRaw(dir + OddNames::escAndBel), "esc");
}

} // namespace
} // namespace velkor::native::test
