/*
 * Drives the FTP operations through their byte-level interface against a real vsftpd server. Each
 * test writes a request with WireWriter, starts it by number through the harness, and decodes the
 * reply; long-running operations also send events to a sink whose number is part of the request.
 * The reply tells whether the operation started, and the events then report progress until an end
 * message. Besides results on disk, some tests read the server's log or the open sockets to see
 * how many logins were used. All requests begin with the same connection fields, so their order in
 * the helpers matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/OpTable.h"
#include "peers/PeerProcess.h"
#include "peers/VsftpdPeer.h"
#include "velkor_native/OpHarness.h"
#include "velkor_native/ftp/FtpTestSupport.h"

namespace velkor::native {
// Declared here by hand so that the harness can take its address. The signature has to match the
// definition, or the tests do not link.
void registerFtpOps(OpTable& table);
}

namespace velkor::native::test {
namespace {

using velkor::test::VsftpdPeer;

// The ops as the app calls them: requests in wire order, replies and events decoded from bytes.
class FtpOps : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString why = m_peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
    }

    // Writes the connection part that comes first in each request: host, port, user and password,
    // in this order. A test replaces the password to provoke a failed login.
    void target(WireWriter& w,
                const std::string& password = str(velkor::test::SshdPeer::userPassword())) const
    {
        w.putText("127.0.0.1");
        w.putU16(m_peer.port());
        w.putText(str(velkor::test::SshdPeer::userName()));
        w.putText(password);
    }
    // The connection options, in the fixed order the operation reads them. The data mode travels
    // as a word; the values used here are extendedPassive, passive and active.
    static void options(WireWriter& w, const std::string& dataMode = "extendedPassive")
    {
        w.putBool(false); // explicitTls
        w.putBool(false); // implicitTls
        w.putBool(false); // allowInsecureTls
        w.putText("");    // tlsDomain
        w.putText(dataMode);
        w.putBool(false); // passiveNatWorkaround
    }
    static void texts(WireWriter& w, const std::vector<std::string>& list)
    {
        // The count goes first so that the reader knows where the list ends and the next field
        // begins.
        w.putCount(list.size());
        for (const std::string& t : list)
            w.putText(t);
    }
    // The place on disk of a path the server knows relative to its root, so ./x/y there is x/y
    // under rootPath here.
    QString local(const QString& rel) const { return QDir(m_peer.rootPath()).filePath(rel); }
    // Starts an upload of the files over passive mode into `sink`; the reply to the call.
    Bytes upload(const std::vector<std::string>& locals, const std::vector<std::string>& remotes,
                 std::int64_t sink)
    {
        WireWriter w;
        target(w);
        texts(w, locals);
        texts(w, remotes);
        options(w, "passive");
        // The sink number comes last and is sent as decimal text, not as an integer.
        w.putText(std::to_string(sink));
        // Only the reply to the call is returned here; how the files fared comes later through the
        // sink.
        return m_ops.reply(m_ops.call(24, std::move(w).bytes()));
    }
    // Its log names every login.
    static VsftpdPeer::Options logged()
    {
        VsftpdPeer::Options o;
        o.extraConfig = QStringLiteral("xferlog_enable=YES\n");
        return o;
    }

    // logged() is static because it runs while the members are still being built. The harness is
    // declared after the peer and is therefore destroyed first, while the server still runs.
    VsftpdPeer m_peer{logged()};
    OpHarness m_ops{&registerFtpOps};
};

TEST_F(FtpOps, ListRepliesEntriesAndTheDialogueWithTheSecretMasked)
{
    m_peer.addFile(QStringLiteral("docs/a.txt"), "abc");
    WireWriter w;
    target(w);
    w.putText("./docs");
    // Asks for active mode, where the client names a port and the server connects back. The log
    // must then show PORT or, in its extended form, EPRT.
    options(w, "active");
    const Bytes msg = m_ops.reply(m_ops.call(17, std::move(w).bytes()));
    // In these tests an action of 0 is a good reply or an event, 1 a failed call with a message
    // text, and 2 the end of a stream.
    ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
    const FtpListingReply reply = OpHarness::decode<contract::FtpListingReply>(msg);
    ASSERT_EQ(reply.entries.size(), 1u);
    EXPECT_EQ(reply.entries[0].name, "a.txt");
    EXPECT_EQ(reply.entries[0].path, "./docs/a.txt");
    EXPECT_EQ(reply.entries[0].sizeBytes, 3);
    EXPECT_TRUE(hasLine(reply.logLines, "> PASS ****"));
    EXPECT_TRUE(hasLine(reply.logLines, "> PORT") || hasLine(reply.logLines, "> EPRT")) << "active mode";
    // Looks for the password in all log lines, so a masked PASS line is not enough if the secret
    // shows up elsewhere.
    EXPECT_FALSE(hasLine(reply.logLines, str(velkor::test::SshdPeer::userPassword())));
}

TEST_F(FtpOps, StatOfAMissingPathFailsTheCallClearly)
{
    WireWriter w;
    target(w);
    w.putText("./nothing/here.txt");
    options(w);
    const Bytes msg = m_ops.reply(m_ops.call(22, std::move(w).bytes()));
    ASSERT_EQ(actionOf(msg), 1);
    EXPECT_NE(messageText(msg).find("no such file"), std::string::npos) << messageText(msg);
}

TEST_F(FtpOps, MkdirsMakesNestedFoldersAndExistingOnesAreFine)
{
    // The first folder of the request already exists when the call is made, so making it again has
    // to count as success.
    QDir(m_peer.rootPath()).mkpath(QStringLiteral("x"));
    m_peer.handOver();
    WireWriter w;
    target(w);
    // Parents are listed before their children, and each level is named.
    texts(w, {"./x", "./x/y", "./x/y/z"});
    options(w);
    const Bytes msg = m_ops.reply(m_ops.call(21, std::move(w).bytes()));
    EXPECT_EQ(actionOf(msg), 0) << messageText(msg);
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("x/y/z"))).isDir());
}

TEST_F(FtpOps, UploadStreamsOneDoneEventPerKeyThenEnds)
{
    QTemporaryDir src;
    std::vector<std::string> locals, remotes;
    for (int i = 0; i < 3; ++i) {
        const QString p = src.filePath(QStringLiteral("%1.bin").arg(i));
        // The sizes run from 70000 to 70002 bytes, so files swapped among each other would fail
        // the comparison at the end.
        ASSERT_TRUE(writeLocal(p, patterned(70000 + i)));
        locals.push_back(str(p));
        remotes.push_back("./" + std::to_string(i) + ".bin");
    }
    const std::int64_t sink = m_ops.newSink();
    const Bytes msg = upload(locals, remotes, sink);
    ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
    const std::vector<Bytes> events = m_ops.stream(sink);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(actionOf(events.back()), 2) << "the stream ends after the last file";
    std::set<std::string> doneKeys;
    // Stops before the last message, which is the end marker and holds no progress event. Writing
    // i + 1 on the left avoids an unsigned underflow for an empty list.
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        const TransferProgressEvent e = OpHarness::decode<contract::TransferProgressEvent>(events[i]);
        EXPECT_FALSE(e.key.empty());
        EXPECT_FALSE(e.name.empty());
        // Events that are not done report progress on the way; only the closing report of a file
        // says whether it succeeded.
        if (e.done) {
            EXPECT_TRUE(e.success) << e.error.value_or("");
            doneKeys.insert(e.key);
        }
    }
    // The set holds distinct keys, so this shows that each of the three files was reported done.
    EXPECT_EQ(doneKeys.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(readLocal(local(QStringLiteral("%1.bin").arg(i))) == patterned(70000 + i));
}

// A batch of many files goes over more than one login; its reports still come file by file in
// order (all of a file's before the next file's), and the files that fail in the middle (a local
// file not there, a folder the server does not have) fail alone, leaving no temporary behind.
TEST_F(FtpOps, AManyFileBatchReportsFileByFileInOrderAndAFailureInTheMiddleStaysItsOwn)
{
    QTemporaryDir src;
    constexpr int files = 9;
    std::vector<std::string> locals, remotes;
    for (int i = 0; i < files; ++i) {
        const QString p = src.filePath(QStringLiteral("%1.bin").arg(i));
        // File 4 is named in the request but not created, so reading it locally fails in the
        // middle of the batch.
        if (i != 4) {
            ASSERT_TRUE(writeLocal(p, patterned(3000 + i)));
        }
        locals.push_back(str(p));
        // File 6 exists locally but goes to a folder the server lacks, so this failure comes from
        // the remote side.
        remotes.push_back(i == 6 ? "./no-such-folder/6.bin" : "./m" + std::to_string(i) + ".bin");
    }
    const std::int64_t sink = m_ops.newSink();
    const Bytes msg = upload(locals, remotes, sink);
    ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
    const std::vector<Bytes> events = m_ops.stream(sink);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(actionOf(events.back()), 2) << "the stream ends after the last file";
    // Index of the file whose reports are due now. It moves on only when that file reports done,
    // so an early or late report of another file shows up as a mismatch.
    size_t current = 0;
    std::vector<TransferProgressEvent> done;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        const TransferProgressEvent e = OpHarness::decode<contract::TransferProgressEvent>(events[i]);
        // A key is the position in the batch, a colon and the remote path, such as
        // 6:./no-such-folder/6.bin. Cutting at the first colon gives 6, even if the path held a
        // colon of its own.
        const size_t position = std::stoul(e.key.substr(0, e.key.find(':')));
        EXPECT_EQ(position, current) << "a report of " << e.key << " while file " << current << " runs";
        EXPECT_EQ(e.key, std::to_string(position) + ":" + remotes[position]);
        if (e.done) {
            done.push_back(e);
            ++current;
        }
    }
    // Has to stop the test when reports are missing, because the checks below index this list by
    // file number.
    ASSERT_EQ(done.size(), size_t(files));
    for (int i = 0; i < files; ++i) {
        SCOPED_TRACE(i);
        // The neighbours of both files still have to arrive complete, which the rest of the loop
        // checks.
        if (i == 4 || i == 6) {
            EXPECT_FALSE(done[i].success);
            continue;
        }
        EXPECT_TRUE(done[i].success) << done[i].error.value_or("");
        EXPECT_TRUE(readLocal(local(QStringLiteral("m%1.bin").arg(i))) == patterned(3000 + i));
    }
    EXPECT_NE(done[4].error.value_or("").find("Cannot read local file"), std::string::npos);
    EXPECT_NE(done[6].error.value_or("").find("Upload of ./no-such-folder/6.bin failed"), std::string::npos)
        << done[6].error.value_or("");
    // Hidden files are included so that a temporary whose name begins with a dot is found as well.
    EXPECT_TRUE(QDir(m_peer.rootPath())
                    .entryList({QStringLiteral("*.velkor-upload-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// The app starts a batch as soon as the one before has reported its last file done, before that
// stream's end: the connection is back in the pool by then, so ten batches share one login.
TEST_F(FtpOps, ABatchStartedOnTheLastReportOfTheOneBeforeReusesItsLogin)
{
    QTemporaryDir src;
    constexpr int batches = 10;
    // Collects the local address and port of each control connection seen. A new login needs a new
    // connection and so would normally add another entry.
    std::set<std::string> controlPorts;
    for (int b = 0; b < batches; ++b) {
        std::vector<std::string> locals, remotes;
        for (int i = 0; i < 2; ++i) {
            const QString p = src.filePath(QStringLiteral("%1-%2.txt").arg(b).arg(i));
            ASSERT_TRUE(writeLocal(p, patterned(10 + i)));
            locals.push_back(str(p));
            remotes.push_back("./" + std::to_string(b) + "-" + std::to_string(i) + ".txt");
        }
        const std::int64_t sink = m_ops.newSink();
        const Bytes msg = upload(locals, remotes, sink);
        ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
        // Not a timing check: a generous bound so that a fault fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::set<std::string> doneKeys;
        // Polls the messages instead of waiting for the stream to end, because the next batch has
        // to start at the moment the last file is reported.
        while (doneKeys.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            // The keys are counted afresh from each snapshot of the messages.
            doneKeys.clear();
            for (const Bytes& m : m_ops.messages(sink)) {
                // The end message may already be there and cannot be decoded as a progress event.
                if (actionOf(m) != 0)
                    continue;
                const TransferProgressEvent e = OpHarness::decode<contract::TransferProgressEvent>(m);
                // A failed file is not counted, so a failure runs into the deadline and is caught
                // by the assertion after the loop.
                if (e.done && e.success)
                    doneKeys.insert(e.key);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(doneKeys.size(), 2u) << "batch " << b;
        // Our control connections to the server (data connections go to other ports of it).
        QByteArray out;
        // Asks for established TCP sockets whose remote port is the server's control port, without
        // a header line and with numeric ports.
        velkor::test::runProgram(QStringLiteral("ss"),
                                 {QStringLiteral("-Htn"), QStringLiteral("state"),
                                  QStringLiteral("established"),
                                  QStringLiteral("( dport = :%1 )").arg(m_peer.port())},
                                 &out);
        // When ss filters by a single state it leaves out the state column, so the fields are the
        // two queue sizes, the local address and the peer address. Index 2 is our own end; the
        // size check skips the empty piece after the last newline.
        for (const QByteArray& line : out.split('\n'))
            if (const QList<QByteArray> f = line.simplified().split(' '); f.size() >= 4)
                controlPorts.insert(f.at(2).toStdString());
    }
    // Spot check on the last file of the last batch: index 1 was written with 10 + 1 bytes.
    EXPECT_TRUE(readLocal(local(QStringLiteral("9-1.txt"))) == patterned(11));
    EXPECT_EQ(controlPorts.size(), 1u) << "control connections seen: " << controlPorts.size();
}

// Downloads of many small files, four at a time as the app's queue runs them, share the logins
// of the pool instead of logging in for every file.
TEST_F(FtpOps, SmallDownloadsFourAtATimeShareTheirLogins)
{
    // Twelve files at four at a time make three rounds. Later rounds can take over the connections
    // of the first.
    constexpr int files = 12;
    constexpr int width = 4;
    for (int i = 0; i < files; ++i)
        m_peer.addFile(QStringLiteral("d/%1.bin").arg(i), patterned(100 + i));
    // Counts successful logins in the server's log, which the fixture's xferlog option turns on.
    const auto logins = [this] { return m_peer.log().count("OK LOGIN"); };
    const qsizetype before = logins();
    for (int start = 0; start < files; start += width) {
        std::vector<std::int64_t> calls;
        for (int i = start; i < start + width; ++i) {
            WireWriter w;
            target(w);
            w.putText("./d/" + std::to_string(i) + ".bin");
            options(w, "passive");
            // All four calls of a round are started before the first reply is awaited, which is
            // what makes them run side by side.
            calls.push_back(m_ops.call(13, std::move(w).bytes()));
        }
        for (int i = start; i < start + width; ++i) {
            // The list holds only the calls of this round, so the index is taken relative to its
            // start: file 6 in the round from 4 is entry 2.
            const Bytes msg = m_ops.reply(calls[static_cast<size_t>(i - start)]);
            ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
            const Bytes data = OpHarness::decode<contract::Bytes>(msg);
            EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(data.data()),
                                   static_cast<qsizetype>(data.size())) == patterned(100 + i))
                << i;
        }
    }
    // The bound is looser than four on purpose of stability: it only rules out one login for each
    // file, not an extra connection now and then.
    EXPECT_LT(logins() - before, files) << "logins: " << logins() - before;
}

// The server's reply before the data names the file and its size ("... for /d/a.bin (1024
// bytes)"); a name that reads like a size there never shortens what a whole-file read returns,
// and with the size named no SIZE command goes to the server.
TEST_F(FtpOps, AWholeFileReadReturnsEveryByteWhateverTheNameSays)
{
    // Each file holds 1024 bytes. A size taken from the wrong part of the server's reply would
    // read 5 for the second name and 7 for the third and cut the content short.
    const char* const names[] = {"plain.bin", "odd (5 bytes).bin", "(7 bytes)", "x bytes).bin"};
    for (const char* name : names) {
        const QByteArray content = patterned(1024);
        m_peer.addFile(QStringLiteral("names/") + QString::fromUtf8(name), content);
        WireWriter w;
        target(w);
        w.putText(std::string("./names/") + name);
        options(w, "passive");
        const Bytes msg = m_ops.reply(m_ops.call(13, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 0) << name << ": " << messageText(msg);
        const Bytes data = OpHarness::decode<contract::Bytes>(msg);
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(data.data()),
                               static_cast<qsizetype>(data.size())) == content)
            << name << ": " << data.size() << " bytes";
    }
    // Shows that commands do appear in the log in this quoted form. Without it, finding no SIZE
    // command below would prove nothing.
    EXPECT_TRUE(m_peer.log().contains("\"RETR ")) << "the log names the commands";
    EXPECT_FALSE(m_peer.log().contains("\"SIZE "));
}

TEST_F(FtpOps, AWrongPasswordFailsTheStreamCallAndTheSinkStaysSilent)
{
    const std::int64_t sink = m_ops.newSink();
    WireWriter w;
    target(w, "not-the-password");
    texts(w, {"/etc/hostname"});
    texts(w, {"./h"});
    options(w);
    w.putText(std::to_string(sink));
    const Bytes msg = m_ops.reply(m_ops.call(24, std::move(w).bytes()));
    ASSERT_EQ(actionOf(msg), 1);
    EXPECT_NE(messageText(msg).find("authentication failed"), std::string::npos) << messageText(msg);
    // A call that failed has no stream, so not even an end message may reach the sink; the caller
    // learns of the failure from the reply alone.
    EXPECT_TRUE(m_ops.messages(sink).empty());

    WireWriter mismatch;
    target(mismatch);
    // Two local files against one remote path cannot be paired, so the call is refused even though
    // the login data is right.
    texts(mismatch, {"/a", "/b"});
    texts(mismatch, {"./a"});
    options(mismatch);
    mismatch.putText(std::to_string(m_ops.newSink()));
    EXPECT_EQ(actionOf(m_ops.reply(m_ops.call(24, std::move(mismatch).bytes()))), 1);
}

TEST_F(FtpOps, ReadChunksFromAnOffsetGivesTheFilesTail)
{
    // The file has 524387 bytes and reading starts at 262149, so 262238 bytes remain: 94 more than
    // 262144. The odd numbers make an offset rounded to a block boundary visible.
    const QByteArray content = patterned(262144 * 2 + 99);
    m_peer.addFile(QStringLiteral("r.bin"), content);
    const int64_t offset = 262144 + 5;
    const std::int64_t sink = m_ops.newSink();
    WireWriter w;
    target(w);
    w.putText("./r.bin");
    options(w);
    w.putI64(offset);
    w.putI64(262144);
    w.putText(std::to_string(sink));
    ASSERT_EQ(actionOf(m_ops.reply(m_ops.call(15, std::move(w).bytes()))), 0);
    const std::vector<Bytes> events = m_ops.stream(sink);
    // At least the done event and the end message are needed, since the second to last event is
    // picked by index below.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(actionOf(events.back()), 2);
    QByteArray got;
    const DownloadChunkEvent last =
        OpHarness::decode<contract::DownloadChunkEvent>(events[events.size() - 2]);
    EXPECT_TRUE(last.done && last.success);
    // Leaves out the last two messages, the done event and the end, so only events with data are
    // joined.
    for (size_t i = 0; i + 2 < events.size(); ++i) {
        const DownloadChunkEvent c = OpHarness::decode<contract::DownloadChunkEvent>(events[i]);
        got.append(reinterpret_cast<const char*>(c.chunk.data()), static_cast<qsizetype>(c.chunk.size()));
        // The progress counts from the start of the file, not from the offset: after the first n
        // bytes it reads 262149 + n.
        EXPECT_EQ(c.bytesReceived, offset + got.size());
        EXPECT_EQ(c.totalBytes, content.size());
    }
    EXPECT_TRUE(got == content.mid(offset));

    // The same file is then read in one call without a stream, where the content comes back in the
    // reply itself.
    WireWriter whole;
    target(whole);
    whole.putText("./r.bin");
    options(whole);
    const Bytes bytes = m_ops.reply(m_ops.call(13, std::move(whole).bytes()));
    ASSERT_EQ(actionOf(bytes), 0);
    const Bytes data = OpHarness::decode<contract::Bytes>(bytes);
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())) ==
                content);
}

TEST_F(FtpOps, DeleteReportsEachItemThenOneDoneEventThenEnds)
{
    // Makes a small tree: the file a, and a folder s with the file b. Removing t takes four
    // deletions, as a folder must be empty before it can go.
    m_peer.addFile(QStringLiteral("t/a"), "a");
    m_peer.addFile(QStringLiteral("t/s/b"), "b");
    const std::int64_t sink = m_ops.newSink();
    WireWriter w;
    target(w);
    w.putText("./t");
    // This flag is true for deleting a whole folder; the case below that deletes a single name
    // sends false.
    w.putBool(true);
    options(w);
    w.putText(std::to_string(sink));
    ASSERT_EQ(actionOf(m_ops.reply(m_ops.call(10, std::move(w).bytes()))), 0);
    const std::vector<Bytes> events = m_ops.stream(sink);
    ASSERT_EQ(events.size(), 6u) << "a, b, s, t, the done event, the end";
    EXPECT_EQ(actionOf(events.back()), 2);
    int done = 0;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        const TransferProgressEvent e = OpHarness::decode<contract::TransferProgressEvent>(events[i]);
        // The flag adds as 0 or 1, which makes done the number of final events.
        done += e.done;
        // Here transferredBytes counts deleted items, not bytes. The first four events carry 1, 2,
        // 3 and 4, and the done event at index 4 repeats 4, hence the minimum.
        EXPECT_EQ(e.transferredBytes, static_cast<int64_t>(std::min<size_t>(i + 1, 4)));
    }
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("t"))));
}

TEST_F(FtpOps, ListingKeepsControlCharactersAndANameThatWasNotUtf8IsRefusedUntouched)
{
    ASSERT_TRUE(QDir(m_peer.rootPath()).mkpath(QStringLiteral("odd")));
    const std::string dir = str(local(QStringLiteral("odd"))) + "/";
    const RemoveRawTree cleanup{dir};
    // Three files are made by their exact bytes: one name with control characters, one that is not
    // valid UTF-8, and one that really contains the replacement character. Their different
    // contents show later whether the right file was left alone.
    ASSERT_TRUE(writeRaw(dir + OddNames::escAndBel, "esc"));
    ASSERT_TRUE(writeRaw(dir + OddNames::notUtf8, "raw"));
    ASSERT_TRUE(writeRaw(dir + OddNames::replaced, "literal"));
    m_peer.handOver();
    {
        WireWriter w;
        target(w);
        w.putText("./odd");
        options(w);
        const Bytes msg = m_ops.reply(m_ops.call(17, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 0) << messageText(msg);
        // A multiset, because two different files are expected to show the same name; a plain set
        // would merge them.
        std::multiset<std::string> names;
        for (const RemoteFileInfo& e : OpHarness::decode<contract::FtpListingReply>(msg).entries)
            names.insert(e.name);
        EXPECT_EQ(names.count(OddNames::escAndBel), 1u) << "the name as the server holds it";
        EXPECT_EQ(names.count(OddNames::replaced), 2u) << "the byte that is not UTF-8 arrives as U+FFFD";
    }

    // This one name now stands for two files on the server, so acting on it could hit the wrong
    // one. The operations below must refuse it even though a file with literally this name exists.
    const std::string replaced = "./odd/" + OddNames::replaced;
    const std::string why = "The name \"" + OddNames::replaced +
                            "\" is not valid UTF-8 on the server; it cannot be opened from here.";
    QTemporaryDir src;
    const QString upload = src.filePath(QStringLiteral("new.txt"));
    ASSERT_TRUE(writeLocal(upload, "overwritten"));
    // One operation to try on the ambiguous name. The args function writes what follows the
    // connection fields, and it uses the sink only for the operations that stream.
    struct Case
    {
        const char* name;
        std::int32_t op;
        std::function<void(WireWriter&, std::int64_t sink)> args;
    };
    const Case cases[] = {
        {"stat", 22,
         [&](WireWriter& w, std::int64_t) {
             w.putText(replaced);
             options(w);
         }},
        {"download", 13,
         [&](WireWriter& w, std::int64_t) {
             w.putText(replaced);
             options(w);
         }},
        {"delete", 10,
         [&](WireWriter& w, std::int64_t sink) {
             w.putText(replaced);
             w.putBool(false);
             options(w);
             w.putText(std::to_string(sink));
         }},
        {"upload over it", 24,
         [&](WireWriter& w, std::int64_t sink) {
             texts(w, {str(upload)});
             texts(w, {replaced});
             options(w);
             w.putText(std::to_string(sink));
         }},
        {"folder under it", 21,
         [&](WireWriter& w, std::int64_t) {
             // Here the ambiguous name is only the parent of the folder to be made; the refusal
             // must cover it all the same and name the parent, not the new folder.
             texts(w, {replaced + "/sub"});
             options(w);
         }},
    };
    for (const Case& c : cases) {
        // Each case gets a sink of its own, so a stray message can be traced to the operation that
        // sent it.
        const std::int64_t sink = m_ops.newSink();
        WireWriter w;
        target(w);
        c.args(w, sink);
        const Bytes msg = m_ops.reply(m_ops.call(c.op, std::move(w).bytes()));
        ASSERT_EQ(actionOf(msg), 1) << c.name;
        // The text is compared whole, so all five operations have to give the same explanation.
        EXPECT_EQ(messageText(msg), why) << c.name;
        EXPECT_TRUE(m_ops.messages(sink).empty()) << c.name << ": no stream starts";
    }
    // Reads the files back by their raw names: none was deleted, and the upload put its content
    // into neither of the two look-alikes.
    EXPECT_EQ(readRaw(dir + OddNames::notUtf8), "raw");
    EXPECT_EQ(readRaw(dir + OddNames::replaced), "literal");
    EXPECT_EQ(readRaw(dir + OddNames::escAndBel), "esc");
}

} // namespace
} // namespace velkor::native::test
