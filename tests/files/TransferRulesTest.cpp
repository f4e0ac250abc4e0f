// Table literals read as UTF-8 texts here.
#undef QT_NO_CAST_FROM_ASCII
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QListView>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "files/DownloadFiles.h"
#include "files/RemoteCommands.h"
#include "files/TransferEvent.h"
#include "files/TransfersPanel.h"
#include "files/UploadPlan.h"
#include "support/ModelCheck.h"

// The transfer rules: names, shell quoting of deletes, progress reports, upload plans and their
// overwrite check, download names and the resume sidecar.

namespace velkor {
namespace {

// Creates the missing parent folders first, so callers can name nested paths directly. Opening
// with WriteOnly empties an existing file, so the length ends up exactly `size`. The ASSERT needs
// a void function and on failure leaves just this helper; the calling test goes on.
void touch(const QString& path, qsizetype size = 1)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

TEST(EntryNames, TheNewEntryPromptsRefuseDotsAndSlashes)
{
    struct Case
    {
        QString name;
        bool valid;
    };
    // Names are judged after trimming: " a.txt " passes, while " .. " is refused because it
    // becomes "..". Three dots are an ordinary name, and a colon is allowed; both kinds of slash
    // are refused.
    const Case cases[] = {{" a.txt ", true}, {"...", true}, {"a:b", true},  {"", false},     {"   ", false},
                          {".", false},      {"..", false}, {"a/b", false}, {"a\\b", false}, {" .. ", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isValidEntryName(c.name), c.valid) << c.name.toStdString();
}

TEST(DeleteCommands, ConfirmationListsTenNames)
{
    QList<RemoteEntry> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append({QString::number(i), "/" + QString::number(i), false});
    EXPECT_EQ(bulkDeleteTitle(12), "Delete 12 items?");
    // Ten names plus one closing line make 11 rows, and that line counts the rest: 12 - 10 = 2. A
    // list of three, checked below, gets no closing line.
    const QStringList names = bulkDeleteNames(twelve);
    ASSERT_EQ(names.size(), 11);
    EXPECT_EQ(names.last(), "...and 2 more");
    EXPECT_EQ(bulkDeleteNames(twelve.mid(0, 3)), (QStringList{"1", "2", "3"}));
}

TEST(TransferEvents, ParseUpsertAndShow)
{
    // A report whose key or name is blank after trimming gives no event. The two are tested one at
    // a time, with the other one filled in, so neither check can hide behind the other.
    wire::TransferProgressEvent raw{};
    raw.key = " ";
    raw.name = "n";
    EXPECT_FALSE(parseTransferEvent(raw));
    raw.key = "k";
    raw.name = "  ";
    EXPECT_FALSE(parseTransferEvent(raw));
    // The library's kind of a failed file is kept (a tunnel's refusal as a failure to connect).
    raw.name = "n";
    raw.done = true;
    raw.error = QStringLiteral(
        "The connection to h:22 ended: the App Tunnel that carried it is not connected any more.");
    raw.errorKind = quint8(contract::ErrorKind::Tunnel);
    // The parser returns an optional, so this must stop the test before the lines below
    // dereference it.
    ASSERT_TRUE(parseTransferEvent(raw));
    EXPECT_EQ(parseTransferEvent(raw)->errorKind, ErrorKind::Network);
    raw.errorKind = quint8(contract::ErrorKind::Auth);
    EXPECT_EQ(parseTransferEvent(raw)->errorKind, ErrorKind::Auth);

    QList<TransferEvent> list;
    // The values are positional: key, name, bytes so far, total bytes, done, succeeded and an
    // optional error text. The second report for "a" replaces the first at index 0 instead of
    // moving to the end, which is why four calls leave three entries.
    upsertTransfer(list, {"a", "a", 1, 3});
    upsertTransfer(list, {"A", "A", 0, 0});
    upsertTransfer(list, {"b", "b", 2, 3});
    upsertTransfer(list, {"a", "a", 3, 3, true, true});
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].key, "a");
    EXPECT_TRUE(list[0].done);
    EXPECT_EQ(list[1].key, "A"); // keys are case-sensitive

