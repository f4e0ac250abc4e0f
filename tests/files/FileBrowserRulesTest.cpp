// Table literals read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <limits>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>

#include <unistd.h>

#include "files/BrowserErrors.h"
#include "files/EntryText.h"
#include "files/LocalEntry.h"
#include "files/PaneBody.h"
#include "files/RemoteEntry.h"
#include "files/RemotePaths.h"

// The file browser's pure rules: paths, the order of entries, the reading of listing replies, the
// toast messages and the row texts; and how a pane's body lays out.

namespace velkor {
namespace {

struct PathCase
{
    const char* in;
    const char* out;
};

TEST(RemotePaths, JoinParentAndBaseName)
{
    EXPECT_EQ(joinRemotePath(".", "docs"), "./docs");
    EXPECT_EQ(joinRemotePath("", "docs"), "./docs");
    EXPECT_EQ(joinRemotePath("  . ", "docs"), "./docs");
    EXPECT_EQ(joinRemotePath("/var/", "log"), "/var/log");
    EXPECT_EQ(joinRemotePath("/var", "log"), "/var/log");
    EXPECT_EQ(joinRemotePath("/var", " spaced "), "/var/ spaced "); // names are taken whole

    const PathCase parents[] = {
        {"./a/b", "./a"}, {"./a", "."}, {"./a/", "."}, {"/a/b/", "/a"}, {"/a", "/"}, {"a/b", "a"},
        {"a", "/"},       {"/", "/"},   {".", "."},    {"", ""},        {"./", "/"}, {"  /x/y  ", "/x"},
    };
    for (const PathCase& c : parents)
        EXPECT_EQ(remoteParentPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // A remote name keeps its backslashes: on the server they are plain characters.
    const PathCase bases[] = {
        {"/a/b.txt", "b.txt"}, {"/srv/a\\b.txt", "a\\b.txt"},       {"/a/b/", ""}, {"name", "name"}, {"", ""},
        {"/a\\b/c", "c"},      {"C:\\dir\\f.txt", "C:\\dir\\f.txt"}};
    for (const PathCase& c : bases)
        EXPECT_EQ(baseName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // A local name splits where this platform's paths do.
    EXPECT_EQ(localBaseName("/home/me/back\\slash.txt"), "back\\slash.txt");
    EXPECT_EQ(localBaseName("/home/me/"), "");
}

TEST(LocalPaths, ParentOnThisPlatformAndOnDriveLetters)
{
    const PathCase posix[] = {{"/home/me", "/home"},
                              {"/home/me/", "/home"},
                              {"/home", "/"},
                              {"/", "/"},
                              {"docs", "/"},
                              {"", ""},
                              {".", "."}};
    for (const PathCase& c : posix)
        EXPECT_EQ(posixParentPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // Going up from a folder on a drive ends at the drive's root, never at the bare "C:".
    const PathCase windows[] = {{"C:\\Users\\me", "C:\\Users"},
                                {"C:\\Users\\", "C:\\"},
                                {"C:\\Users", "C:\\"},
                                {"C:\\", "C:\\"},
                                {"C:", "C:\\"},
                                {"\\\\srv\\share", "\\\\srv"},
                                {"", ""},
                                {".", "."}};
    for (const PathCase& c : windows)
        EXPECT_EQ(windowsParentPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
#ifndef Q_OS_WIN
    EXPECT_EQ(localParentPath("/tmp/x"), "/tmp");
#endif
}

wire::RemoteFileInfo info(QString name, QString path, bool dir = false, qint64 size = 0, qint64 ms = 0)
{
    return {std::move(name), std::move(path), dir, size, ms};
}

QStringList names(const QList<RemoteEntry>& entries)
{
    QStringList out;
    for (const RemoteEntry& e : entries)
        out << e.name;
    return out;
}

TEST(ListingReplies, RecordsWithoutNameOrPathAreDroppedAndTheRestSortFoldersFirst)
{
    const QList<wire::RemoteFileInfo> raw{
        info("b.txt", "/r/b.txt"), info("A", "/r/A", true),   info("a.txt", "/r/a.txt", false, 3, 5),
        info("c", "/r/c", true),   info("", "/r/nameless"),   info("pathless", ""),
        info("a", "/r/a"),         info("B.txt", "/r/B.txt"), info("   ", "/r/   "),
    };
    const QList<RemoteEntry> entries = readRemoteEntries(raw);
    // Folders, then files, by the lower-cased name; a capital before its lower case on a tie;
    // a name made of blanks is a name.
    EXPECT_EQ(names(entries), (QStringList{"A", "c", "   ", "a", "a.txt", "B.txt", "b.txt"}));
    EXPECT_EQ(entries[4], (RemoteEntry{"a.txt", "/r/a.txt", false, 3, 5}));

    // The SSH panel's listing carries the size unsigned: the largest value stays the largest.
    const wire::SshFileInfo huge{"big", "/big", false, std::numeric_limits<quint64>::max(), 1};
    EXPECT_EQ(parseRemoteEntry(huge)->sizeBytes, std::numeric_limits<qint64>::max());
    EXPECT_EQ(readCount(quint64(1) << 63), std::numeric_limits<qint64>::max());
    EXPECT_EQ(readCount(12), 12);
}

TEST(ListingReplies, FtpReplyKeepsTheLastLinesAndNamesAnEmptyReply)
{
    wire::FtpListingReply reply;
    for (int i = 1; i <= 350; ++i)
        reply.logLines << QStringLiteral("line %1").arg(i);
    const FtpListingResult kept = parseFtpListingResult(reply);
    ASSERT_EQ(kept.logLines.size(), 300);
    EXPECT_EQ(kept.logLines.first(), "line 51");
    EXPECT_EQ(kept.logLines.last(), "line 350");

    EXPECT_EQ(parseFtpListingResult({}).logLines, QStringList{"(no FTP logs; unexpected response shape)"});
    EXPECT_TRUE(parseFtpListingResult({}).entries.isEmpty());
    const FtpListingResult linesOnly = parseFtpListingResult({{}, {"220 ready"}});
    EXPECT_EQ(linesOnly.logLines, QStringList{"220 ready"});
    const FtpListingResult entriesOnly = parseFtpListingResult({{info("f", "/f")}, {}});
    EXPECT_EQ(entriesOnly.entries.size(), 1);
    EXPECT_TRUE(entriesOnly.logLines.isEmpty());
}

// The message is chosen by the error's kind, never by its words, and keeps the reason.
TEST(BrowserErrors, TheKindChoosesTheMessageAndTheReasonIsKept)
{
    struct Case
    {
        ErrorKind kind;
        const char* text;
        FileActivity activity;
        const char* message;
    };
    const Case cases[] = {
        {ErrorKind::Protocol, "SFTP error: Permission denied", FileActivity::Upload,
         "Upload failed: SFTP error: Permission denied."},
        {ErrorKind::Auth, "Authentication failed (tried: password)", FileActivity::Listing,
         "The folder could not be listed: Authentication failed (tried: password). Check the user name, "
         "password and key in the host's settings."},
        {ErrorKind::HostKey, "velkor-knownhost-v1|new|h:22|SHA256:x|", FileActivity::Download,
         "Download failed: the server's host key is not trusted, so nothing was sent to it. Open the host "
         "again to check the key."},
        {ErrorKind::Network, "Could not connect to h:22: Connection refused", FileActivity::Delete,
         "Delete failed: Could not connect to h:22: Connection refused. Check the host's address and port "
         "and the network, then try again."},
        {ErrorKind::Io, "Cannot read /tmp/a: No such file", FileActivity::CreateFolder,
         "The folder was not created: Cannot read /tmp/a: No such file."},
        {ErrorKind::Cancelled, "", FileActivity::Edit,
         "The file was not opened for editing: it was cancelled."},
        {ErrorKind::Protocol, "", FileActivity::Other,
         "The file operation failed, and no reason was given. Logs may hold more."},
        // Words of another kind in the text change nothing.
        {ErrorKind::Io, "host key refused timeout", FileActivity::Download,
         "Download failed: host key refused timeout."},
        // A path holding 4267 is no FTP reply 426.
        {ErrorKind::Protocol, "gone: /data/4267", FileActivity::Listing,
         "The folder could not be listed: gone: /data/4267."},
    };
    for (const Case& c : cases) {
        const QString message =
            friendlyErrorMessage(makeError(c.kind, QString::fromUtf8(c.text)), c.activity);
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.text;
        EXPECT_FALSE(message.contains(QStringLiteral("Exception"))) << c.text;
        EXPECT_FALSE(message.contains(QStringLiteral("backend"), Qt::CaseInsensitive)) << c.text;
    }
    EXPECT_EQ(
        friendlyErrorMessage(makeError(ErrorKind::Network, QStringLiteral("gone")),
                             QStringLiteral("Could not open \"/srv\"")),
        QStringLiteral("Could not open \"/srv\": gone. Check the host's address and port and the network, "
                       "then try again."));
}

// Every App Tunnel block names its reason and the way out; the IPv6 one says its own.
TEST(BrowserErrors, APolicyBlockNamesItsReason)
{
    const QString require =
        QStringLiteral("This connection is set to \u201cRequire App Tunnel\u201d, but the App "
                       "Tunnel is not connected.");
    EXPECT_EQ(tunnelBlockMessage(require),
              require + QStringLiteral(" Connect the App Tunnel in the App Tunnel section, then try again."));
    const QString v6 =
        QStringLiteral("App Tunnel is IPv4-only right now, and this host looks like an IPv6 "
                       "address.\nUse an IPv4 address/DNS name or set this host to \u201cSystem "
                       "only\u201d.");
    EXPECT_EQ(tunnelBlockMessage(v6), v6);
}

// An aborted FTP transfer (reply 426) is told as what was running, whatever its kind.
TEST(FileBrowserRules, AnAbortedTransferIsToldAsWhatWasRunning)
{
    const QString aborted =
        QStringLiteral("FTP download of ./a failed: Failure (server: 426 Failure reading network stream.)");
    const QString cause =
        QStringLiteral(": the FTP server aborted the transfer (426). This is usually the data "
                       "connection: NAT, a firewall or the FTPS data channel.");
    const std::pair<FileActivity, QString> cases[] = {
        {FileActivity::Upload, QStringLiteral("Upload failed") + cause},
        {FileActivity::Download, QStringLiteral("Download failed") + cause},
        {FileActivity::Listing, QStringLiteral("The folder could not be listed") + cause},
    };
    for (const auto& [activity, message] : cases) {
        SCOPED_TRACE(static_cast<int>(activity));
        EXPECT_EQ(friendlyErrorMessage(makeError(ErrorKind::Protocol, aborted), activity), message);
        EXPECT_EQ(friendlyErrorMessage(makeError(ErrorKind::Network, aborted), activity), message);
    }
}

TEST(EntryText, TimesSubtitlesAndProperties)
{
    EXPECT_EQ(formatModifiedTime(0), QStringLiteral("\u2014"));
    EXPECT_EQ(formatModifiedTime(-5), QStringLiteral("\u2014"));
    EXPECT_EQ(formatModifiedTime(8'640'000'000'000'001), QStringLiteral("\u2014"));
    const QDateTime local(QDate(2024, 3, 1), QTime(9, 5, 59));
    EXPECT_EQ(formatModifiedTime(local.toMSecsSinceEpoch()), "2024-03-01 09:05");

    const RemoteEntry folder{"docs", "/docs", true, 0, 0};
    EXPECT_EQ(remoteEntrySubtitle(folder), "Folder");
    RemoteEntry dated = folder;
    dated.modifiedEpochMs = local.toMSecsSinceEpoch();
    EXPECT_EQ(remoteEntrySubtitle(dated), QStringLiteral("2024-03-01 09:05 \u2022 Folder"));
    EXPECT_EQ(remoteEntrySubtitle({"f", "/f", false, 1536, 0}), QStringLiteral("\u2014 \u2022 1.50 KB"));

    EXPECT_EQ(remoteEntryProperties(folder).split('\n').size(), 5);
    EXPECT_EQ(remoteEntryProperties({"f", "/d/f", false, -1, 0}),
              QStringLiteral("Name: f\nPath: /d/f\nType: File\nModified: \u2014\nModified (epoch ms): 0\n"
                             "Size: \u2014\nSize (bytes): -1"));
}

TEST(LocalListing, ChildrenInBrowserOrderAndAMissingFolderIsEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("B"));
    for (const char* name : {"C.txt", "a.txt", ".hidden"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    const auto listed = readLocalDirectory(dir.path());
    ASSERT_TRUE(listed);
    QStringList shown;
    for (const LocalEntry& e : *listed)
        shown << e.name;
    EXPECT_EQ(shown, (QStringList{"B", ".hidden", "a.txt", "C.txt"}));
    EXPECT_TRUE(listed->at(0).isDir);
    EXPECT_EQ(listed->at(0).size, 0);
    EXPECT_EQ(listed->at(2).size, 5);
    EXPECT_EQ(listed->at(2).path, dir.filePath("a.txt"));

    const auto missing = readLocalDirectory(dir.filePath("nope"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());

    // A folder that exists and cannot be read is an error, not an empty folder.
    if (geteuid() != 0) {
        const QString locked = dir.filePath("B");
        QFile::setPermissions(locked, QFile::WriteOwner);
        EXPECT_FALSE(readLocalDirectory(locked));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// A page whose height depends on its width, counting how often a layout asks for it.
class MeasuredPage : public QWidget
{
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        ++asked;
        return 200000 / std::max(1, width);
    }
    mutable int asked = 0;
};

// A refresh switches the body to its busy page and back. Each page shown lays out the window
// again, and a body measured for its height there measured every page with it, the wrapped error
// text among them: most of what a refresh cost the UI thread.
TEST(PaneBody, PagesSwitchWithoutBeingMeasuredAndALongErrorIsShownWhole)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* list = new MeasuredPage;
    auto* body = new PaneBody(list);
    column->addWidget(body, 1);
    window.resize(220, 360);
    window.show();
    QCoreApplication::processEvents();

    list->asked = 0;
    for (int i = 0; i < 5; ++i) {
        body->show(true, std::nullopt, true);
        body->show(false, std::nullopt, true);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(body->currentWidget(), list);
    EXPECT_EQ(list->asked, 0);

    const QString error =
        QStringLiteral("The folder could not be listed: ") + QString(QStringLiteral("word ")).repeated(60);
    body->show(false, error, true);
    QCoreApplication::processEvents();
    auto* message = qobject_cast<QLabel*>(body->currentWidget());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(body->shownText(), error);
    EXPECT_EQ(message->geometry(), body->contentsRect());
    // Wrapped to the pane's width, the whole text fits in the body.
    EXPECT_LE(message->heightForWidth(message->width()), body->height());
}

} // namespace
} // namespace velkor
