/*
 * Runs listings, uploads, downloads, folder creation and deletes through the real library and
 * checks them against the disk. The server's folder is also reachable as a local path, so a test
 * can prepare or verify a file directly and use the library for the other half. A shared base
 * fixture starts the library, and one derived fixture per server adds sshd or vsftpd, skipping
 * when it can't start. Calls that stream are mostly gathered by collect, which waits for the end
 * or an error before the events are checked.
 */
#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "native/NativeLib.h"
#include "native/SshAuth.h"
#include "peers/SshdPeer.h"
#include "peers/VsftpdPeer.h"
#include "support/TestSupport.h"

// The file operations as the file browser calls them: through NativeLib and NativeApi into the real
// library, against sshd and vsftpd on loopback.

namespace velkor::test {
namespace {

// Makes test content in which a lost, repeated or misplaced block shows. i * 13 alone would repeat
// every 256 bytes; i / 509 shifts the pattern by one every 509 bytes. Byte 253 is 217, for
// example, while byte 509, 256 further on, is 218.
QByteArray patterned(qsizetype size)
{
    // The bytes may start uninitialised because the loop sets each of them.
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 13 + i / 509) & 0xff);
    return out;
}

// Creates the parent folders first and replaces an existing file. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A file that is missing or can't be opened reads as empty, which never equals the non-empty
// patterns it is compared with here.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects a stream's events until its end or error.
template<typename E> struct Collected
{
    QList<E> events;
    // Optional rather than a plain text, so that an error with an empty message still counts as
    // finished.
    std::optional<QString> error;
    bool ended = false;
    bool finished() const { return ended || error.has_value(); }
};

// Listens until the stream ends, fails or times out, then returns a copy of what has arrived. A
// timeout isn't reported as such: it leaves ended false and error empty, so a caller that needs
// the complete stream must check ended.
template<typename E> Collected<E> collect(NativeStreamPtr<E>& stream, int timeoutMs = 60000)
{
    // Shared with the three callbacks, so an event delivered after a timeout still has a live
    // object to write to.
    auto c = std::make_shared<Collected<E>>();
    stream->listen([c](const E& e) { c->events.append(e); }, [c](const Error& e) { c->error = e.message; },
                   [c] { c->ended = true; });
    waitUntil([&] { return c->finished(); }, timeoutMs);
    return *c;
}

class FileOpsThroughTheBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto r = lib.init();
        ASSERT_TRUE(r) << r.error().message.toStdString();
    }

    NativeLib lib;
};

// sshd with internal-sftp, working in a folder the test user owns.
class SftpThroughTheBridge : public FileOpsThroughTheBridge
{
protected:
    void SetUp() override
    {
        FileOpsThroughTheBridge::SetUp();
        if (const QString why = sshd.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // QTemporaryDir makes its folder accessible to its owner alone. Mode 0755 keeps it
        // readable for the test process once the test user owns it.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
        handOver();
    }
    // Must run again after the test process creates something the server has to change, because
    // new files belong to the user running the tests and not to the login user.
    void handOver() const
    {
        runProgram(QStringLiteral("chown"), {QStringLiteral("-R"), SshdPeer::userName(), dir.path()});
    }
    // Passing false gives an empty known host list, which makes the server's key an unknown one.
    QString auth(bool trusted = true) const
    {
        KnownHostList known;
        if (trusted)
            known.append({sshd.hostKeyId(), sshd.hostKeyFingerprint()});
        return packSshAuth(known, SshdPeer::userPassword(), std::nullopt);
    }
    // Gives an absolute path that means the same file to SFTP and to the local file helpers. An
    // empty rel names the folder itself.
    QString remote(const QString& rel) const { return QDir(dir.path()).filePath(rel); }

    SshdPeer sshd;
    QTemporaryDir dir;
    const QString host = QStringLiteral("127.0.0.1");
    const QString user = SshdPeer::userName();
};

// The error text carries the host key id and the fingerprint the server presented. The test parses
// them out and trusts exactly those, which proves the marker holds enough to let a retry succeed.
TEST_F(SftpThroughTheBridge, AnUntrustedKeyFailsWithTheMarkerTheBrowserPromptsFor)
{
    const auto r = await(lib.api().sftpList(host, sshd.port(), user, auth(false), remote(QString())));
    ASSERT_FALSE(r);
    ASSERT_TRUE(containsKnownHostMarker(r.error().message)) << r.error().message.toStdString();
    const auto marker = parseKnownHostMarkerError(r.error().message);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->hostKeyId, sshd.hostKeyId());
    EXPECT_EQ(marker->presented, sshd.hostKeyFingerprint());