    struct Case
    {
        TransferEvent event;
        QString percent;
        QString status;
    };
    // Percentages round to the nearest whole number (2 of 3 is 66.7, shown as 67) and stop at 100
    // when the count passes the total (9 of 3). A total of 0 means no percentage can be given, so
    // the text is empty. A failed transfer keeps the percentage it had reached.
    const Case cases[] = {
        {{"k", "n", 1, 3}, "33%", "Uploading…"},
        {{"k", "n", 2, 3}, "67%", "Uploading…"},
        {{"k", "n", 1, 2}, "50%", "Uploading…"},
        {{"k", "n", 9, 3}, "100%", "Uploading…"},
        {{"k", "n", 5, 0}, "", "Uploading…"},
        {{"k", "n", 3, 3, true, true}, "100%", "Completed"},
        {{"k", "n", 1, 3, true, false}, "33%", "Failed"},
        {{"k", "n", 1, 3, true, false, QString("Permission denied")}, "33%", "Failed: Permission denied"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transferPercentText(c.event), c.percent);
        EXPECT_EQ(transferStatusText(c.event), c.status);
    }

    // Running entries given as b, c, a come out as c, b, a, in descending order. The two flags
    // pick the group: not done is running, done with success is completed, done without success is
    // failed.
    const TransferGroups groups = groupTransfers(
        {{"b", "b"}, {"c", "c"}, {"a", "a"}, {"d", "d", 1, 1, true, true}, {"e", "e", 1, 1, true, false}});
    ASSERT_EQ(groups.running.size(), 3);
    EXPECT_EQ(groups.running[0].key, "c");
    EXPECT_EQ(groups.running[2].key, "a");
    EXPECT_EQ(groups.completed.size(), 1);
    EXPECT_EQ(groups.failed.size(), 1);
}

// The panel that takes in only what changed shows, after any run of reports, exactly what
// grouping and sorting the whole list shows: small changes (row by row) and large ones (one merge),
// entries moving between tabs, keys that differ in case, and the list of another session.
TEST(TransferEvents, ThePanelTakesInChangesAsTheWholeListWouldShow)
{
    struct Case
    {
        int keys;      // distinct keys
        int reports;   // reports in all
        int perUpdate; // reports between two redraws
    };
    const Case cases[] = {{5, 40, 1}, {40, 400, 7}, {300, 3000, 250}, {2000, 6000, 1500}};
    // The fixed seed makes a failing run repeatable. The cases share one generator, so adding or
    // reordering a case changes the reports that later cases get.
    QRandomGenerator gen(7);
    for (const Case& c : cases) {
        TransfersPanel incremental;
        TransfersPanel whole;
        // The models are handed to the checker while both panels are still empty, ahead of the
        // first row change.
        for (const TransfersPanel* panel : {&incremental, &whole})
            for (QListView* view : panel->findChildren<QListView*>())
                test::checkModel(view->model());
        QList<TransferEvent> list;
        // Holds positions in `list`, not keys. They stay valid because the list is only appended
        // to or overwritten in place. It is not cleared between redraws, so the incremental panel
        // is passed the whole log so far, with repeats for keys reported more than once.
        QList<qsizetype> changes;
        QHash<QString, qsizetype> at;
        // Both panels get the same list by different routes, and the three tabs must then agree in
        // rows and in empty text. The ASSERTs return from this lambda alone, so the report loop
        // continues after a mismatch.
        const auto check = [&] {
            incremental.showTransfers(1, list, changes);
            whole.setTransfers(list);
            for (int tab = 0; tab < 3; ++tab) {
                ASSERT_EQ(incremental.shownRows(tab), whole.shownRows(tab)) << c.keys << " keys, tab " << tab;
                ASSERT_EQ(incremental.emptyText(tab), whole.emptyText(tab));
            }
        };
        for (int r = 0; r < c.reports; ++r) {
            const int k = int(gen.bounded(c.keys));
            // One number gives one key: 3 becomes "3:/up/F3" and 4 becomes "0:/up/f4". The prefix
            // and the letter's case both vary, so the order of keys, of names and of numbers all
            // differ.
            const QString key = QStringLiteral("%1:/up/%2")
                                    .arg(k % 4)
                                    .arg(k % 3 ? QStringLiteral("f%1").arg(k) : QStringLiteral("F%1").arg(k));
            // 0 is running, 1 completed and 2 failed with the text "no". States are drawn
            // independently, so a finished key may run again and its row can move between tabs in
            // either direction.
            const int state = int(gen.bounded(3));
            const TransferEvent e{key,
                                  key.section('/', -1),
                                  r,
                                  100,
                                  state > 0,
                                  state == 1,
                                  state == 2 ? std::optional<QString>(QStringLiteral("no")) : std::nullopt};
            if (const auto found = at.constFind(key); found != at.cend()) {
                list[*found] = e;
                changes.append(*found);
            } else {
                // The size is read before the append, so it is the index the new entry is about to
                // take. Appending first would make both the map and the log point one past it.
                at.insert(key, list.size());
                changes.append(list.size());
                list.append(e);
            }
            if ((r + 1) % c.perUpdate == 0)
                check();
        }
        // Takes in the reports left after the last full group: 400 reports in groups of 7 leave
        // one. Where the groups divide evenly, nothing is new and the rows must simply stay the
        // same.
        check();
        // Another session's list replaces the rows whatever was taken in before.
        const QList<TransferEvent> other{{"x", "x"}};
        // Index 0 also exists in the first session's list, so the changed session number is what
        // tells the panel to drop its old rows.
        incremental.showTransfers(2, other, {0});
        EXPECT_EQ(incremental.shownRows(0), QStringList{"x|" + QString() + "|Uploading…"});
        EXPECT_EQ(incremental.emptyText(1), "No transfers yet");
    }
}

TEST(TransfersPanel, AnUploadOrDownloadOfSeveralFilesIsOneRowAboveTheFilesOnTheTabOfItsState)
{
    TransfersPanel panel;
    panel.setTransfers({{"1:/srv/b", "b", 1, 3, false, false, std::nullopt},
                        {"0:/srv/a", "a", 3, 3, true, true, std::nullopt}});
    TransferBatches batches;
    // The first argument is true for a download and false for an upload; then come the number of
    // files, the folder and, for a single file, its name. The returned id is what `find` and `end`
    // take.
    const quint64 up = batches.start(false, 3, "/srv");
    batches.find(up)->succeeded = 1;
    const quint64 down = batches.start(true, 1, QString(), "report.pdf");
    panel.showBatches(batches.list());
    // The upload's 33% counts files, 1 of 3, not bytes. The download of one named file shows its
    // name in place of a count and has no percentage yet.
    EXPECT_EQ(panel.shownRows(0), (QStringList{"Uploading 3 files to /srv|33%|1 of 3 done",
                                               "Downloading report.pdf||Downloading…", "b|33%|Uploading…"}));
    EXPECT_EQ(panel.shownRows(1), QStringList{"a||Completed"});

    batches.find(up)->failed = 1;
    batches.find(up)->firstError = "Permission denied";
    batches.find(up)->succeeded = 2;
    batches.end(up);
    batches.find(down)->succeeded = 1;
    batches.find(down)->savedTo = "/home/u/Downloads/report.pdf";
    batches.end(down);
    // An ended batch moves to a tab by its result: one failed file is enough to put the upload
    // under failed, although two succeeded. The running tab is left with the plain file row.
    panel.showBatches(batches.list());
    EXPECT_EQ(panel.shownRows(0), QStringList{"b|33%|Uploading…"});
    EXPECT_EQ(panel.shownRows(1),
              (QStringList{"report.pdf||Saved to: /home/u/Downloads/report.pdf", "a||Completed"}));
    EXPECT_EQ(panel.shownRows(2), QStringList{"Uploaded 2 of 3 files to /srv||1 failed: Permission denied"});

    // A batch cut short says how many never went; only the newest ended batches are kept.
    const quint64 cut = batches.start(false, 10, "/x");
    batches.find(cut)->succeeded = 4;
    batches.end(cut);
    // The files that never went are the total less those that ended: 10 - 4 succeeded - 0 failed =
    // 6.
    EXPECT_EQ(transferBatchStatus(*batches.find(cut)), "stopped before 6 files");
    // Five more than the limit are started and ended, which pushes out the three earlier batches.
    // No batch is running by then, so the list holds exactly the limit and the oldest id finds
    // nothing.
    for (int i = 0; i < TransferBatches::keptEnded + 5; ++i)
        batches.end(batches.start(true, 2, "/d"));
    EXPECT_EQ(batches.list().size(), TransferBatches::keptEnded);
    EXPECT_EQ(batches.find(up), nullptr);
}

TEST(UploadPlans, FilesFoldersLinksAndRemotePaths)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + "/a.txt");
    touch(root + "/sub/x.txt");
    touch(root + "/sub/deep/y.txt");
    QDir().mkpath(root + "/sub/empty");
    QDir().mkpath(root + "/lonely");
    ASSERT_TRUE(QFile::link(root + "/a.txt", root + "/link.txt"));
    ASSERT_TRUE(QFile::link(root + "/a.txt", root + "/sub/inner-link"));

    // The padded path is trimmed, and the link, the missing path and the empty text add nothing.
    // The link inside "sub" is skipped too, so three files remain.
    const UploadPlan plan = planUpload(
        {" " + root + "/a.txt ", root + "/sub", root + "/link.txt", root + "/missing", "", root + "/lonely"});
    ASSERT_EQ(plan.items.size(), 3);
    EXPECT_EQ(plan.items[0], (UploadItem{root + "/a.txt", "a.txt"}));
    EXPECT_EQ(plan.items[1], (UploadItem{root + "/sub/deep/y.txt", "sub/deep/y.txt"}));
    EXPECT_EQ(plan.items[2], (UploadItem{root + "/sub/x.txt", "sub/x.txt"}));
    // The picked folder "lonely" is kept although it is empty, while "sub/empty", found inside a
    // picked folder, is not listed.
    EXPECT_EQ(plan.remoteDirs, (QStringList{"sub", "sub/deep", "lonely"}));

    EXPECT_EQ(uploadRemotePaths("/home/u", plan),
              (QStringList{"/home/u/a.txt", "/home/u/sub/deep/y.txt", "/home/u/sub/x.txt"}));
    // The target folder comes first and parents come before their children, so the folders can be
    // created in list order.
    EXPECT_EQ(uploadFoldersToCreate("/home/u", plan, uploadRemotePaths("/home/u", plan)),
              (QStringList{"/home/u", "/home/u/lonely", "/home/u/sub", "/home/u/sub/deep"}));
    // A local name with a backslash is one file, alone or inside a folder, and goes up as one.
    touch(root + "/back\\slash.txt");
    touch(root + "/odd/c\\d.txt");
    const UploadPlan slashed = planUpload({root + "/back\\slash.txt", root + "/odd"});
    ASSERT_EQ(slashed.items.size(), 2);
    EXPECT_EQ(slashed.items[0].remoteRelativePath, "back\\slash.txt");
    EXPECT_EQ(slashed.items[1].remoteRelativePath, "odd/c\\d.txt");
    EXPECT_EQ(uploadRemotePaths("/srv", slashed), (QStringList{"/srv/back\\slash.txt", "/srv/odd/c\\d.txt"}));
    EXPECT_EQ(uploadFoldersToCreate("/srv", slashed, uploadRemotePaths("/srv", slashed)),
              (QStringList{"/srv", "/srv/odd"}));
    const UploadPlan dotted{{{"l/a.txt", "a.txt"}, {"l/docs/b.txt", "docs/b.txt"}}, {"docs"}};
    EXPECT_EQ(uploadRemotePaths(".", dotted), (QStringList{"./a.txt", "./docs/b.txt"}));
    // The "." target itself is not in the list, unlike "/home/u" above.
    EXPECT_EQ(uploadFoldersToCreate(".", dotted, uploadRemotePaths(".", dotted)), QStringList{"./docs"});

    // Folders are ordered by depth, then by name: a and b, then a/x and a/y, then a/x/z. Plain
    // sorting by name would put a/x/z ahead of b. The root is not listed.
    const UploadPlan sorting{{}, {"a/x/z", "b", "a/y", "a", "a/x"}};
    EXPECT_EQ(uploadFoldersToCreate("/", sorting, {}), (QStringList{"/a", "/b", "/a/x", "/a/y", "/a/x/z"}));

    // The join adds one slash whatever the two sides bring along: the base is trimmed and loses
    // its trailing slash, and the relative part loses its leading ones. An empty base stands for
    // ".".
    EXPECT_EQ(joinRemoteRelative("/", "x"), "/x");
    EXPECT_EQ(joinRemoteRelative("", "/x"), "./x");
    // A backslash stays in the name it belongs to.
    EXPECT_EQ(joinRemoteRelative(" /srv/ ", "//a\\b"), "/srv/a\\b");
    // Only "a" and "b" count; the dot and blank segments are ignored.
    EXPECT_EQ(remotePathDepth("./a/ /b/."), 2);
    QStringList parents;
    addParentFolders("docs/a/b/c.txt", parents);
    EXPECT_EQ(parents, (QStringList{"docs", "docs/a", "docs/a/b"}));
    // The width is held between 1 and 32, so 0 still lets one transfer run.
    EXPECT_EQ(transferWidth(0), 1);
    EXPECT_EQ(transferWidth(100), 32);
}

