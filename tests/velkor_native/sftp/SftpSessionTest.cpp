/*
 * Exercises SftpSession (listing, stat, folders, reads, uploads, deletes) and SshListing (listing
 * and home folder through a command) against a running sshd. Server and tests share one file
 * system, so a test lays its files down with put, acts through the session, and checks the result
 * on disk. Reads, uploads and deletes report to a callback whose return value says whether to go
 * on; the recorders collect those events. Several tests use the callback as the moment to shrink
 * the file, kill the connection or leave, because that is when the transfer is surely under way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "peers/SshdPeer.h"
#include "sftp/SftpSession.h"
#include "sftp/SshListing.h"
#include "ssh/SshTestSupport.h"
#include "velkor_native/TransferTestSupport.h"

namespace velkor::native::test {
namespace {

using velkor::test::SshdPeer;

// sshd with internal-sftp; each test works in a fresh folder that the test user owns.
class SftpOnSshd : public testing::Test
{
protected:
    void SetUp() override
    {
        // An empty reason means sshd is running; otherwise the test is skipped and its body does
        // not run.
        if (const QString why = m_peer.start(); !why.isEmpty())
            GTEST_SKIP() << str(why);
        // QTemporaryDir keeps its folder to the owner; 0755 lets others enter and read it as well.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther);
        handOver();
    }
    // Recursive, so it also takes back files whose owner a test changed on purpose. Such a change
    // has to come after the last call of this or of put.
    void handOver() const
    {
        velkor::test::runProgram(QStringLiteral("chown"),
                                 {QStringLiteral("-R"), SshdPeer::userName(), m_dir.path()});
    }
    // Gives a session that has not logged in yet: a refused key shows at the first operation, and
    // a test that needs the connection to exist calls open itself.
    SftpSession session(bool trusted = true) const
    {
        return SftpSession(velkor::test::sshTarget(m_peer, {}, trusted));
    }
    QString local(const QString& rel) const { return QDir(m_dir.path()).filePath(rel); }
    // The same absolute path as local gives, since the server sees the same file system.
    std::string remote(const QString& rel) const { return str(local(rel)); }
    // Makes missing parent folders, writes the file and hands the whole tree over. An ASSERT that
    // fails in here leaves put alone; the calling test runs on.
    void put(const QString& rel, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(local(rel)).path());
        ASSERT_TRUE(writeLocal(local(rel), data));
        handOver();
    }

    SshdPeer m_peer;
    QTemporaryDir m_dir;
};

TEST_F(SftpOnSshd, AnUntrustedHostKeyFailsWithTheMarkerBeforeLoggingIn)
{
    SftpSession s = session(false);
    auto r = s.list(remote(QStringLiteral(".")));
    ASSERT_FALSE(r);
    EXPECT_TRUE(s.hostKeyRejected());
    // The marker carries the key's id and its fingerprint, each closed by a separator, so both
    // have to be complete to match.
    const std::string expected =
        "velkor-knownhost-v1|new|" + str(m_peer.hostKeyId()) + "|" + str(m_peer.hostKeyFingerprint()) + "|";
    EXPECT_NE(r.error().find(expected), std::string::npos) << r.error();
    // The error text alone would not show how far the login got, so the server's own log is asked.
    EXPECT_FALSE(m_peer.log().contains("Accepted password")) << "no password goes to an untrusted server";
}

TEST_F(SftpOnSshd, ListsEntriesFollowsLinksAndKeepsBackslashNames)
{
    // A doubled backslash in these literals is one backslash in the file name.
    put(QStringLiteral("a.txt"), "hello");
    put(QStringLiteral(".dot"), "");
    put(QStringLiteral("sub/inner"), "1234");
    put(QStringLiteral("back\\slash"), "x");
    // The links are made on disk with absolute targets; the listing has to report what they point
    // at, a folder and a file of 5 bytes.
    QFile::link(local(QStringLiteral("sub")), local(QStringLiteral("link-to-sub")));
    QFile::link(local(QStringLiteral("a.txt")), local(QStringLiteral("link-to-file")));

    SftpSession s = session();
    const std::string folder = remote(QStringLiteral(""));
    auto entries = s.list(folder);
    ASSERT_TRUE(entries) << entries.error();
    std::map<std::string, RemoteEntry> byName;
    for (const RemoteEntry& e : entries.value())
        byName[e.name] = e;
    // Four names put directly or as a parent (a.txt, .dot, sub, back\slash) and two links. The
    // size is checked before the lookups below, because operator[] adds an empty entry for a name
    // that is absent.
    EXPECT_EQ(byName.size(), 6u);
    EXPECT_EQ(byName["back\\slash"].path, folder + "/back\\slash") << "a backslash is part of the name";
    EXPECT_FALSE(byName.count(".."));
    EXPECT_EQ(byName["a.txt"].sizeBytes, 5);
    EXPECT_EQ(byName["a.txt"].path, folder + "/a.txt");
    EXPECT_GT(byName["a.txt"].modifiedEpochMs, 0);
    EXPECT_TRUE(byName["sub"].isDir);
    EXPECT_TRUE(byName["link-to-sub"].isDir);
    EXPECT_FALSE(byName["link-to-file"].isDir);
    EXPECT_EQ(byName["link-to-file"].sizeBytes, 5);
    EXPECT_TRUE(byName.count(".dot"));

    auto missing = s.list(remote(QStringLiteral("nope")));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

TEST_F(SftpOnSshd, StatsAndFindsTheHomeFolder)
{
    put(QStringLiteral("s.bin"), patterned(4321));
    SftpSession s = session();
    auto f = s.stat(remote(QStringLiteral("s.bin")));
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->name, "s.bin");
    EXPECT_EQ(f->sizeBytes, 4321);
    EXPECT_FALSE(f->isDir);
    // Compared in whole seconds, since the local file time can be finer than what SFTP carries.
    EXPECT_EQ(f->modifiedEpochMs / 1000,
              QFileInfo(local(QStringLiteral("s.bin"))).lastModified().toSecsSinceEpoch());
    auto d = s.stat(remote(QStringLiteral("")));
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(d->isDir);
    auto missing = s.stat(remote(QStringLiteral("missing.txt")));
    ASSERT_FALSE(missing);
    // The message has to name the path as well as the server's reason.
    EXPECT_NE(missing.error().find("missing.txt"), std::string::npos);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

    auto home = s.homePath();
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(home.value(), "/home/" + str(SshdPeer::userName()));
}

TEST_F(SftpOnSshd, MakesNestedFoldersAndTakesExistingOnesAsMade)
{
    put(QStringLiteral("have/f.txt"), "f");
    SftpSession s = session();
    // Three cases in one call: a folder that exists, new ones listed parent first, and
    // lone/deep/er, whose parents are not in the list and must be made on the way.
    auto made = s.mkdirs({remote(QStringLiteral("have")), remote(QStringLiteral("have/a")),
                          remote(QStringLiteral("have/a/b")), remote(QStringLiteral("lone/deep/er"))});
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("have/a/b"))).isDir());
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("lone/deep/er"))).isDir());
    EXPECT_TRUE(s.mkdirs({remote(QStringLiteral("have/a/b"))}));
    // An existing folder counts as made, an existing file does not: the two must not be mixed up
    // when the server refuses to create the name.
    auto clash = s.mkdirs({remote(QStringLiteral("have/f.txt"))});
    ASSERT_FALSE(clash);
    EXPECT_NE(clash.error().find("file of that name"), std::string::npos) << clash.error();
    auto denied = s.mkdirs({"/root/velkor-should-not-exist"});
    ASSERT_FALSE(denied);
    EXPECT_NE(denied.error().find("Permission denied"), std::string::npos) << denied.error();
}

TEST_F(SftpOnSshd, ReadsWholeFilesAndChunksFromAnOffset)
{
    // Larger than the pipeline's window, and not a multiple of any request or chunk size.
    const QByteArray content = patterned(9 * 1024 * 1024 + 12345);
    put(QStringLiteral("big.bin"), content);
    SftpSession s = session();
    auto whole = s.readFile(remote(QStringLiteral("big.bin")));
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_TRUE(QByteArray::fromStdString(whole.value()) == content);

    // The offsets are the start, an odd one, half a chunk, the last byte and the exact end. At the
    // exact end there is no data left, and the read still succeeds with an empty tail.
    for (int64_t offset :
         {int64_t(0), int64_t(7), int64_t(131072), int64_t(content.size() - 1), int64_t(content.size())}) {
        ChunkRecorder rec;
        s.readChunks(remote(QStringLiteral("big.bin")), offset, 262144, rec.sink());
        // Stops here when nothing was recorded, as back on an empty vector is undefined.
        ASSERT_FALSE(rec.events.empty());
        const DownloadChunk& last = rec.events.back();
        ASSERT_TRUE(last.done);
        EXPECT_TRUE(last.success) << last.error.value_or("");
        EXPECT_TRUE(rec.data() == content.mid(offset)) << "the chunks are the file's tail from " << offset;
        // Follows the place in the file: from offset 7 the first full chunk ends at 262151, and
        // that is the expected bytesReceived.
        int64_t position = offset;
        for (size_t i = 0; i + 1 < rec.events.size(); ++i) {
            position += static_cast<int64_t>(rec.events[i].chunk.size());
            EXPECT_EQ(rec.events[i].bytesReceived, position);
            EXPECT_EQ(rec.events[i].totalBytes, content.size());
            // The last event is the done event and the one before it the last data chunk, which
            // may be short. From offset 0 the 9449529 bytes give 36 full chunks, then 12345 bytes,
            // then done.
            if (i + 2 < rec.events.size()) {
                EXPECT_EQ(rec.events[i].chunk.size(), 262144u);
            }
        }
    }

    auto missing = s.readFile(remote(QStringLiteral("none.bin")));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos);
}

TEST_F(SftpOnSshd, ReportsAFileThatChangesDuringTheDownload)
{
    // 32 MiB, so that a large part is still unread when the first chunk arrives and the file is
    // cut.
    put(QStringLiteral("moving.bin"), patterned(32 << 20));
    SftpSession s = session();
    ChunkRecorder rec;
    bool cut = false;
    s.readChunks(remote(QStringLiteral("moving.bin")), 0, 262144, [&](const DownloadChunk& c) {
        rec.events.push_back(c);
        // Shrinks the file once, at the first event, to 1 MiB; the flag keeps later events from
        // doing it again.
        if (!cut) {
            cut = true;
            QFile::resize(local(QStringLiteral("moving.bin")), 1 << 20);
        }
        // The listener stays, so the end of the transfer comes from the changed file and not from
        // here.
        return true;
    });
    ASSERT_FALSE(rec.events.empty());
    EXPECT_TRUE(rec.events.back().done);
    EXPECT_FALSE(rec.events.back().success);
    EXPECT_NE(rec.events.back().error.value_or("").find("changed"), std::string::npos);

    // A resume from beyond the end of a file that shrank since.
    ChunkRecorder late;
    // Offset 2 MiB against a file of 1 MiB. This differs from an offset exactly at the end, which
    // succeeds: here one failed event comes, and it carries the size the file has now.
    s.readChunks(remote(QStringLiteral("moving.bin")), 2 << 20, 262144, late.sink());
    ASSERT_EQ(late.events.size(), 1u);
    EXPECT_FALSE(late.events[0].success);
    EXPECT_EQ(late.events[0].totalBytes, 1 << 20);
}

TEST_F(SftpOnSshd, StopsReadingWhenNobodyListens)
{
    put(QStringLiteral("long.bin"), patterned(8 << 20));
    SftpSession s = session();
    int events = 0;
    s.readChunks(remote(QStringLiteral("long.bin")), 0, 262144,
                 [&](const DownloadChunk&) { return ++events < 3; });
    EXPECT_EQ(events, 3) << "no event after the listener went away, not even a done event";
    // The session is still usable afterwards.
    EXPECT_TRUE(s.stat(remote(QStringLiteral("long.bin"))));
}

TEST_F(SftpOnSshd, UploadsABatchWithOneDoneEventPerKey)
{
    QTemporaryDir localDir;
    std::vector<std::string> locals, remotes;
    std::vector<QByteArray> contents;
    for (int i = 0; i < 3; ++i) {
        // One file spans several writes of the largest size the server takes.
        contents.push_back(patterned(i == 2 ? 3 * 1024 * 1024 + 5 : 1000 * i + 1));
        const QString p = localDir.filePath(QStringLiteral("u%1").arg(i));
        ASSERT_TRUE(writeLocal(p, contents.back()));
        locals.push_back(str(p));
        remotes.push_back(remote(QStringLiteral("u%1").arg(i)));
    }
    // Two pairs that must fail in different places: a local file that does not exist, and a
    // readable one (u1) whose target folder the server's user may not write to.
    locals.push_back(str(localDir.filePath(QStringLiteral("gone"))));
    remotes.push_back(remote(QStringLiteral("gone")));
    locals.push_back(locals[1]);
    remotes.push_back("/root/denied.bin");

    SftpSession s = session();
    ProgressRecorder rec;
    s.upload(locals, remotes, rec.sink());
    const auto done = rec.doneEvents();
    // One done event for each of the five pairs, in the order given, so the failure at index 3
    // does not keep index 4 from being tried. The checks below rely on that order.
    ASSERT_EQ(done.size(), 5u);
    std::set<std::string> keys;
    for (const auto& d : done)
        keys.insert(d.key);
    EXPECT_EQ(keys.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(done[i].success) << done[i].error.value_or("");
        EXPECT_TRUE(readLocal(local(QStringLiteral("u%1").arg(i))) == contents[i]);
    }
    EXPECT_FALSE(done[3].success);
    EXPECT_FALSE(done[4].success);
    EXPECT_NE(done[4].error.value_or("").find("Permission denied"), std::string::npos)
        << done[4].error.value_or("");
}

TEST_F(SftpOnSshd, ABrokenConnectionFailsTheRestOfTheBatch)
{
    QTemporaryDir localDir;
    std::vector<std::string> locals, remotes;
    for (int i = 0; i < 4; ++i) {
        const QString p = localDir.filePath(QStringLiteral("b%1").arg(i));
        ASSERT_TRUE(writeLocal(p, patterned(5000)));
        locals.push_back(str(p));
        remotes.push_back(remote(QStringLiteral("b%1").arg(i)));
    }
    SftpSession s = session();
    // Opened by hand, because the process list is taken before the upload and would hold nothing
    // to kill if the upload made the connection.
    ASSERT_TRUE(s.open());
    // The connection's own sshd processes, not the listener.
    const QList<qint64> sessions = velkor::test::descendantsOf(m_peer.pid());
    ProgressRecorder rec;
    s.upload(locals, remotes, [&](const TransferProgress& p) {
        rec.events.push_back(p);
        // Kills at the first success: b0 is already in place, and the three files after it meet a
        // dead connection.
        if (p.done && p.success)
            velkor::test::killProcesses(sessions);
        return true;
    });
    const auto done = rec.doneEvents();
    // The lost connection must not swallow the rest: each remaining file still gets its done
    // event, with a text that is not empty.
    ASSERT_EQ(done.size(), 4u);
    EXPECT_TRUE(done[0].success);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(done[i].success);
        EXPECT_TRUE(done[i].error && !done[i].error->empty());
    }
}

// The names of upload temporaries left in a folder.
QStringList uploadTemporaries(const QString& folder)
{
    // The temporaries begin with a dot, so without QDir::Hidden they would be left out and a check
    // for none would pass wrongly.
    return QDir(folder).entryList({QStringLiteral("*.velkor-upload-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

// An upload that replaces a file and is cut midway, by the server's side of the connection going
// away or by its listener leaving, leaves the old file whole, round after round. A listener that
// leaves takes the temporary file with it; a lost connection hands it on to be removed later.
TEST_F(SftpOnSshd, AnUploadCutMidwayLeavesTheFileItReplacesWhole)
{
    const QByteArray before = patterned(300000);
    put(QStringLiteral("target.bin"), before);
    QTemporaryDir localDir;
    // Large enough that the first progress report (after 100 ms) comes well before the end.
    const QString source = localDir.filePath(QStringLiteral("new.bin"));
    ASSERT_TRUE(writeLocal(source, QByteArray(160 << 20, 'N')));
    enum class Cut
    {
        ServerGone,
        ListenerGone
    };
    // The temporaries that lost connections left, gathered over the rounds and removed at the end
    // by another session.
    std::vector<std::string> leftovers;
    for (int round = 0; round < 3; ++round) {
        for (Cut cut : {Cut::ServerGone, Cut::ListenerGone}) {
            SCOPED_TRACE(testing::Message()
                         << "round " << round << (cut == Cut::ServerGone ? " server" : " listener"));
            // A new session for each cut, as the one before may have lost its connection.
            SftpSession s = session();
            ASSERT_TRUE(s.open());
            const QList<qint64> sessions = velkor::test::descendantsOf(m_peer.pid());
            bool cutMidway = false;
            ProgressRecorder rec;
            s.upload({str(source)}, {remote(QStringLiteral("target.bin"))}, [&](const TransferProgress& p) {
                rec.events.push_back(p);
                // Lets reports pass until some bytes have gone over, and cuts once. A cut before
                // that would not test a file that is half written.
                if (p.done || cutMidway || p.transferredBytes <= 0)
                    return true;
                cutMidway = true;
                if (cut == Cut::ListenerGone)
                    return false;
                velkor::test::killProcesses(sessions);
                return true;
            });
            // Without a cut the checks below would judge an ordinary finished upload.
            ASSERT_TRUE(cutMidway) << "the upload ended before it could be cut";
            // Holds because the new bytes go to a temporary beside the target, which takes the
            // target's name when it is complete.
            EXPECT_TRUE(readLocal(local(QStringLiteral("target.bin"))) == before);
            const std::vector<std::string> left = s.takeLeftovers();
            if (cut == Cut::ListenerGone) {
                EXPECT_TRUE(left.empty());
                // The temporaries on disk must be just those of earlier lost connections: one in
                // round 0, two in round 1, three in round 2. One more would be the file this
                // listener left behind.
                EXPECT_EQ(uploadTemporaries(m_dir.path()).size(), leftovers.size())
                    << str(uploadTemporaries(m_dir.path()).join(QLatin1Char(' ')));
            } else {
                // With its connection gone the session cannot delete the temporary, so it hands
                // over the path for someone else to do it.
                ASSERT_EQ(left.size(), 1u);
                const auto done = rec.doneEvents();
                ASSERT_EQ(done.size(), 1u);
                EXPECT_FALSE(done[0].success);
                leftovers.insert(leftovers.end(), left.begin(), left.end());
            }
        }
    }
    // The temporaries of lost connections go over a new one, and a whole upload then replaces the file.
    SftpSession later = session();
    // The paths are enough: a session that did not create the temporaries can remove them.
    later.removeLeftovers(leftovers);
    EXPECT_TRUE(uploadTemporaries(m_dir.path()).isEmpty())
        << str(uploadTemporaries(m_dir.path()).join(QLatin1Char(' ')));
    ProgressRecorder whole;
    later.upload({str(source)}, {remote(QStringLiteral("target.bin"))}, whole.sink());
    ASSERT_EQ(whole.doneEvents().size(), 1u);
    EXPECT_TRUE(whole.doneEvents()[0].success) << whole.doneEvents()[0].error.value_or("");
    EXPECT_EQ(QFileInfo(local(QStringLiteral("target.bin"))).size(), qint64(160 << 20));
    EXPECT_TRUE(uploadTemporaries(m_dir.path()).isEmpty());
}

// A killed run's hidden temporary for a file is removed when the file is uploaded again; only
// names of our own making for that target go, and never one this process may still be writing.
TEST_F(SftpOnSshd, AnUploadRemovesTheTemporaryAKilledUploadOfTheSameFileLeft)
{
    put(QStringLiteral("target.bin"), "old");
    // Two leftovers that fit the target and the naming, both to be removed, followed by four names
    // that differ from them in one point each and have to stay.
    put(QStringLiteral(".target.bin.velkor-upload-0123456789ab"), QByteArray(4096, 'k'));
    put(QStringLiteral(".target.bin.velkor-upload-fedcba987654"), "second kill");
    put(QStringLiteral(".other.txt.velkor-upload-0123456789ab"), "another file's");
    put(QStringLiteral(".target.bin.velkor-upload-notours"), "not our naming");
    put(QStringLiteral("target.bin.velkor-upload-0123456789ab"), "not hidden");
    // Built with uploadTag, the tag of the running process. Such a file could belong to an upload
    // in progress, so it has to survive although it is for the same target.
    const QString mine = QStringLiteral(".target.bin.velkor-upload-") + QString::fromStdString(uploadTag());
    put(mine, "this process may be writing it");
    QTemporaryDir localDir;
    const QString source = localDir.filePath(QStringLiteral("new.bin"));
    ASSERT_TRUE(writeLocal(source, "new bytes"));
    SftpSession s = session();
    ProgressRecorder rec;
    s.upload({str(source)}, {remote(QStringLiteral("target.bin"))}, rec.sink());
    ASSERT_EQ(rec.doneEvents().size(), 1u);
    EXPECT_TRUE(rec.doneEvents()[0].success) << rec.doneEvents()[0].error.value_or("");
    EXPECT_EQ(readLocal(local(QStringLiteral("target.bin"))), "new bytes");
    QStringList left = uploadTemporaries(m_dir.path());
    // Both lists go through the same sort, so the comparison does not depend on the order in which
    // the folder was read.
    left.sort();
    // The four survivors. The two hidden files with a fitting tag of another run are missing from
    // the list on purpose.
    QStringList expected{QStringLiteral(".other.txt.velkor-upload-0123456789ab"),
                         QStringLiteral(".target.bin.velkor-upload-notours"), mine,
                         QStringLiteral("target.bin.velkor-upload-0123456789ab")};
    expected.sort();
    EXPECT_EQ(left, expected);
}

// Replacing keeps what the old file was: its mode, and a link keeps pointing where it did while
// what it points at gets the new bytes. A folder of the target's name is refused before any byte goes.
TEST_F(SftpOnSshd, AReplacingUploadKeepsTheModeAndTheLinkAndRefusesAFolder)
{
    put(QStringLiteral("private.txt"), "old private");
    put(QStringLiteral("real.txt"), "old real");
    put(QStringLiteral("dir/inside.txt"), "stays");
    // A relative target, resolved from the link's own folder, so it names the real.txt beside it.
    ASSERT_TRUE(QFile::link(QStringLiteral("real.txt"), local(QStringLiteral("link.txt"))));
    // Set after the files are written; the handOver that follows changes owners and leaves these
    // permission bits as they are.
    velkor::test::runProgram(QStringLiteral("chmod"),
                             {QStringLiteral("0600"), local(QStringLiteral("private.txt"))});
    handOver();
    QTemporaryDir localDir;
    const QString source = localDir.filePath(QStringLiteral("new.txt"));
    ASSERT_TRUE(writeLocal(source, "fresh bytes"));

    SftpSession s = session();
    ProgressRecorder rec;
    // One source to four kinds of target: a file with a narrow mode, a link, a folder and a new
    // name. The results below are read by this order, and the refused folder at index 2 must not
    // stop index 3.
    s.upload({str(source), str(source), str(source), str(source)},
             {remote(QStringLiteral("private.txt")), remote(QStringLiteral("link.txt")),
              remote(QStringLiteral("dir")), remote(QStringLiteral("brand new.txt"))},
             rec.sink());
    const auto done = rec.doneEvents();
    ASSERT_EQ(done.size(), 4u);
    EXPECT_TRUE(done[0].success) << done[0].error.value_or("");
    EXPECT_TRUE(done[1].success) << done[1].error.value_or("");
    EXPECT_FALSE(done[2].success);
    EXPECT_NE(done[2].error.value_or("").find("a folder of that name exists"), std::string::npos)
        << done[2].error.value_or("");
    EXPECT_TRUE(done[3].success) << done[3].error.value_or("");

    EXPECT_EQ(readLocal(local(QStringLiteral("private.txt"))), "fresh bytes");
    struct stat info = {};
    ASSERT_EQ(::stat(remote(QStringLiteral("private.txt")).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. A replacement that simply took
    // a new file's default mode would show up here.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The link must still be a link and real.txt must have the new bytes. Renaming over the link
    // itself would turn it into a plain file and leave real.txt old.
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("link.txt"))).isSymLink());
    EXPECT_EQ(readLocal(local(QStringLiteral("real.txt"))), "fresh bytes");
    EXPECT_EQ(readLocal(local(QStringLiteral("dir/inside.txt"))), "stays");
    EXPECT_EQ(readLocal(local(QStringLiteral("brand new.txt"))), "fresh bytes");
    EXPECT_TRUE(uploadTemporaries(m_dir.path()).isEmpty());
}

// A batch asks ahead about the files to come and opens the next file's temporary while the one
// before is renamed. Whatever ends a file or the batch in the middle of that (a rename the server
// refuses, a local file that cannot be read, a listener that leaves) is reported for its own file
// in order, the files after it still go, and no temporary stays behind.
TEST_F(SftpOnSshd, AFileEndingInTheMiddleOfABatchIsReportedForItselfAndLeavesNoTemporary)
{
    // In a sticky folder the server's user cannot rename over a file someone else owns.
    QDir(m_dir.path()).mkpath(QStringLiteral("sticky"));
    put(QStringLiteral("sticky/theirs.txt"), "not yours");
    // Mode 1777 lets anyone create files here, but only the owner of a file or of the folder, or
    // root, may replace one. That is why root gets both in the next step. All this comes after the
    // last put, whose handOver would give them back.
    velkor::test::runProgram(QStringLiteral("chmod"),
                             {QStringLiteral("1777"), local(QStringLiteral("sticky"))});
    velkor::test::runProgram(QStringLiteral("chown"),
                             {QStringLiteral("root"), local(QStringLiteral("sticky")),
                              local(QStringLiteral("sticky/theirs.txt"))});
    QTemporaryDir localDir;
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) {
        const QString p = localDir.filePath(QStringLiteral("s%1").arg(i));
        // Sizes 100 to 105, so contents that ended up under a neighbour's name would be noticed.
        ASSERT_TRUE(writeLocal(p, patterned(100 + i)));
        sources.push_back(str(p));
    }
    const std::string missing = str(localDir.filePath(QStringLiteral("missing")));
    struct Case
    {
        const char* name;
        int odd;             // the file in the middle that ends differently
        bool localMissing;   // its local file is not there
        bool targetTheirs;   // its target is the file the server's user may not replace
        bool listenerLeaves; // the listener leaves at the done report before it
    };
    const Case cases[] = {
        {"a rename refused", 2, false, true, false},
        {"a local file missing", 2, true, false, false},
        {"a listener leaving", 2, false, false, true},
    };
    // The case name is part of the remote names, so the cases do not overwrite each other's files
    // in the shared folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> locals, remotes;
        for (int i = 0; i < 6; ++i) {
            locals.push_back(i == c.odd && c.localMissing ? missing : sources[i]);
            remotes.push_back(i == c.odd && c.targetTheirs
                                  ? remote(QStringLiteral("sticky/theirs.txt"))
                                  : remote(QStringLiteral("sticky/%1-%2").arg(QLatin1String(c.name)).arg(i)));
        }
        SftpSession s = session();
        ProgressRecorder rec;
        s.upload(locals, remotes, [&](const TransferProgress& p) {
            rec.events.push_back(p);
            // The event is recorded first and then counted, so with odd = 2 the listener leaves at
            // the second done report, the one for index 1. By then work on index 2 may already
            // have begun.
            return !(c.listenerLeaves && p.done && rec.doneEvents().size() == size_t(c.odd));
        });
        const auto done = rec.doneEvents();
        // After the listener leaves no further report comes: 2 done events in that case, 6 in the
        // others.
        ASSERT_EQ(done.size(), c.listenerLeaves ? size_t(c.odd) : 6u);
        for (size_t i = 0; i < done.size(); ++i) {
            // A key is the index in the batch, a colon and the remote path, so two entries with
            // the same target would still differ.
            EXPECT_EQ(done[i].key, std::to_string(i) + ":" + remotes[i]);
            if (int(i) != c.odd) {
                EXPECT_TRUE(done[i].success) << i << ": " << done[i].error.value_or("");
                EXPECT_TRUE(readLocal(QString::fromStdString(remotes[i])) == patterned(100 + int(i))) << i;
            }
        }
        if (c.targetTheirs) {
            EXPECT_FALSE(done[c.odd].success);
            // Compared in full, so the message must name this file and not a neighbour whose
            // requests were under way at the same time.
            EXPECT_EQ(done[c.odd].error.value_or(""),
                      "Upload of " + remotes[c.odd] + " failed: Permission denied");
        }
        if (c.localMissing) {
            EXPECT_FALSE(done[c.odd].success);
            EXPECT_NE(done[c.odd].error.value_or("").find("Cannot read local file"), std::string::npos);
        }
        if (c.listenerLeaves) {
            // The file after the last report may have been started, but it must not appear under
            // its final name.
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(remotes[c.odd])));
        }
        EXPECT_TRUE(s.takeLeftovers().empty());
        EXPECT_TRUE(uploadTemporaries(local(QStringLiteral("sticky"))).isEmpty())
            << str(uploadTemporaries(local(QStringLiteral("sticky"))).join(QLatin1Char(' ')));
        // A refused or unreadable file has to leave the session fit for further use, with the
        // answers to all requests taken. Nothing is asked of a session whose listener left.
        if (!c.listenerLeaves) {
            EXPECT_TRUE(s.reusable());
            EXPECT_EQ(s.unreadAnswers(), 0u);
        }
    }
    EXPECT_EQ(readLocal(local(QStringLiteral("sticky/theirs.txt"))), "not yours");
}

// Deletes speak SFTP alone: a folder goes with all it holds, one event per removed item and one
// done event; a link is removed as a link, never followed, whatever the caller took it for; names
// that a shell would read as commands are only names.
TEST_F(SftpOnSshd, DeletesRecursivelyWithOneEventPerItemAndNeverFollowsALink)
{
    put(QStringLiteral("tree/a.txt"), "a");
    put(QStringLiteral("tree/.dot"), "d");
    put(QStringLiteral("tree/x/b.txt"), "b");
    // A quote, a command substitution and a line break in one file name: any of them would matter
    // to a shell.
    put(QStringLiteral("tree/x/y/it's $(touch pwned)\nname"), "c");
    QDir(m_dir.path()).mkpath(QStringLiteral("tree/empty"));
    put(QStringLiteral("outside.txt"), "stay");
    put(QStringLiteral("kept/inside.txt"), "kept");
    // The link points back at the folder that holds the tree. Following it would reach outside.txt
    // and kept, and the tree itself again.
    ASSERT_TRUE(QFile::link(m_dir.path(), local(QStringLiteral("tree/x/link-to-root"))));
    ASSERT_TRUE(QFile::link(local(QStringLiteral("kept")), local(QStringLiteral("dirlink"))));
    handOver();

    SftpSession s = session();
    ProgressRecorder rec;
    // The second argument is the caller's word that the path is a folder.
    s.remove(remote(QStringLiteral("tree")), true, rec.sink());
    const auto done = rec.doneEvents();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(rec.events.back().done);
    EXPECT_TRUE(done[0].success) << done[0].error.value_or("");
    // 5 entries (4 files and 1 link) and 4 folders (tree, x, y, empty), then the done event.
    ASSERT_EQ(rec.events.size(), 10u);
    for (size_t i = 0; i + 1 < rec.events.size(); ++i) {
        // For a delete, transferredBytes counts removed items and totalBytes all items to remove.
        // The total is 9 from the first event on, so the tree has been counted before anything is
        // deleted.
        EXPECT_EQ(rec.events[i].transferredBytes, static_cast<int64_t>(i + 1));
        EXPECT_EQ(rec.events[i].totalBytes, 9);
        EXPECT_FALSE(rec.events[i].done);
    }
    // Index 8 is the last of the nine items. A folder can be removed when it is empty, so its
    // contents go before it.
    EXPECT_EQ(rec.events[8].key, remote(QStringLiteral("tree"))) << "the folder itself goes last";
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("tree"))));
    EXPECT_TRUE(QFileInfo::exists(local(QStringLiteral("outside.txt"))));
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("pwned"))));

    // A link to a folder, taken for a folder: only the link goes.
    ProgressRecorder link;
    s.remove(remote(QStringLiteral("dirlink")), true, link.sink());
    ASSERT_EQ(link.doneEvents().size(), 1u);
    EXPECT_TRUE(link.doneEvents()[0].success) << link.doneEvents()[0].error.value_or("");
    // Asked with isSymLink, because exists would follow the link and answer for the folder behind
    // it.
    EXPECT_FALSE(QFileInfo(local(QStringLiteral("dirlink"))).isSymLink());
    EXPECT_EQ(readLocal(local(QStringLiteral("kept/inside.txt"))), "kept");

    // A missing entry and the paths that name no entry fail with one done event each, removing nothing.
    for (const std::string& path : {remote(QStringLiteral("gone.txt")), std::string("/"), std::string("//"),
                                    std::string("."), remote(QStringLiteral("kept/..")), std::string()}) {
        SCOPED_TRACE(path);
        ProgressRecorder failed;
        // The paths passed here include the root, the current folder and kept/.., which would
        // resolve to the folder holding all the test's files.
        s.remove(path, false, failed.sink());
        ASSERT_EQ(failed.events.size(), 1u);
        EXPECT_TRUE(failed.events[0].done);
        EXPECT_FALSE(failed.events[0].success);
        EXPECT_FALSE(failed.events[0].error.value_or("").empty());
    }
    EXPECT_TRUE(QFileInfo::exists(local(QStringLiteral("outside.txt"))));
    EXPECT_TRUE(QFileInfo::exists(local(QStringLiteral("kept/inside.txt"))));
}

} // namespace
} // namespace velkor::native::test

namespace velkor::native::test {
namespace {

// Adds nothing to the fixture; it gives the SshListing tests a suite name of their own. It can use
// SftpOnSshd because both stand in the unnamed namespace of the same source file.
class SshListingOnSshd : public SftpOnSshd
{
};

TEST_F(SshListingOnSshd, ListsWithLsAndDropsUnsafeNames)
{
    put(QStringLiteral("plain.txt"), "12345");
    put(QStringLiteral("two  blanks.txt"), "1");
    put(QStringLiteral("it's.txt"), "q");
    put(QStringLiteral("back\\slash"), "b");
    put(QStringLiteral("dir/x"), "x");
    QFile::link(local(QStringLiteral("dir")), local(QStringLiteral("dirlink")));
    const std::string folder = remote(QStringLiteral(""));
    // Takes the target itself and not a session, so no SftpSession is involved in these calls.
    auto entries = SshListing::list(velkor::test::sshTarget(m_peer), folder);
    ASSERT_TRUE(entries) << entries.error();
    std::map<std::string, RemoteEntry> byName;
    for (const RemoteEntry& e : entries.value())
        byName[e.name] = e;
    // Four files, the folder dir and the link to it; dir/x lies a level deeper.
    EXPECT_EQ(byName.size(), 6u);
    EXPECT_TRUE(byName.count("back\\slash")) << "a backslash is part of the name";
    EXPECT_EQ(byName["plain.txt"].sizeBytes, 5);
    EXPECT_EQ(byName["plain.txt"].path, folder + "/plain.txt");
    // Compared by the minute, 60000 ms, so seconds that the listing may not carry do not matter.
    EXPECT_EQ(byName["plain.txt"].modifiedEpochMs / 60000,
              QFileInfo(local(QStringLiteral("plain.txt"))).lastModified().toMSecsSinceEpoch() / 60000);
    // The two blanks must survive: splitting a line at blanks and joining it again would leave
    // one.
    EXPECT_TRUE(byName.count("two  blanks.txt"));
    EXPECT_TRUE(byName.count("it's.txt"));
    EXPECT_TRUE(byName["dir"].isDir);
    EXPECT_TRUE(byName["dirlink"].isDir);

    // A quote in the path stays part of the path: nothing else runs.
    auto odd =
        SshListing::list(velkor::test::sshTarget(m_peer), folder + "/'; touch " + folder + "/pwned; '");
    EXPECT_FALSE(odd);
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("pwned"))));
    auto missing = SshListing::list(velkor::test::sshTarget(m_peer), folder + "/missing");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

    auto untrusted = SshListing::list(velkor::test::sshTarget(m_peer, {}, false), folder);
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().find("velkor-knownhost-v1|new|"), std::string::npos);
}

// Folder names that are code to one shell or another: under fish (whose single quotes take \' and
// \\ as escapes) some of them ran with the quoting of POSIX shells. Each folder is listed for what
// it holds, and nothing runs.
TEST_F(SshListingOnSshd, FolderNamesNeverRunUnderAFishLoginShell)
{
    // Needs a second account whose login shell is fish; without one the test is skipped.
    if (const QString why = SshdPeer::ensureFishUser(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    const QString fishHome = QStringLiteral("/home/") + SshdPeer::fishUserName();
    // The home folder outlives a test run, so a marker file left there by an earlier one would
    // make this run fail.
    QFile::remove(fishHome + QStringLiteral("/pwned"));
    const QStringList names{
        QStringLiteral("a'; touch pwned; '"),
        QStringLiteral("b\\'; touch pwned; echo \\'"),
        QStringLiteral("c\\'\\''; touch pwned #"),
        QStringLiteral("d$(touch pwned)"),
        QStringLiteral("e`touch pwned`"),
        QStringLiteral("f(touch pwned)"),
        QStringLiteral("g\ntouch pwned"),
        QStringLiteral("h\\\\'; touch pwned; #"),
        QStringLiteral("-i; touch pwned"),
        QStringLiteral("j\"; touch pwned; \""),
        QStringLiteral("k\\"),
        QStringLiteral("l\n"),
        QStringLiteral("m*"),
        QStringLiteral("n{a,b}"),
        QStringLiteral("o$HOME%self"),
        QStringLiteral("p\\x'q"),
        QStringLiteral("r'\\\\''s"),
        QStringLiteral("~root"),
        QStringLiteral("t|touch pwned"),
        QStringLiteral("u&&touch pwned"),
        QStringLiteral("v\\\ntouch pwned"),
    };
    // None of the names holds a slash, so each becomes one folder with one file in it. Keep to
    // that when adding names, or the expected count of one entry no longer fits.
    for (const QString& name : names)
        put(name + QStringLiteral("/inside.txt"), "1");
    native::SshTarget target = velkor::test::sshTarget(m_peer);
    // Only the user name changes; the rest of the target, auth included, is used for this account
    // too.
    target.username = str(SshdPeer::fishUserName());
    // One connection each, all at once.
    std::vector<std::future<Outcome<std::vector<RemoteEntry>>>> listings;
    for (const QString& name : names)
        listings.push_back(std::async(std::launch::async,
                                      [&, path = remote(name)] { return SshListing::list(target, path); }));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::string name = str(names[i]);
        auto entries = listings[size_t(i)].get();
        // A failed listing is noted and the loop goes on, so one run shows all the names that do
        // not work.
        if (!entries) {
            ADD_FAILURE() << name << ": " << entries.error();
            continue;
        }
        EXPECT_EQ(entries.value().size(), 1u) << name;
        if (entries.value().size() == 1) {
            EXPECT_EQ(entries.value()[0].name, "inside.txt") << name;
            EXPECT_EQ(entries.value()[0].path, remote(names[i]) + "/inside.txt");
        }
    }
    // The commands name pwned without a folder, so it would land where the shell was started. The
    // login home and the test folder are both checked.
    EXPECT_FALSE(QFileInfo::exists(fishHome + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("pwned"))));
}

// A server that sends its output a byte every 2 s never lets a wait for it run out: the whole
// command has a deadline of its own.
TEST(SshListingDeadline, ATricklingServerEndsAtTheDeadline)
{
    SshdPeer::Options options;
    options.forceScript = true;
    SshdPeer peer(options);
    if (const QString why = peer.start(); !why.isEmpty())
        GTEST_SKIP() << str(why);
    ASSERT_TRUE(peer.setForcedScript(QStringLiteral("while :; do printf x; sleep 2; done\n")));
    // The limit is 3 s while a byte comes every 2 s, so a limit that started afresh with each byte
    // would never be reached. The script does not end by itself, so the overall deadline is what
    // stops it.
    auto listed = SshListing::list(velkor::test::sshTarget(peer), "/", {}, std::chrono::seconds(3));
    ASSERT_FALSE(listed);
    EXPECT_NE(listed.error().find("did not finish in time"), std::string::npos) << listed.error();
}

TEST_F(SshListingOnSshd, HomePathIsTheUsersHome)
{
    // The answer has to match what the SFTP session gives for the same user.
    auto home = SshListing::homePath(velkor::test::sshTarget(m_peer));
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(home.value(), "/home/" + str(SshdPeer::userName()));
    auto untrusted = SshListing::homePath(velkor::test::sshTarget(m_peer, {}, false));
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().find("velkor-knownhost-v1|"), std::string::npos);
}

} // namespace
} // namespace velkor::native::test