    // Trusting what the marker named lets the same call through.
    const KnownHostList known{{marker->hostKeyId, marker->presented}};
    const auto again = await(lib.api().sftpList(host, sshd.port(), user,
                                                packSshAuth(known, SshdPeer::userPassword(), std::nullopt),
                                                remote(QString())));
    EXPECT_TRUE(again) << again.error().message.toStdString();

    const auto upload =
        await(lib.api().sftpUpload(host, sshd.port(), user, auth(false), {QStringLiteral("/etc/hostname")},
                                   {remote(QStringLiteral("h"))}));
    // The refusal is the result of the call itself, so no stream is opened for the upload.
    ASSERT_FALSE(upload);
    EXPECT_TRUE(containsKnownHostMarker(upload.error().message));
}

TEST_F(SftpThroughTheBridge, EveryOperationAgainstSshd)
{
    // Nested folders, some of which exist already.
    QDir().mkpath(remote(QStringLiteral("a")));
    // The library creates a/b inside a as the login user, who needs to own a first.
    handOver();
    // Parents come before their children in the list, and the first entry exists already, which
    // must not be an error.
    const auto made = await(lib.api().sftpMkdirs(
        host, sshd.port(), user, auth(),
        {remote(QStringLiteral("a")), remote(QStringLiteral("a/b")), remote(QStringLiteral("a/b/c"))}));
    ASSERT_TRUE(made) << made.error().message.toStdString();
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("a/b/c"))).isDir());

    // An upload batch of several files: one distinct key per file, each with a done event.
    QTemporaryDir src;
    QStringList locals, remotes;
    for (int i = 0; i < 4; ++i) {
        const QString p = src.filePath(QStringLiteral("f%1.bin").arg(i));
        // The sizes are 3, 100003, 200003 and 300003 bytes, so a tiny file travels in the same
        // batch as larger ones.
        ASSERT_TRUE(writeFile(p, patterned(100000 * i + 3)));
        locals << p;
        remotes << remote(QStringLiteral("a/b/f%1.bin").arg(i));
    }
    auto up = await(lib.api().sftpUpload(host, sshd.port(), user, auth(), locals, remotes));
    ASSERT_TRUE(up) << up.error().message.toStdString();
    const auto upEvents = collect(*up);
    EXPECT_TRUE(upEvents.ended);
    // A set, so two files reported under the same key would leave fewer than four entries.
    std::set<QString> doneKeys;
    for (const auto& e : upEvents.events)
        if (e.done && e.success)
            doneKeys.insert(e.key);
    EXPECT_EQ(doneKeys.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readFile(remotes[i]), patterned(100000 * i + 3));

    const auto listed =
        await(lib.api().sftpList(host, sshd.port(), user, auth(), remote(QStringLiteral("a/b"))));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 5); // c and four files
    // The same folder listed by the other call must give the same number of entries.
    const auto sshListed =
        await(lib.api().sshList(host, sshd.port(), user, auth(), remote(QStringLiteral("a/b"))));
    ASSERT_TRUE(sshListed) << sshListed.error().message.toStdString();
    EXPECT_EQ(sshListed->size(), 5);
    const auto home = await(lib.api().sshHomePath(host, sshd.port(), user, auth()));
    ASSERT_TRUE(home);
    EXPECT_EQ(*home, QStringLiteral("/home/") + user);

    // remotes[3] was written with 100000 * 3 + 3 bytes, hence 300003 below.
    const auto st = await(lib.api().sftpStat(host, sshd.port(), user, auth(), remotes[3]));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->sizeBytes, 300003);
    EXPECT_FALSE(st->isDir);
    // A path that doesn't exist gives an error, not a stat with empty fields.
    const auto missing =
        await(lib.api().sftpStat(host, sshd.port(), user, auth(), remote(QStringLiteral("none"))));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.contains(QStringLiteral("No such file")))
        << missing.error().message.toStdString();

    const auto whole = await(lib.api().sftpReadFile(host, sshd.port(), user, auth(), remotes[2]));
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, patterned(200003));
}