TEST(UploadPlans, OverwriteCheckCoversNestedFiles)
{
    const UploadPlan plan{
        {{"l/a.txt", "a.txt"}, {"l/sub/x.txt", "sub/x.txt"}, {"l/sub/deep/y.txt", "sub/deep/y.txt"}},
        {"sub", "sub/deep"}};
    // Keyed by folder path relative to the upload target, with the empty key for the target
    // itself; each value holds the file names, then the folder names. The check goes in rounds:
    // ask which folders to list, add their listings, and ask again until nothing is left.
    RemoteListings listed;
    EXPECT_EQ(foldersToList(plan, listed), QStringList{QString()});
    listed.insert(QString(), {{"other.txt"}, {"sub"}});
    // The folder exists remotely: its content is listed next; "deep" only once "sub" shows it.
    EXPECT_EQ(foldersToList(plan, listed), QStringList{"sub"});
    EXPECT_TRUE(overwriteConflicts(plan, listed).isEmpty()); // a folder of the same name is no conflict
    listed.insert("sub", {{"x.txt"}, {"deep"}});
    EXPECT_EQ(foldersToList(plan, listed), QStringList{"sub/deep"});
    listed.insert("sub/deep", {{"y.txt"}, {}});
    EXPECT_TRUE(foldersToList(plan, listed).isEmpty());
    // "a.txt" is no conflict because the target's listing holds only "other.txt". The conflicts
    // keep the plan's order.
    EXPECT_EQ(overwriteConflicts(plan, listed), (QStringList{"sub/x.txt", "sub/deep/y.txt"}));

    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight << QString::number(i);
    // Six names are written out, and an ellipsis stands for the other two.
    const QString message = overwriteMessage("/srv", eight);
    EXPECT_TRUE(message.startsWith("One or more files already exist in:\n/srv\n\nWill overwrite:\n1\n"));
    EXPECT_TRUE(message.endsWith("\n6\n…"));
}

