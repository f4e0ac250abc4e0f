// Literals in the checks read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

#include "core/ManualClock.h"
#include "files/EditFiles.h"
#include "files/LocalFileWatcher.h"
#include "support/TestSupport.h"

// The local side of the external editing: the copy's name and folder, the types never handed to
// the default application, and the watch that notices an editor's saves.

namespace velkor::test {
namespace {

TEST(EditFileNames, TheLocalCopyNameKeepsToOneFolderAndToNamesEveryPlatformTakes)
{
    // A run of forbidden characters becomes one underscore ("?*" gives "_"), but a colon and a
    // slash are replaced separately, so "a:/b" gets two. Blanks at the ends are dropped, and a
    // name that is empty or just dots for a folder becomes "file".
    const struct
    {
        QString remote;
        QString local;
    } cases[] = {
        {"notes.txt", "notes.txt"},
        {"  spaced name.md \t", "spaced name.md"},
        {"", "file"},
        {"   ", "file"},
        {"a:b.txt", "a_b.txt"},
        {"what?*.log", "what_.log"},
        {"x<>|\"y", "x_y"},
        {"dir/sub\\\\leaf", "dir_sub_leaf"},
        {"a:/b", "a__b"},
        {"..", "file"},
        {".", "file"},
        {"../../etc/passwd", ".._.._etc_passwd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeEditFileName(c.remote), c.local) << c.remote.toStdString();
}

TEST(EditFileNames, ProgramsScriptsShortcutsAndInstallersAreNeverOpenedByTheDefaultApplication)
{
    // Case does not matter, and a trailing dot or blank does not hide the type: "trailing.exe."
    // and "spaced.exe " count as programs.
    for (const char* name :
         {"setup.exe", "RUN.BAT", "x.cmd", "tool.ps1", "a.vbs", "link.lnk", "pkg.msi", "deploy.sh",
          "script.py", "app.desktop", "trailing.exe.", "spaced.exe ", "p.jar"})
        EXPECT_TRUE(isExecutableFileType(QString::fromUtf8(name))) << name;
    // The last suffix decides, so "shell.sh.txt" is a text, and a bare "exe" has no suffix at all.
    for (const char* name : {"notes.txt", "config.yaml", "exe", "README", "archive.tar.gz", "page.html",
                             ".bashrc", "shell.sh.txt"})
        EXPECT_FALSE(isExecutableFileType(QString::fromUtf8(name))) << name;
}

TEST(EditFileNames, TheCopyIsWrittenIntoItsOwnTemporaryFolder)
{
    const auto copy = writeEditTempFile("hello\n", QStringLiteral("odd:name.txt"));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(QFileInfo(copy->folder).fileName().startsWith(QStringLiteral("velkor_edit_")));
    // The copy's folder lies directly in the temporary folder, and the file inside keeps the
    // cleaned name.
    EXPECT_EQ(QFileInfo(copy->folder).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(copy->path).fileName(), QStringLiteral("odd_name.txt"));
    EXPECT_EQ(localFileSize(copy->path), 6);
    // The same name again, with no content: an empty file has size 0, which must stay distinct
    // from the -1 for something that is not a file.
    const auto second = writeEditTempFile("", QStringLiteral("odd:name.txt"));
    ASSERT_TRUE(second);
    EXPECT_NE(second->folder, copy->folder) << "each edit gets a fresh folder";
    EXPECT_EQ(localFileSize(second->path), 0);
    EXPECT_EQ(localFileSize(copy->folder), -1) << "a folder is not a file";
    EXPECT_EQ(localFileSize(copy->folder + QStringLiteral("/missing")), -1);
    QDir(copy->folder).removeRecursively();
    QDir(second->folder).removeRecursively();
}

// Sets the file's times outright, so the cases do not depend on how fast the test runs or how
// finely the file system keeps time. A failed ASSERT leaves this helper, not the calling test.
void setTime(const QString& path, qint64 epochSeconds)
{
    const utimbuf times{static_cast<time_t>(epochSeconds), static_cast<time_t>(epochSeconds)};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// The file is closed on return, so the bytes are written out before the watcher looks.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The poll alone (the folder's notices are not delivered while the test does not run the event
// loop): each way an editor or the user changes the file, and whether it counts.
TEST(LocalFileWatcherPoll, EachKindOfChangeIsReportedOrNot)
{
    // What counts is a later time, another size or the file's absence. Each case starts from 8
    // bytes with the time 1'500'000'000: 1'900'000'000 at the same size is reported, 1'000'000'000
    // is not.
    const struct
    {
        const char* name;
        std::function<void(const QString& path, const QString& folder)> change;
        bool reported;
    } cases[] = {
        {"written in place", [](const QString& p, const QString&) { writeFile(p, "changed content"); }, true},
        {"a new file renamed over it",
         [](const QString& p, const QString& folder) {
             const QString tmp = folder + QStringLiteral("/.swap");
             writeFile(tmp, "from the editor's swap file");
             ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(p).constData()), 0);
         },
         true},
        {"touched: a later time, the same size",
         [](const QString& p, const QString&) { setTime(p, 1'900'000'000); }, true},
        {"its time set back, the same size",
         [](const QString& p, const QString&) { setTime(p, 1'000'000'000); }, false},
        {"deleted", [](const QString& p, const QString&) { ASSERT_TRUE(QFile::remove(p)); }, true},
        {"nothing", [](const QString&, const QString&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("copy.txt"));
        writeFile(path, "original");
        // Set before the watcher starts, so that its first look records this time as the base for
        // comparison.
        setTime(path, 1'500'000'000);
        ManualClock clock;
        LocalFileWatcher watcher(path, clock);
        QSignalSpy changed(&watcher, &LocalFileWatcher::changed);
        watcher.start();
        clock.advanceMs(LocalFileWatcher::pollMs);
        EXPECT_EQ(changed.count(), 0) << "the first look only records";
        c.change(path, folder.path());
        clock.advanceMs(LocalFileWatcher::pollMs);
        EXPECT_EQ(changed.count(), c.reported ? 1 : 0);
        // A second poll with no further change: the first report must have updated what the
        // watcher remembers, for a deleted file as well.
        clock.advanceMs(LocalFileWatcher::pollMs);
        EXPECT_EQ(changed.count(), c.reported ? 1 : 0) << "reported once";
    }
}

TEST(LocalFileWatcherEvents, AnEditorsRenameOverTheFileIsNoticedWithoutThePollAndNothingAfterStop)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copy.txt"));
    writeFile(path, "original");
    ManualClock clock; // never moved: only the folder's and the file's notices can report
    LocalFileWatcher watcher(path, clock);
    QSignalSpy changed(&watcher, &LocalFileWatcher::changed);
    watcher.start();
    // Without the folder's watch the rename below could go unnoticed, as the poll does not run
    // here.
    ASSERT_TRUE(watcher.folderWatched());

    const QString tmp = folder.filePath(QStringLiteral("copy.txt.new"));
    writeFile(tmp, "the saved text");
    ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()), 0);
    // More than zero rather than exactly one, since one save can cause several notices.
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }));

    // The replaced file is watched again: a second save in place is noticed too.
    const int before = changed.count();
    // A rename puts a different file under the path, so a watch tied to the old file would miss
    // this write.
    writeFile(path, "saved a second time, longer");
    ASSERT_TRUE(waitUntil([&] { return changed.count() > before; }));

    watcher.stop();
    const int stopped = changed.count();
    writeFile(path, "after the end");
    // Five poll periods show that the poll has ended too; the event rounds after it deliver
    // notices still queued from the write.
    clock.advanceMs(5 * LocalFileWatcher::pollMs);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), stopped);
}

} // namespace
} // namespace velkor::test