// Covers three downloads of one file: resumed at an offset, resumed after the file grew, and cut
// short while it was being read.
TEST_F(SftpThroughTheBridge, AResumedDownloadGivesTheTailAndAChangedFileIsAnError)
{
    const QByteArray content = patterned(5 * 262144 + 1234);
    ASSERT_TRUE(writeFile(remote(QStringLiteral("big.bin")), content));
    handOver();
    // Neither the offset nor the file size is a multiple of the chunk size. The file has 1311954
    // bytes and the offset is 524305, so the tail is 787649 bytes: three times 262144 plus 1217.
    const qint64 offset = 2 * 262144 + 17;
    auto stream = await(lib.api().sftpReadChunks(host, sshd.port(), user, auth(),
                                                 remote(QStringLiteral("big.bin")), offset, 262144));
    ASSERT_TRUE(stream) << stream.error().message.toStdString();
    const auto got = collect(*stream);
    ASSERT_TRUE(got.ended);
    ASSERT_FALSE(got.events.isEmpty());
    QByteArray tail;
    for (const auto& e : got.events) {
        // The done event only closes the download, so its chunk is left out of the tail.
        if (e.done)
            continue;
        tail += e.chunk;
        // The count runs from the start of the file and not from the resume point: once 262144
        // bytes of the tail have arrived it reads 786449. totalBytes likewise is the size of the
        // whole file.
        EXPECT_EQ(e.bytesReceived, offset + tail.size());
        EXPECT_EQ(e.totalBytes, content.size());
    }
    EXPECT_TRUE(got.events.last().done && got.events.last().success);
    EXPECT_EQ(tail, content.mid(offset)) << "the concatenated chunks are the file's tail";

    // The file changed before the resume: the stream says so by its size, as the downloader checks.
    ASSERT_TRUE(writeFile(remote(QStringLiteral("big.bin")), content + "more"));
    auto resumed = await(lib.api().sftpReadChunks(host, sshd.port(), user, auth(),
                                                  remote(QStringLiteral("big.bin")), offset, 262144));
    ASSERT_TRUE(resumed);
    const auto changed = collect(*resumed);
    ASSERT_FALSE(changed.events.isEmpty());
    // The first event is enough to notice the change: the file is four bytes longer than the
    // content the resume was based on.
    EXPECT_NE(changed.events.first().totalBytes, content.size());

    // It shrinks during the download: the last event fails the download.
    ASSERT_TRUE(writeFile(remote(QStringLiteral("big.bin")), patterned(64 << 20)));
    auto during = await(lib.api().sftpReadChunks(host, sshd.port(), user, auth(),
                                                 remote(QStringLiteral("big.bin")), 0, 262144));
    ASSERT_TRUE(during);
    // This download listens by itself instead of using collect, because it has to act on the first
    // event while the stream is running. The flag makes the cut happen once.
    bool cut = false;
    auto c = std::make_shared<Collected<wire::DownloadChunkEvent>>();
    (*during)->listen(
        [&, c](const wire::DownloadChunkEvent& e) {
            c->events.append(e);
            if (!cut) {
                cut = true;
                // Cuts the file from 64 MiB to 1 MiB on disk, behind the server's back, with most
                // of it normally still unread.
                QFile::resize(remote(QStringLiteral("big.bin")), 1 << 20);
            }
        },
        [c](const Error& e) { c->error = e.message; }, [c] { c->ended = true; });
    ASSERT_TRUE(waitUntil([&] { return c->finished(); }, 60000));
    ASSERT_FALSE(c->events.isEmpty());
    EXPECT_TRUE(c->events.last().done);
    // The stream still closes with a done event, but one marked as failed, so a shortened file
    // can't pass for a complete download.
    EXPECT_FALSE(c->events.last().success);
}

