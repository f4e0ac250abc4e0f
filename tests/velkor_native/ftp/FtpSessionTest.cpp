/*
 * Drives the FTP session against a real vsftpd process and checks both what the session reports
 * and what ends up on disk. The fixture gives each case its own server; files are planted straight
 * into the server's root folder, the session works on them over the loopback, and the results are
 * read back from that folder or from recorded events. Downloads, uploads and deletions report
 * through a callback whose return value says whether to go on, and they close with a done event.
 * Paths are used in two spellings, relative to the login folder ("./x") and absolute. A case is
 * skipped when the server cannot start.
 */
#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ftp/FtpSession.h"
#include "peers/PeerProcess.h"
#include "peers/VsftpdPeer.h"
#include "velkor_native/ftp/FtpTestSupport.h"

namespace velkor::native::test {
namespace {

using velkor::test::VsftpdPeer;

// Every plain-FTP case runs in each data connection mode.
class FtpOnVsftpd : public testing::TestWithParam<FtpDataMode>
{
protected:
    // start() answers with an empty string on success and with the reason otherwise. Skipping in
    // SetUp keeps the test body from running, so the cases can use the server without checking it
    // again.
    void SetUp() override
    {
        if (const QString why = m_peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
    }

    // Gives a new session in the mode under test. The cases mostly call list, stat or upload on it
    // straight away, without open(), so they also rely on the session connecting by itself on
    // first use.
    FtpSession session() const
    {
        FtpOptions o;
        o.dataMode = GetParam();
        return FtpSession(vsftpdTarget(m_peer.port()), o);
    }
    QString local(const QString& rel) const { return QDir(m_peer.rootPath()).filePath(rel); }
    // The same disk path serves as a remote path, which works because the server shows the real
    // file system and not a root of its own.
    std::string abs(const QString& rel) const { return str(local(rel)); }

    // Capped at 200 MiB/s, so a large upload on an idle loopback still runs long enough to be cut
    // midway; the other cases move a few megabytes at most.
    VsftpdPeer m_peer{VsftpdPeer::Options{.extraConfig = QStringLiteral("local_max_rate=209715200\n")}};
};

TEST_P(FtpOnVsftpd, ListsTheLoginFolderAndAbsolutePaths)
{
    m_peer.addFile(QStringLiteral("a.txt"), "hello");
    m_peer.addFile(QStringLiteral("with space.txt"), "x");
    m_peer.addFile(QStringLiteral(".hidden"), "");
    // Brings the folder sub into being as well, so the login folder holds four entries: two plain
    // files, the dot file and sub.
    m_peer.addFile(QStringLiteral("sub/inner.bin"), patterned(3000));

    FtpSession s = session();
    auto root = s.list(".");
    ASSERT_TRUE(root) << root.error();
    // Keyed by name, so the checks do not depend on the order in which the server lists.
    std::map<std::string, RemoteEntry> byName;
    for (const RemoteEntry& e : root.value())
        byName[e.name] = e;
    // Asserted before the lookups below, because operator[] adds an empty entry for a name that is
    // missing, and a test of the count after them would be worthless.
    ASSERT_EQ(byName.size(), 4u) << "names: dot files included, . and .. left out";
    // A path is the folder as it was asked for plus the name, so listing "." gives "./a.txt" and
    // listing an absolute folder gives absolute paths.
    EXPECT_EQ(byName["a.txt"].path, "./a.txt");
    EXPECT_EQ(byName["a.txt"].sizeBytes, 5);
    EXPECT_FALSE(byName["a.txt"].isDir);
    EXPECT_GT(byName["a.txt"].modifiedEpochMs, 0);
    EXPECT_EQ(byName["with space.txt"].path, "./with space.txt");
    EXPECT_TRUE(byName["sub"].isDir);
    EXPECT_TRUE(byName.count(".hidden"));

    auto sub = s.list(abs(QStringLiteral("sub")));
    ASSERT_TRUE(sub) << sub.error();
    ASSERT_EQ(sub->size(), 1u);
    EXPECT_EQ(sub->at(0).path, abs(QStringLiteral("sub/inner.bin")));
    EXPECT_EQ(sub->at(0).sizeBytes, 3000);

    // The same session lists a relative folder after an absolute one.
    auto again = s.list("./sub");
    ASSERT_TRUE(again) << again.error();
    ASSERT_EQ(again->size(), 1u);
    // A session left standing in the folder of the absolute listing would look for sub inside sub
    // and fail here.
    EXPECT_EQ(again->at(0).path, "./sub/inner.bin");

    // In the log ">" marks what the session sent and "<" what the server answered; 230 is the FTP
    // reply for a completed login.
    const auto log = s.logLines();
    EXPECT_TRUE(hasLine(log, "> USER velkortest"));
    EXPECT_TRUE(hasLine(log, "> PASS ****"));
    EXPECT_FALSE(hasLine(log, str(velkor::test::SshdPeer::userPassword())))
        << "the password never reaches the log";
    EXPECT_TRUE(hasLine(log, "< 230"));
}

TEST_P(FtpOnVsftpd, StatsFilesFoldersAndFailsClearlyOnAMissingPath)
{
    m_peer.addFile(QStringLiteral("docs/r.pdf"), patterned(777));
    FtpSession s = session();
    auto file = s.stat("./docs/r.pdf");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->name, "r.pdf");
    EXPECT_EQ(file->path, "./docs/r.pdf");
    EXPECT_FALSE(file->isDir);
    EXPECT_EQ(file->sizeBytes, 777);
    // A second of difference is allowed, since FTP time stamps commonly carry whole seconds while
    // the file system keeps finer parts.
    EXPECT_NEAR(static_cast<double>(file->modifiedEpochMs),
                static_cast<double>(
                    QFileInfo(local(QStringLiteral("docs/r.pdf"))).lastModified().toMSecsSinceEpoch()),
                1000.0);