TEST(DownloadNames, SanitizedAndFree)
{
    EXPECT_EQ(sanitizeDownloadFileName("x:y?.log"), "x_y_.log");
    // Trimming comes first, then each slash becomes an underscore, so the result is one file name
    // with no folder part. A name that is just ".." or blank gives an empty text instead.
    EXPECT_EQ(sanitizeDownloadFileName(" ../../etc/passwd "), ".._.._etc_passwd");
    EXPECT_EQ(sanitizeDownloadFileName(".."), "");
    EXPECT_EQ(sanitizeDownloadFileName("   "), "");
    EXPECT_EQ(sanitizeDownloadFileName("a\nb"), "a_b");

    QSet<QString> taken;
    const auto isTaken = [&](const QString& p) { return taken.contains(p); };
    struct Case
    {
        QString name;
        QString second;
    };
    // The number goes before the last extension only, hence "archive.tar (1).gz". The leading dot
    // of ".bashrc" does not start an extension, so the number goes at the end.
    const Case cases[] = {{"report.pdf", "/d/report (1).pdf"},
                          {"archive.tar.gz", "/d/archive.tar (1).gz"},
                          {".bashrc", "/d/.bashrc (1)"}};
    for (const Case& c : cases) {
        const auto first = freeDownloadPath("/d", c.name, isTaken);
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, "/d/" + c.name);
        // Marking the first path as taken is what makes the next call move on to "(1)".
        taken.insert(*first);
        EXPECT_EQ(freeDownloadPath("/d", c.name, isTaken), c.second);
    }
    EXPECT_FALSE(freeDownloadPath("/d", "   ", isTaken));
    // With every path taken the search ends without a result instead of running on.
    EXPECT_FALSE(freeDownloadPath("/d", "a", [](const QString&) { return true; }));
    // Whatever the remote name, the path stays inside the folder.
    EXPECT_EQ(freeDownloadPath("/d", "../x", isTaken), "/d/.._x");
}