// vsftpd with its login folder; the same cases over FTP.
class FtpThroughTheBridge : public FileOpsThroughTheBridge
{
protected:
    void SetUp() override
    {
        FileOpsThroughTheBridge::SetUp();
        if (const QString why = ftp.start(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    // Maps a path relative to the login folder, which the FTP calls write with a leading ./, to
    // its place on disk.
    QString local(const QString& rel) const { return QDir(ftp.rootPath()).filePath(rel); }

    VsftpdPeer ftp;
    const QString host = QStringLiteral("127.0.0.1");
    const QString user = SshdPeer::userName();
    const QString password = SshdPeer::userPassword();
};

// The six connection options that the FTP calls share. They sit in the middle of some argument
// lists: ftpReadChunks takes its offset and chunk size after them.
#define FTP_OPTIONS false, false, false, QString(), QStringLiteral("extendedPassive"), false

TEST_F(FtpThroughTheBridge, EveryOperationAgainstVsftpd)
{
    // ./n/m is listed twice on purpose: asking for a folder that has just been made must not fail
    // the call.
    const auto made = await(lib.api().ftpMkdirs(
        host, ftp.port(), user, password,
        {QStringLiteral("./n"), QStringLiteral("./n/m"), QStringLiteral("./n/m")}, FTP_OPTIONS));
    ASSERT_TRUE(made) << made.error().message.toStdString();
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("n/m"))).isDir());

    QTemporaryDir src;
    QStringList locals, remotes;
    for (int i = 0; i < 3; ++i) {
        const QString p = src.filePath(QStringLiteral("u%1").arg(i));
        // The sizes differ by one byte, 50000 to 50002, so a mix-up between the files shows in the
        // size alone.
        ASSERT_TRUE(writeFile(p, patterned(50000 + i)));
        locals << p;
        remotes << QStringLiteral("./n/m/u%1").arg(i);
    }
    auto up = await(lib.api().ftpUpload(host, ftp.port(), user, password, locals, remotes, FTP_OPTIONS));
    ASSERT_TRUE(up) << up.error().message.toStdString();
    const auto upEvents = collect(*up);
    EXPECT_TRUE(upEvents.ended);
    std::set<QString> doneKeys;
    for (const auto& e : upEvents.events)
        if (e.done && e.success)
            doneKeys.insert(e.key);
    EXPECT_EQ(doneKeys.size(), 3u);

    const auto listing =
        await(lib.api().ftpList(host, ftp.port(), user, password, QStringLiteral("./n/m"), FTP_OPTIONS));
    ASSERT_TRUE(listing) << listing.error().message.toStdString();
    EXPECT_EQ(listing->entries.size(), 3);
    EXPECT_TRUE(listing->logLines.contains(QStringLiteral("> PASS ****")));
    // The log is part of the reply, so the masked PASS line isn't enough: the password must not
    // turn up in another line either.
    for (const QString& line : listing->logLines)
        EXPECT_FALSE(line.contains(password));