    auto dir = s.stat(abs(QStringLiteral("docs")));
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(dir->isDir);

    // The parent folder exists and only the file is missing. The error has to carry both the path
    // as it was asked for and the reason.
    auto missing = s.stat("./docs/nope.txt");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("./docs/nope.txt"), std::string::npos) << missing.error();
    EXPECT_NE(missing.error().find("no such file"), std::string::npos) << missing.error();
}

TEST_P(FtpOnVsftpd, MakesNestedFoldersAndTakesExistingOnesAsMade)
{
    m_peer.addFile(QStringLiteral("have/keep.txt"), "k");
    FtpSession s = session();
    // Parents first as the app sends them, an existing one among them, and one whose parent is missing.
    auto made = s.mkdirs({"./have", "./have/a", "./have/a/b", abs(QStringLiteral("lone/deep/er"))});
    // The list holds neither lone nor lone/deep, so mkdirs has to make both on its way to
    // lone/deep/er.
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("have/a/b"))).isDir());
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("lone/deep/er"))).isDir());
    // Taking an existing folder as made must leave its content alone.
    EXPECT_TRUE(QFileInfo::exists(local(QStringLiteral("have/keep.txt"))));
    // Asking again for a folder that the first call made is a success too, so a caller may repeat
    // the whole list.
    auto again = s.mkdirs({"./have/a/b"});
    EXPECT_TRUE(again) << again.error();

    // A folder where a file stands cannot be made, and says so.
    auto clash = s.mkdirs({"./have/keep.txt"});
    ASSERT_FALSE(clash);
    EXPECT_NE(clash.error().find("keep.txt"), std::string::npos) << clash.error();
}