TEST(ResumeSidecar, MatchesOnlyTheSameRemoteFile)
{
    VaultHost::Fields f;
    f.kind = ConnectionKind::Ftp;
    f.host = "127.0.0.1";
    f.port = 21;
    f.username = "u";
    f.ftpTlsDomain = "a";
    const VaultHost ftp(f);
    const QJsonObject expected = resumeMeta(ftp, "/big.iso", 600, 1000);
    // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared whole.
    // It pins down key names and value types, such as the port as a number.
    EXPECT_EQ(
        QJsonDocument(expected).toJson(QJsonDocument::Compact),
        R"({"allowInsecureTls":false,"dataMode":"passive","host":"127.0.0.1","implicitTls":false,)"
        R"("kind":"ftp","modifiedEpochMs":1000,"passiveNatWorkaround":false,"path":"/big.iso","port":21,)"
        R"("sizeBytes":600,"tlsDomain":"a","useExplicitTls":false,"username":"u"})");

    const auto with = [&](const char* key, QJsonValue v) {
        QJsonObject o = expected;
        o.insert(QLatin1String(key), v);
        return std::optional<QJsonObject>(o);
    };
    struct Case
    {
        std::optional<QJsonObject> saved;
        bool resumes;
    };
    // Differences in the TLS domain and data mode do not prevent a resume, and the port "21" as
    // text reads as 21. The host, size, path (case included) and time must match, and without a
    // saved sidecar there is nothing to resume.
    const Case cases[] = {{expected, true},
                          {with("tlsDomain", "b"), true},
                          {with("dataMode", "active"), true},
                          {with("port", "21"), true},
                          {with("host", 127), false},
                          {with("sizeBytes", 601), false},
                          {with("path", "/BIG.iso"), false},
                          {with("modifiedEpochMs", 0), false},
                          {std::nullopt, false}};
    for (const Case& c : cases)
        EXPECT_EQ(resumeMetaMatches(ConnectionKind::Ftp, c.saved, expected), c.resumes);

    // FTP without a time never resumes; SFTP with the same time 0 does.
    const QJsonObject noTime = resumeMeta(ftp, "/big.iso", 600, 0);
    // Both sides are the same object, so the kind passed in alone decides here, even though the
    // object itself says "ftp".
    EXPECT_FALSE(resumeMetaMatches(ConnectionKind::Ftp, noTime, noTime));
    EXPECT_TRUE(resumeMetaMatches(ConnectionKind::Sftp, noTime, noTime));

    QTemporaryDir dir;
    const QString side = dir.filePath("x.velkor.part.json");
    ASSERT_TRUE(writeResumeMeta(expected, side));
    EXPECT_EQ(readResumeMeta(side), expected);
    // The file holds the single byte "x", which is not JSON, so reading it gives no value.
    touch(dir.filePath("bad.json"));
    EXPECT_FALSE(readResumeMeta(dir.filePath("bad.json")));
    EXPECT_EQ(lenientInt(QJsonValue("123")), 123);
    EXPECT_EQ(lenientInt(QJsonValue("abc")), 0);
    // Fractions are cut toward zero, not rounded down to -3, and a number too large for the type
    // is held at its maximum.
    EXPECT_EQ(lenientInt(QJsonValue(-2.7)), -2);
    EXPECT_EQ(lenientInt(QJsonValue(1e30)), std::numeric_limits<qint64>::max());
}

TEST(PartFiles, FinalizeNeverReplacesAndClaimsAreExclusive)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("big.iso");
    // The lengths 10 and 3 tell the two files apart, so the checks show which content ended up
    // under which name. A length of -1 stands for a file that does not exist.
    touch(partPathFor(target), 10);
    touch(target, 3);
    EXPECT_FALSE(finalizePartFile(partPathFor(target), target));
    EXPECT_EQ(fileLength(target), 3);
    EXPECT_EQ(fileLength(partPathFor(target)), 10); // kept
    QFile::remove(target);
    EXPECT_TRUE(finalizePartFile(partPathFor(target), target));
    EXPECT_EQ(fileLength(target), 10);
    EXPECT_EQ(fileLength(partPathFor(target)), -1);

    EXPECT_TRUE(ActiveDownloadPaths::claim(target));
    EXPECT_FALSE(ActiveDownloadPaths::claim(target));
    ActiveDownloadPaths::release(target);
    EXPECT_TRUE(ActiveDownloadPaths::claim(target));
    // Claims are held by the class, not by an object in this test, so the path is released again
    // to leave none behind for tests that run later in the same process.
    ActiveDownloadPaths::release(target);
}

} // namespace
} // namespace velkor