    const auto st =
        await(lib.api().ftpStat(host, ftp.port(), user, password, QStringLiteral("./n/m/u2"), FTP_OPTIONS));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->sizeBytes, 50002);
    const auto missing =
        await(lib.api().ftpStat(host, ftp.port(), user, password, QStringLiteral("./n/zz"), FTP_OPTIONS));
    ASSERT_FALSE(missing);
    // The text is matched in lower case here, unlike the SFTP one.
    EXPECT_TRUE(missing.error().message.contains(QStringLiteral("no such file")))
        << missing.error().message.toStdString();

    const auto whole = await(
        lib.api().ftpReadFile(host, ftp.port(), user, password, QStringLiteral("./n/m/u1"), FTP_OPTIONS));
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, patterned(50001));

    // Leaves a tail of 37655 of the 50000 bytes.
    const qint64 offset = 12345;
    auto chunks = await(lib.api().ftpReadChunks(host, ftp.port(), user, password, QStringLiteral("./n/m/u0"),
                                                FTP_OPTIONS, offset, 262144));
    ASSERT_TRUE(chunks);
    const auto got = collect(*chunks);
    QByteArray tail;
    for (const auto& e : got.events)
        if (!e.done)
            tail += e.chunk;
    EXPECT_TRUE(got.events.last().done && got.events.last().success);
    EXPECT_EQ(tail, patterned(50000).mid(offset));

    // A recursive delete: one event per removed item, exactly one done event, last.
    auto del = await(
        lib.api().ftpDelete(host, ftp.port(), user, password, QStringLiteral("./n"), true, FTP_OPTIONS));
    ASSERT_TRUE(del);
    const auto removed = collect(*del);
    EXPECT_TRUE(removed.ended);
    // Checked with ASSERT because last() below needs a list that isn't empty.
    ASSERT_EQ(removed.events.size(), 6); // u0 u1 u2 m n, then done
    int done = 0;
    for (const auto& e : removed.events)
        done += e.done;
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(removed.events.last().done && removed.events.last().success);
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("n"))));
}

TEST_F(FtpThroughTheBridge, AWrongPasswordFailsTheCallWithATextTheBrowserMaps)
{
    const auto r = await(
        lib.api().ftpList(host, ftp.port(), user, QStringLiteral("wrong"), QStringLiteral("."), FTP_OPTIONS));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.toLower().contains(QStringLiteral("authentication")))
        << r.error().message.toStdString();
}

// FTP commands are lines, so a break inside a name or password would end the command early and
// turn the rest into another one. The login must be refused before a command is sent.
TEST_F(FtpThroughTheBridge, ALineBreakInTheLoginFailsTheCallBeforeVsftpdHearsAnything)
{
    // A recognisable text behind the break, which the checks look for in the error messages and in
    // the server's log.
    const QString tail = QStringLiteral("SECRET2TAIL");
    const QString refused =
        QStringLiteral("FTP user name and password must not contain line breaks or NUL characters.");
    // Covers CR LF and NUL in the password, and a lone LF in the user name.
    const std::pair<QString, QString> logins[] = {
        {user, password + QStringLiteral("\r\n") + tail},
        {user, password + QChar(u'\0') + tail},
        {user + QStringLiteral("\n") + tail, password},
    };
    QTemporaryDir src;
    const QString file = src.filePath(QStringLiteral("up.bin"));
    // The local file exists, so the upload can't fail for want of it.
    ASSERT_TRUE(writeFile(file, "x"));
    for (const auto& [name, secret] : logins) {
        SCOPED_TRACE(name.toStdString() + " / " + secret.toStdString());
        const auto listed =
            await(lib.api().ftpList(host, ftp.port(), name, secret, QStringLiteral("."), FTP_OPTIONS));
        ASSERT_FALSE(listed);
        EXPECT_TRUE(listed.error().message.contains(refused)) << listed.error().message.toStdString();
        EXPECT_FALSE(listed.error().message.contains(tail));
        const auto up = await(lib.api().ftpUpload(host, ftp.port(), name, secret, {file},
                                                  {QStringLiteral("./up.bin")}, FTP_OPTIONS));
        ASSERT_FALSE(up) << "the stream never starts";
        EXPECT_TRUE(up.error().message.contains(refused)) << up.error().message.toStdString();
        EXPECT_FALSE(up.error().message.contains(tail));
    }
    // Checked after the loop, so it covers the listing and the upload of each of the three logins.
    EXPECT_FALSE(ftp.log().contains("FTP command")) << ftp.log().toStdString();
    EXPECT_FALSE(ftp.log().contains("SECRET2TAIL"));
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("up.bin"))));
}

} // namespace
} // namespace velkor::test