TEST_P(FtpOnVsftpd, ReadsWholeFilesAndChunksFromAnOffset)
{
    // 787,432 bytes: three times the chunk limit plus 1000, so a read from the start cannot end on
    // a chunk boundary.
    const QByteArray content = patterned(262144 * 3 + 1000);
    m_peer.addFile(QStringLiteral("big.bin"), content);
    FtpSession s = session();
    auto whole = s.readFile("./big.bin");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_TRUE(QByteArray::fromStdString(whole.value()) == content);

    // The start, one byte in, exactly one chunk in, and ten bytes before the end, where only those
    // ten bytes may arrive.
    for (int64_t offset : {int64_t(0), int64_t(1), int64_t(262144), int64_t(content.size() - 10)}) {
        ChunkRecorder rec;
        s.readChunks("./big.bin", offset, 262144, rec.sink());
        ASSERT_FALSE(rec.events.empty());
        // The last event only closes the transfer: it has done set and carries no bytes, so all
        // data must have come in the events before it.
        const DownloadChunk& last = rec.events.back();
        ASSERT_TRUE(last.done);
        EXPECT_TRUE(last.success) << last.error.value_or("");
        EXPECT_TRUE(last.chunk.empty());
        EXPECT_TRUE(rec.data() == content.mid(offset)) << "offset " << offset;
        // bytesReceived is a position in the file and not a count of this call's bytes: it starts
        // from the offset, so after a first chunk of n bytes from offset 262144 it reads 262144 +
        // n. totalBytes is likewise the size of the whole file, not what is left of it.
        int64_t position = offset;
        for (size_t i = 0; i + 1 < rec.events.size(); ++i) {
            const DownloadChunk& c = rec.events[i];
            EXPECT_FALSE(c.done);
            // 262144 is an upper limit. Shorter chunks are allowed anywhere, not just at the end.
            EXPECT_LE(c.chunk.size(), 262144u);
            position += static_cast<int64_t>(c.chunk.size());
            EXPECT_EQ(c.bytesReceived, position);
            EXPECT_EQ(c.totalBytes, content.size());
        }
    }

    // A file that cannot be opened gives no data events, just the one done event with success off.
    ChunkRecorder missing;
    s.readChunks("./gone.bin", 0, 262144, missing.sink());
    ASSERT_EQ(missing.events.size(), 1u);
    EXPECT_TRUE(missing.events[0].done);
    EXPECT_FALSE(missing.events[0].success);
}

TEST_P(FtpOnVsftpd, ReportsAFileThatChangesDuringTheDownload)
{
    // 16 MiB against chunks of at most 256 KiB, so the first event comes long before the end of
    // the file.
    const QByteArray content = patterned(16 << 20);
    m_peer.addFile(QStringLiteral("moving.bin"), content);
    FtpSession s = session();
    ChunkRecorder rec;
    bool cut = false;
    // The read starts at 262144 and the file shrinks to 300000, so the offset stays valid and the
    // file just ends early, with 37,856 bytes left after the offset instead of some 16 million.
    s.readChunks("./moving.bin", 262144, 262144, [&](const DownloadChunk& c) {
        rec.events.push_back(c);
        // The resize happens once, at the first event; later events are only recorded.
        if (!cut) {
            cut = true;
            QFile::resize(local(QStringLiteral("moving.bin")), 300000); // shrinks under the server's feet
        }
        return true;
    });
    ASSERT_FALSE(rec.events.empty());
    const DownloadChunk& last = rec.events.back();
    EXPECT_TRUE(last.done);
    // A short file must not pass for a complete download, even though the bytes that did arrive
    // came without trouble.
    EXPECT_FALSE(last.success);
    EXPECT_TRUE(last.error && !last.error->empty());
}

