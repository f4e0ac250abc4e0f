/*
 * Runs FtpSession against a scripted FTP server on the loopback address, where the peer's mode
 * decides how the server answers. Each test starts a peer of its own, puts any files it needs into
 * the peer's root folder, then makes session calls and checks the outcome. Where the way to the
 * result matters too, the session's own dialogue or the peer's log is searched as well. The peer
 * has to be started before a target is built from it, because the target carries the peer's port.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ftp/FtpSession.h"
#include "peers/ScriptedFtpPeer.h"
#include "velkor_native/ftp/FtpTestSupport.h"

namespace velkor::native::test {
namespace {

using velkor::test::ScriptedFtpPeer;

// The port is read at the moment of the call, so this comes after START_OR_SKIP in every test
// here.
FtpTarget scriptedTarget(const ScriptedFtpPeer& peer)
{
    return FtpTarget{"127.0.0.1", peer.port(), str(ScriptedFtpPeer::userName()),
                     str(ScriptedFtpPeer::userPassword())};
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on without a server. A non-empty string from
// start() is the reason shown for the skip. The caller's semicolon ends the statement.
#define START_OR_SKIP(peer)                                                                                  \
    if (const QString why = (peer).start(); !why.isEmpty())                                                  \
    GTEST_SKIP() << str(why)

TEST(FtpScripted, UsesMlsdAndMlstWhereTheServerOffersThem)
{
    ScriptedFtpPeer peer(ScriptedFtpPeer::Mode::Plain);
    START_OR_SKIP(peer);
    QDir(peer.rootPath()).mkpath(QStringLiteral("d"));
    // MLSD lines separate their facts with semicolons and put a space before the name, so a name
    // holding both shows whether parsing stops at the right place. The content is 5 bytes, which
    // the size checks below rely on.
    writeLocal(QDir(peer.rootPath()).filePath(QStringLiteral("f; odd name.txt")), "12345");
    FtpSession s(scriptedTarget(peer), {});
    auto entries = s.list("/");
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_TRUE(s.usesMlsd());
    EXPECT_TRUE(hasLine(s.logLines(), "> MLSD"));
    ASSERT_EQ(entries->size(), 2u);
    // Looking entries up by name keeps the checks independent of the order the server lists them
    // in.
    std::map<std::string, RemoteEntry> byName;
    for (const RemoteEntry& e : entries.value())
        byName[e.name] = e;
    EXPECT_TRUE(byName["d"].isDir);
    EXPECT_EQ(byName["f; odd name.txt"].path, "/f; odd name.txt");
    EXPECT_EQ(byName["f; odd name.txt"].sizeBytes, 5);
    EXPECT_GT(byName["f; odd name.txt"].modifiedEpochMs, 0);

    auto st = s.stat("/f; odd name.txt");
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(st->sizeBytes, 5);
    EXPECT_TRUE(hasLine(s.logLines(), "> MLST"));
    auto dir = s.stat("/d");
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(dir->isDir);
    EXPECT_FALSE(s.stat("/missing"));

    ChunkRecorder rec;
    // Reading from offset 2 of "12345" leaves "345". The last event tells whether the read
    // succeeded, and the check for no events comes first because back() on an empty container is
    // undefined.
    s.readChunks("/f; odd name.txt", 2, 262144, rec.sink());
    ASSERT_FALSE(rec.events.empty());
    EXPECT_TRUE(rec.events.back().success) << rec.events.back().error.value_or("");
    EXPECT_EQ(rec.data(), QByteArray("345"));
}

// libcurl would send what follows a line break as a command of its own, and log it unmasked.
TEST(FtpScripted, ALoginWithALineBreakOrNulIsRefusedBeforeAnythingIsSent)
{
    ScriptedFtpPeer peer(ScriptedFtpPeer::Mode::Plain);
    START_OR_SKIP(peer);
    writeLocal(QDir(peer.rootPath()).filePath(QStringLiteral("f.txt")), "x");
    const std::string user = str(ScriptedFtpPeer::userName());
    const std::string password = str(ScriptedFtpPeer::userPassword());
    // A marker found in no valid login: if it turns up in a log line, the part after the break has
    // leaked.
    const std::string tail = "SECRET2TAIL";
    // CR, LF, CRLF and NUL are tried in the password and then breaks and NUL in the user name. The
    // NUL is built with std::string(1, '\0') because appending the literal "\0" would add nothing.
    // The DELE case has a visible effect if it gets through: f.txt would be gone at the end.
    const struct
    {
        std::string user;
        std::string password;
    } cases[] = {
        {user, password + "\r" + tail},   {user, password + "\n" + tail},
        {user, password + "\r\n" + tail}, {user, password + std::string(1, '\0') + tail},
        {user, "\r\nDELE /f.txt"},        {user + "\r\nPASS " + password + "\r\n" + tail, password},
        {user + "\n" + tail, password},   {user + std::string(1, '\0') + tail, password},
    };
    const std::string refused = "FTP user name and password must not contain line breaks or NUL characters.";
    for (const auto& c : cases) {
        // PrintToString escapes the control characters, so the trace stays on one line and shows
        // which break was used.
        SCOPED_TRACE(testing::PrintToString(c.user) + " / " + testing::PrintToString(c.password));
        FtpSession s(FtpTarget{"127.0.0.1", peer.port(), c.user, c.password}, {});
        auto listed = s.list("/");
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error(), refused);
        auto read = s.readFile("/f.txt");
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), refused);
        // list and readFile return their error, while remove reports it through a done event, so
        // both ways of failing are covered.
        ProgressRecorder removed;
        s.remove("/f.txt", false, removed.sink());
        ASSERT_EQ(removed.doneEvents().size(), 1u);
        EXPECT_EQ(removed.doneEvents().front().error.value_or(""), refused);
        for (const std::string& line : s.logLines()) {
            EXPECT_EQ(line.find(tail), std::string::npos) << line;
            EXPECT_EQ(line.find(password), std::string::npos) << line;
        }
    }
    // Checked before the plain login below, which adds its own commands to this same log.
    EXPECT_FALSE(peer.log().contains("command "))
        << "no case may reach the server: " << peer.log().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(peer.rootPath()).filePath(QStringLiteral("f.txt"))));

    // The same server takes a plain login; the dialogue shows the user name, masks the password and
    // shows the commands after the login again.
    FtpSession s(scriptedTarget(peer), {});
    auto listed = s.list("/");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->size(), 1u);
    const auto log = s.logLines();
    EXPECT_TRUE(hasLine(log, "> USER " + user));
    EXPECT_TRUE(hasLine(log, "> PASS ****"));
    EXPECT_TRUE(hasLine(log, "< 230"));
    EXPECT_TRUE(hasLine(log, "> MLSD"));
    for (const std::string& line : log)
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_TRUE(peer.log().contains("command USER"));
    EXPECT_TRUE(peer.log().contains("command PASS"));
}

TEST(FtpScripted, ReadsOddListingLinesAndDropsUnsafeNames)
{
    // Unix and DOS style lines are mixed. Of the eleven, five give no entry: the total, the two
    // dot folders, the name with a path in it and the garbage. One line lacks the group column,
    // and the link's name ends before the arrow.
    const QByteArray listing = "total 3\r\n"
                               "drwxr-xr-x   2 ftp ftp   4096 Jan 05  2024 .\r\n"
                               "drwxr-xr-x   2 ftp ftp   4096 Jan 05  2024 ..\r\n"
                               "-rw-r--r--   1 ftp ftp     12 Jan 05  2024 fine.txt\r\n"
                               "-rw-r--r--   1 ftp     3 Jan 05  2024 no group.txt\r\n"
                               "lrwxrwxrwx   1 ftp ftp      4 Jan 05  2024 link -> fine.txt\r\n"
                               "-rw-r--r--   1 ftp ftp      1 Jan 05  2024 ../../escape\r\n"
                               "-rw-r--r--   1 ftp ftp      1 Jan 05  2024 back\\slash\r\n"
                               "01-05-24  02:30PM       <DIR>          Dos Folder\r\n"
                               "01-05-24  02:30PM                 2048 dos.bin\r\n"
                               "garbage that is no entry\r\n";
    ScriptedFtpPeer peer(ScriptedFtpPeer::Mode::OddList, listing);
    START_OR_SKIP(peer);
    FtpSession s(scriptedTarget(peer), {});
    auto entries = s.list("/");
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_FALSE(s.usesMlsd());
    std::vector<std::string> names;
    for (const RemoteEntry& e : entries.value())
        names.push_back(e.name);
    // A backslash is a plain character of the name.
    EXPECT_EQ(names, (std::vector<std::string>{"fine.txt", "no group.txt", "link", "back\\slash",
                                               "Dos Folder", "dos.bin"}));
    // The indexes follow the order of the names above; at() throws if entries are missing instead
    // of reading past the end.
    EXPECT_EQ(entries->at(3).path, "/back\\slash");
    EXPECT_TRUE(entries->at(4).isDir);
    EXPECT_EQ(entries->at(5).sizeBytes, 2048);
    EXPECT_EQ(entries->at(4).path, "/Dos Folder");
}

TEST(FtpScripted, A426ReplyFailsTheUploadWithItsCode)
{
    ScriptedFtpPeer peer(ScriptedFtpPeer::Mode::AbortStor);
    START_OR_SKIP(peer);
    QTemporaryDir localDir;
    const QString p = localDir.filePath(QStringLiteral("x.bin"));
    ASSERT_TRUE(writeLocal(p, patterned(5000)));
    FtpSession s(scriptedTarget(peer), {});
    ProgressRecorder rec;
    // The same local file goes to two remote paths, so the first failure must not swallow the
    // second file's done event.
    s.upload({str(p), str(p)}, {"/x.bin", "/y.bin"}, rec.sink());
    const auto done = rec.doneEvents();
    ASSERT_EQ(done.size(), 2u);
    for (const auto& d : done) {
        EXPECT_FALSE(d.success);
        EXPECT_NE(d.error.value_or("").find("426"), std::string::npos) << d.error.value_or("");
    }
}

// A file cut short by a server that still reports the transfer complete fails instead of coming
// back as the whole file, whether the reply before the data names the size or not; the
// connection stays usable, and a file of the size the server tells comes back.
TEST(FtpScripted, AFileCutShortFailsWhetherTheSizeWasNamedOrNotAndTheNextFileStillComes)
{
    ScriptedFtpPeer peer(ScriptedFtpPeer::Mode::ShortRetr);
    START_OR_SKIP(peer);
    const QDir root(peer.rootPath());
    ASSERT_TRUE(writeLocal(root.filePath(QStringLiteral("cut.bin")), patterned(1000)));
    ASSERT_TRUE(writeLocal(root.filePath(QStringLiteral("cut-named.bin")), patterned(1000)));
    ASSERT_TRUE(writeLocal(root.filePath(QStringLiteral("empty.bin")), QByteArray()));
    // One session serves all three reads, so the empty file is fetched after two failed ones.
    FtpSession s(scriptedTarget(peer), {});
    for (const char* name : {"/cut.bin", "/cut-named.bin"}) {
        auto cut = s.readFile(name);
        // The message is evaluated only when the assertion fails, which is when cut holds a value
        // to take the size of.
        ASSERT_FALSE(cut) << name << " took " << cut->size() << " bytes for the whole file";
        EXPECT_NE(cut.error().find("received 500 of 1000 bytes"), std::string::npos) << cut.error();
        EXPECT_TRUE(s.reusable()) << name;
    }
    // Zero bytes is the full size here, so an empty result must count as success and not as a cut.
    auto empty = s.readFile("/empty.bin");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
}

TEST(FtpScripted, PassiveAddressOfAnotherHostNeedsTheNatWorkaround)
{
    ScriptedFtpPeer peer(ScriptedFtpPeer::Mode::Masquerade);
    START_OR_SKIP(peer);
    writeLocal(QDir(peer.rootPath()).filePath(QStringLiteral("n.txt")), "nat");
    FtpSession strict(scriptedTarget(peer), {});
    auto refused = strict.list("/");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("127.0.0.2"), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("NAT workaround"), std::string::npos) << refused.error();
    EXPECT_EQ(refused.kind(), ErrorKind::Protocol) << "the server named the address";

    FtpOptions o;
    o.passiveNatWorkaround = true;
    // Options are given at construction, hence a second session. Getting the content back shows
    // that the data connection was made despite the address the server named.
    FtpSession workaround(scriptedTarget(peer), o);
    auto bytes = workaround.readFile("/n.txt");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes.value(), "nat");
}

} // namespace
} // namespace velkor::native::test