TEST_P(FtpOnVsftpd, UploadsABatchWithOneDoneEventPerKey)
{
    QTemporaryDir localDir;
    std::vector<std::string> locals, remotes;
    std::vector<QByteArray> contents;
    for (int i = 0; i < 3; ++i) {
        // The sizes are 17, 100017 and 200017 bytes, and the content is kept to compare with what
        // lands on the server.
        contents.push_back(patterned(100000 * i + 17));
        const QString p = localDir.filePath(QStringLiteral("f%1.bin").arg(i));
        ASSERT_TRUE(writeLocal(p, contents.back()));
        locals.push_back(str(p));
    }
    // This local file is never written. It stands fourth, with another upload after it, so the
    // batch must go on past a failure.
    locals.push_back(str(localDir.filePath(QStringLiteral("missing.bin"))));
    remotes = {"./up/f0.bin", "./up/f1.bin", abs(QStringLiteral("up/f2.bin")), "./up/missing.bin"};
    // The same file twice in one batch still gets two keys.
    locals.push_back(locals[0]);
    remotes.push_back("./up/again.bin");

    FtpSession s = session();
    ASSERT_TRUE(s.mkdirs({"./up"}));
    ProgressRecorder rec;
    s.upload(locals, remotes, rec.sink());

    const auto done = rec.doneEvents();
    // Five pairs of local and remote paths give five done events, the failed one included.
    ASSERT_EQ(done.size(), 5u);
    std::set<std::string> keys;
    for (const auto& d : done)
        keys.insert(d.key);
    // A set drops repeats, so five entries mean that no two done events share a key.
    EXPECT_EQ(keys.size(), 5u);
    // The done events are matched by their place in the batch, so they must arrive in the order of
    // the lists. Index 3 is the missing local file, and index 4 is f0.bin sent a second time under
    // another name.
    for (int i : {0, 1, 2, 4}) {
        EXPECT_TRUE(done[i].success) << done[i].key << ": " << done[i].error.value_or("");
        EXPECT_EQ(done[i].transferredBytes, done[i].totalBytes);
    }
    EXPECT_FALSE(done[3].success);
    // The error has to name the file, as the other uploads of the batch succeed and the text alone
    // must tell which one did not.
    EXPECT_NE(done[3].error.value_or("").find("missing.bin"), std::string::npos);
    EXPECT_EQ(done[0].name, "f0.bin");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(readLocal(local(QStringLiteral("up/f%1.bin").arg(i))) == contents[i]);
    EXPECT_TRUE(readLocal(local(QStringLiteral("up/again.bin"))) == contents[0]);
    // Every event names a key of the batch, and the done event is each key's last.
    for (size_t i = 0; i < rec.events.size(); ++i) {
        EXPECT_TRUE(keys.count(rec.events[i].key));
        if (!rec.events[i].done)
            continue;
        for (size_t j = i + 1; j < rec.events.size(); ++j)
            EXPECT_NE(rec.events[j].key, rec.events[i].key);
    }
}

TEST_P(FtpOnVsftpd, ABrokenConnectionFailsTheRestOfTheBatch)
{
    QTemporaryDir localDir;
    std::vector<std::string> locals, remotes;
    for (int i = 0; i < 4; ++i) {
        const QString p = localDir.filePath(QStringLiteral("b%1").arg(i));
        ASSERT_TRUE(writeLocal(p, patterned(1000)));
        locals.push_back(str(p));
        remotes.push_back("./b" + std::to_string(i));
    }
    FtpSession s = session();
    ProgressRecorder rec;
    s.upload(locals, remotes, [&](const TransferProgress& p) {
        rec.events.push_back(p);
        // Stopping inside the callback puts the loss exactly between two files: the first is
        // finished and the other three are still to be sent.
        if (p.done && p.success)
            m_peer.stop(); // the server goes away after the first file
        // Returning true asks the upload to go on, so the three failures come from the lost
        // connection and not from the listener leaving.
        return true;
    });
    const auto done = rec.doneEvents();
    // Files that could no longer be sent still get their own done event with an error, so nobody
    // waits for a key that never ends.
    ASSERT_EQ(done.size(), 4u);
    EXPECT_TRUE(done[0].success);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(done[i].success) << done[i].key;
        EXPECT_TRUE(done[i].error && !done[i].error->empty());
    }
}

TEST_P(FtpOnVsftpd, DeletesRecursivelyWithOneEventPerItemAndOneDoneEvent)
{
    m_peer.addFile(QStringLiteral("tree/a.txt"), "a");
    m_peer.addFile(QStringLiteral("tree/.dot"), "d");
    m_peer.addFile(QStringLiteral("tree/x/b.txt"), "b");
    m_peer.addFile(QStringLiteral("tree/x/y/c.txt"), "c");
    // An empty folder holds nothing that would lead to it, so it checks that folders are counted
    // and removed in their own right.
    QDir(m_peer.rootPath()).mkpath(QStringLiteral("tree/empty"));
    m_peer.addFile(QStringLiteral("outside.txt"), "stay");
    // A link to a folder outside the tree is removed as a link; what it points at stays.
    QFile::link(m_peer.rootPath(), local(QStringLiteral("tree/x/link-to-root")));
    m_peer.handOver();

    FtpSession s = session();
    ProgressRecorder rec;
    s.remove("./tree", true, rec.sink());
    ASSERT_FALSE(rec.events.empty());
    const auto done = rec.doneEvents();
    // Nine items go, yet only the whole removal is marked done; the events for single items have
    // done off.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(rec.events.back().done);
    EXPECT_TRUE(done[0].success) << done[0].error.value_or("");
    // 5 entries (4 files + 1 link) and 4 folders (tree, x, y, empty).
    EXPECT_EQ(rec.events.size(), 10u);
    // For a removal the byte fields count items: the events run 1 of 9, 2 of 9 and so on. The
    // total is 9 from the first event, so the tree has been counted before any item is reported.
    for (size_t i = 0; i + 1 < rec.events.size(); ++i) {
        EXPECT_EQ(rec.events[i].transferredBytes, static_cast<int64_t>(i + 1));
        EXPECT_EQ(rec.events[i].totalBytes, 9);
        EXPECT_FALSE(rec.events[i].name.empty());
    }
    // The last event is the done event, so the one before it belongs to the last item. A folder
    // can be removed only when it is empty, which is why ./tree must come after all it holds.
    EXPECT_EQ(rec.events[rec.events.size() - 2].key, "./tree") << "the folder itself goes last";
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("tree"))));
    EXPECT_TRUE(QFileInfo::exists(local(QStringLiteral("outside.txt"))));

    ProgressRecorder file;
    // The second argument is false here, for a single file, which gives one item event and the
    // done event.
    s.remove("./outside.txt", false, file.sink());
    ASSERT_EQ(file.events.size(), 2u);
    EXPECT_TRUE(file.events[1].done && file.events[1].success);
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("outside.txt"))));

    // The file is already gone, so no item event comes, only a done event that reports the
    // failure.
    ProgressRecorder gone;
    s.remove("./outside.txt", false, gone.sink());
    ASSERT_EQ(gone.events.size(), 1u);
    EXPECT_TRUE(gone.events[0].done);
    EXPECT_FALSE(gone.events[0].success);

    // The root in any spelling is refused before any command goes out.
    m_peer.addFile(QStringLiteral("still.txt"), "here");
    // "." is the login folder and counts as a root here. The calls ask for a recursive removal, so
    // one that got through would take still.txt along.
    for (const char* root : {"/", "//", "///", "."}) {
        ProgressRecorder refused;
        s.remove(root, true, refused.sink());
        ASSERT_EQ(refused.events.size(), 1u) << root;
        EXPECT_FALSE(refused.events[0].success) << root;
    }
    EXPECT_TRUE(QFileInfo::exists(local(QStringLiteral("still.txt"))));
}

// The names of upload temporaries left in a folder.
QStringList uploadTemporaries(const QString& folder)
{
    // The temporaries start with a dot. Without QDir::Hidden this list would stay empty, and the
    // checks that no temporary is left would pass whatever lay in the folder.
    return QDir(folder).entryList({QStringLiteral("*.velkor-upload-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

// A killed run's hidden temporary for a file is removed when the file is uploaded again; only
// names of our own making for that target go, and never one this process may still be writing.
TEST_P(FtpOnVsftpd, AnUploadRemovesTheTemporaryAKilledUploadOfTheSameFileLeft)
{
    m_peer.addFile(QStringLiteral("dir/target.bin"), "old");
    // The one planted file that has to go: the target's own name followed by the tag of another
    // run.
    m_peer.addFile(QStringLiteral("dir/.target.bin.velkor-upload-0123456789ab"), QByteArray(4096, 'k'));
    // Carries the same tag but belongs to another target, so the upload of target.bin must leave
    // it.
    m_peer.addFile(QStringLiteral("dir/.other.txt.velkor-upload-0123456789ab"), "another file's");
    // The target matches but the ending does not have the form of a tag, so the name alone does
    // not prove where the file came from.
    m_peer.addFile(QStringLiteral("dir/.target.bin.velkor-upload-notours"), "not our naming");
    // uploadTag() is the tag of this very process, and a file that carries it could belong to an
    // upload still under way.
    const QString mine = QStringLiteral(".target.bin.velkor-upload-") + QString::fromStdString(uploadTag());
    m_peer.addFile(QStringLiteral("dir/") + mine, "this process may be writing it");
    QTemporaryDir localDir;
    const QString source = localDir.filePath(QStringLiteral("new.bin"));
    ASSERT_TRUE(writeLocal(source, "new bytes"));
    FtpSession s = session();
    ProgressRecorder rec;
    s.upload({str(source)}, {"dir/target.bin"}, rec.sink());
    ASSERT_EQ(rec.doneEvents().size(), 1u);
    EXPECT_TRUE(rec.doneEvents()[0].success) << rec.doneEvents()[0].error.value_or("");
    EXPECT_EQ(readLocal(local(QStringLiteral("dir/target.bin"))), "new bytes");
    QStringList left = uploadTemporaries(local(QStringLiteral("dir")));
    // Both lists are sorted, because the place of the third name depends on this run's tag.
    left.sort();
    QStringList expected{QStringLiteral(".other.txt.velkor-upload-0123456789ab"),
                         QStringLiteral(".target.bin.velkor-upload-notours"), mine};
    expected.sort();
    EXPECT_EQ(left, expected);
}

// An upload that replaces a file and is cut midway, by the server's side of the connection going
// away or by its listener leaving, leaves the old file whole, round after round; the temporary
// file goes once the session can reach the server again.
TEST_P(FtpOnVsftpd, AnUploadCutMidwayLeavesTheFileItReplacesWhole)
{
    const QByteArray before = patterned(300000);
    m_peer.addFile(QStringLiteral("target.bin"), before);
    QTemporaryDir localDir;
    // Large enough that the first progress report (after 100 ms) comes well before the end.
    const QString source = localDir.filePath(QStringLiteral("new.bin"));
    // 160 MiB at the server's limit of 200 MiB/s takes about 0.8 seconds, which leaves ample time
    // after the first report to cut the upload.
    ASSERT_TRUE(writeLocal(source, QByteArray(160 << 20, 'N')));
    // Each round cuts once from either side, four cuts in all, so a temporary left by one of them
    // would show up in the check after it.
    for (int round = 0; round < 2; ++round) {
        for (bool serverGone : {true, false}) {
            SCOPED_TRACE(testing::Message() << "round " << round << (serverGone ? " server" : " listener"));
            FtpSession s = session();
            // Opened ahead of the upload because the server's processes for this connection exist
            // only once it stands; the next line collects them.
            ASSERT_TRUE(s.open());
            // Only these are killed later. The listening process itself stays up, so
            // removeLeftovers() and the next round can connect again.
            const QList<qint64> connection = velkor::test::descendantsOf(m_peer.pid());
            bool cutMidway = false;
            ProgressRecorder rec;
            s.upload({str(source)}, {"./target.bin"}, [&](const TransferProgress& p) {
                rec.events.push_back(p);
                // Waits for the first report with bytes already moved, and cuts once. Earlier
                // reports and the done event pass through.
                if (p.done || cutMidway || p.transferredBytes <= 0)
                    return true;
                cutMidway = true;
                // Returning false is how the listener leaves; the server is untouched in that
                // case.
                if (!serverGone)
                    return false;
                velkor::test::killProcesses(connection);
                return true;
            });
            ASSERT_TRUE(cutMidway) << "the upload ended before it could be cut";
            // The old bytes can only survive if the new ones go to a temporary file and take the
            // target's name after the last byte.
            EXPECT_TRUE(readLocal(local(QStringLiteral("target.bin"))) == before);
            // With its connection dead the session cannot delete the temporary, so
            // removeLeftovers() does it over a new one. When the listener leaves, the connection
            // still works and the temporary must be gone once upload() returns.
            if (serverGone) {
                const auto done = rec.doneEvents();
                ASSERT_EQ(done.size(), 1u);
                EXPECT_FALSE(done[0].success);
                s.removeLeftovers();
            }
            EXPECT_TRUE(uploadTemporaries(m_peer.rootPath()).isEmpty())
                << str(uploadTemporaries(m_peer.rootPath()).join(QLatin1Char(' ')));
        }
    }
    // After four cuts an upload left to run must still replace the file: the size goes from 300000
    // to 167,772,160 bytes.
    FtpSession s = session();
    ProgressRecorder whole;
    s.upload({str(source)}, {"./target.bin"}, whole.sink());
    ASSERT_EQ(whole.doneEvents().size(), 1u);
    EXPECT_TRUE(whole.doneEvents()[0].success) << whole.doneEvents()[0].error.value_or("");
    EXPECT_EQ(QFileInfo(local(QStringLiteral("target.bin"))).size(), qint64(160 << 20));
    EXPECT_TRUE(uploadTemporaries(m_peer.rootPath()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(DataModes, FtpOnVsftpd,
                         testing::Values(FtpDataMode::Passive, FtpDataMode::ExtendedPassive,
                                         FtpDataMode::Active),
                         [](const testing::TestParamInfo<FtpDataMode>& i) {
                             // These words become part of the test names, where googletest accepts
                             // only letters, digits and underscores and wants each name once.
                             return std::string(i.param == FtpDataMode::Passive           ? "Passive"
                                                : i.param == FtpDataMode::ExtendedPassive ? "ExtendedPassive"
                                                                                          : "Active");
                         });

TEST(FtpFailures, WrongPasswordAndNoServerGiveTextsTheBrowserRecognises)
{
    VsftpdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    FtpTarget bad = vsftpdTarget(peer.port());
    bad.password = "wrong";
    FtpSession s(bad, {});
    // No open() before it, so the failed login has to come out of list() with its text and kind
    // intact.
    auto r = s.list(".");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("authentication failed"), std::string::npos) << r.error();
    EXPECT_EQ(r.kind(), ErrorKind::Auth);
    EXPECT_TRUE(hasLine(s.logLines(), "> PASS ****"));
    // A password the server rejects is masked in the log just like a good one.
    EXPECT_FALSE(hasLine(s.logLines(), "wrong"));

    // With the server stopped nothing listens on its port any more, so the next attempt is refused
    // at once and counts as a network error, not a login error.
    peer.stop();
    FtpSession none(vsftpdTarget(peer.port()), {});
    auto refused = none.open();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("refused"), std::string::npos) << refused.error();
    EXPECT_EQ(refused.kind(), ErrorKind::Network);

    // The host holds a slash and is turned down for its form, with a text of its own instead of a
    // connection error.
    FtpSession injected(FtpTarget{"127.0.0.1/evil", 21, "u", "p"}, {});
    auto inj = injected.open();
    ASSERT_FALSE(inj);
    EXPECT_NE(inj.error().find("Invalid FTP host"), std::string::npos);
}

TEST(FtpFailures, PathsWithLineBreaksNeverReachTheServer)
{
    VsftpdPeer peer;
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    peer.addFile(QStringLiteral("victim.txt"), "v");
    FtpSession s(vsftpdTarget(peer.port()), {});
    // An FTP command ends at its line break, so a path sent as it stands would make the server
    // read the rest as a second command, here one that deletes victim.txt.
    EXPECT_FALSE(s.mkdirs({"./x\r\nDELE victim.txt"}));
    EXPECT_FALSE(s.stat("./x\r\nDELE victim.txt"));
    // A bare line feed is refused as well, not just the pair with a carriage return.
    EXPECT_FALSE(s.list("./x\nDELE victim.txt"));
    EXPECT_TRUE(QFileInfo::exists(QDir(peer.rootPath()).filePath(QStringLiteral("victim.txt"))));
    EXPECT_FALSE(hasLine(s.logLines(), "DELE"));
}

} // namespace
} // namespace velkor::native::test
