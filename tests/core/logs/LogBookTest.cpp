/*
 * Drives the log book and the crash reporter over an in-memory preferences store and a manual
 * clock, so each save happens at a known millisecond. Logging changes the book's list at once, and
 * a timer saves the whole list 500 ms after the last entry. Saving has to wait until the
 * maintenance has loaded and merged the stored log, which is why most tests call load() first.
 * Crash reports take a faster way: they write their record and log entry without waiting for that
 * timer. Tests compare the book's list with what a separate store object reads back from the same
 * preferences.
 */
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "core/GuardedRun.h"
#include "core/IdGenerator.h"
#include "core/ManualClock.h"
#include "core/logs/CrashReporter.h"
#include "core/logs/LogBook.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

const QString kLogsKey = QStringLiteral("logs_v1");
const QString kCrashesKey = QStringLiteral("crashes_v1");
// The 64-bit type is needed: thirty days are 2,592,000,000 ms, more than a 32-bit int can hold.
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// Collects what reaches the guarded run while a test runs.
class CrashSinkRecorder
{
public:
    CrashSinkRecorder()
    {
        m_previous = setCrashSink([this](const QString& kind, const QString& message, const QString&) {
            reports.append(kind + QStringLiteral(": ") + message);
            if (forward)
                forward(kind, message);
        });
    }
    ~CrashSinkRecorder() { setCrashSink(std::move(m_previous)); }

    QStringList reports;
    // Empty unless a test sets it, so reports normally stop at the recorder. It runs after the
    // report is recorded, which keeps the count right even when forwarding leads to more reports.
    std::function<void(const QString&, const QString&)> forward;

private:
    CrashSink m_previous;
};

class LogBookTest : public testing::Test
{
protected:
    // Reads through a fresh LogStore, so the result is what was persisted and not what the book
    // holds in memory. A failed load marks the test as failed and yields an empty list.
    QList<LogEntry> stored()
    {
        Result<QList<LogEntry>> logs = await(LogStore(prefs).loadLogs());
        EXPECT_TRUE(logs.ok());
        return logs.valueOr({});
    }
    QStringList storedMessages()
    {
        QStringList messages;
        for (const LogEntry& e : stored())
            messages.append(e.message());
        return messages;
    }
    QStringList messages() const
    {
        QStringList out;
        for (const LogEntry& e : book.logs())
            out.append(e.message());
        return out;
    }
    void storeEntries(const QList<LogEntry>& entries)
    {
        ASSERT_TRUE(await(LogStore(prefs).saveLogs(entries)).ok());
    }
    void load() { ASSERT_TRUE(await(book.runLogMaintenance()).ok()); }
    int logWrites() const { return prefs.writeCount(kLogsKey); }

    // Members are built in this order and destroyed in reverse. The book is constructed from the
    // preferences, the clock and the ids, so those must stay above it.
    test::MemoryPreferencesStore prefs;
    ManualClock clock;
    IdGenerator ids{clock};
    LogBook book{LogStore(prefs), clock, ids};
    CrashSinkRecorder sink;
};

TEST_F(LogBookTest, BurstLeadsToOneSaveHalfASecondAfterItsLastEntry)
{
    load();
    // The maintenance entry is still waiting for its save here, so it goes out with the burst: 1 +
    // 10 = 11 entries in one write.
    const int before = logWrites();
    for (int i = 0; i < 10; ++i) {
        // Entries come at 0, 10, up to 90 ms, and each restarts the wait. The save is therefore
        // due at 90 + 500 = 590 ms, not at 500.
        if (i > 0)
            clock.advanceMs(10);
        book.logInfo(LogKind::VaultMutation, QStringLiteral("entry %1").arg(i));
    }
    clock.advanceMs(499);
    EXPECT_EQ(logWrites(), before);
    clock.advanceMs(1);
    EXPECT_EQ(logWrites(), before + 1);
    EXPECT_EQ(stored().size(), 11); // the maintenance entry and the burst
    clock.advanceMs(5000);
    EXPECT_EQ(logWrites(), before + 1);
}

TEST_F(LogBookTest, EntryDuringASaveIsSavedHalfASecondAfterItNeverAlongsideIt)
{
    load();
    // Held writes stay in flight until they are released, which lets the test log and advance the
    // clock in the middle of a save.
    prefs.holdWrites();
    book.logInfo(LogKind::SshConnected, QStringLiteral("first"));
    clock.advanceMs(500);
    ASSERT_EQ(prefs.writesInFlight(), 1);
    EXPECT_TRUE(book.isSaveInFlight());

    book.logInfo(LogKind::SshDisconnected, QStringLiteral("second"));
    clock.advanceMs(500); // the timer fires while the first save still runs
    EXPECT_EQ(prefs.writesInFlight(), 1);
    EXPECT_TRUE(book.isSavePending());

    prefs.releaseWrites();
    ASSERT_TRUE(test::waitUntil([&] { return !book.isSaveInFlight(); }));
    EXPECT_TRUE(storedMessages().contains(QStringLiteral("first")));
    EXPECT_FALSE(storedMessages().contains(QStringLiteral("second")));
    // The new wait counts from the end of the first save. The timer that fired during it only left
    // the change pending, so another full 500 ms must pass.
    EXPECT_TRUE(book.isSaveScheduled());
    clock.advanceMs(499);
    EXPECT_FALSE(storedMessages().contains(QStringLiteral("second")));
    clock.advanceMs(1);
    EXPECT_TRUE(storedMessages().contains(QStringLiteral("second")));
    // The highest number of simultaneous writes over the whole test, so an overlap at any moment
    // would show, not just at the points checked above.
    EXPECT_EQ(prefs.maxWritesInFlight(), 1);
    EXPECT_TRUE(sink.reports.isEmpty());
}

TEST_F(LogBookTest, VerbosityFilters)
{
    struct Case
    {
        LogVerbosity verbosity;
        int kept; // of one info entry of every kind and one error entry
    };
    // Thirteen is one info entry for each of twelve kinds plus the error, so adding a kind changes
    // the first two numbers. Verbose and Minimal keep the same entries here.
    for (const Case c : {Case{LogVerbosity::Verbose, 13}, Case{LogVerbosity::Minimal, 13},
                         Case{LogVerbosity::ErrorsOnly, 1}}) {
        SCOPED_TRACE(enumName(c.verbosity).toStdString());
        // A new book for each case starts with an empty list, so the counts do not add up across
        // cases.
        LogBook log(LogStore(prefs), clock, ids);
        log.setVerbosity(c.verbosity);
        for (LogKind kind : allLogKinds())
            log.logInfo(kind, QStringLiteral("info"));
        log.logError(LogKind::SshError, QStringLiteral("error"));
        EXPECT_EQ(log.logs().size(), c.kept);
        EXPECT_EQ(log.logs().last().message(), QStringLiteral("error"));
    }
}

TEST_F(LogBookTest, IdsAndTimes)
{
    clock.setNowUs(1'700'000'000'123'456);
    book.logInfo(LogKind::SnippetRun, QStringLiteral("a"));
    book.logInfo(LogKind::SnippetRun, QStringLiteral("b"), 5);
    book.logError(LogKind::SshError, QStringLiteral("c"));
    ASSERT_EQ(book.logs().size(), 3);
    EXPECT_EQ(book.logs()[0].id(), QStringLiteral("1700000000123456-0"));
    EXPECT_EQ(book.logs()[1].id(), QStringLiteral("1700000000123456-1"));
    EXPECT_EQ(book.logs()[2].id(), QStringLiteral("1700000000123456-2"));
    // Microseconds are cut down to milliseconds, not rounded: 123'456 becomes 123.
    EXPECT_EQ(book.logs()[0].timestampMs(), 1'700'000'000'123);
    // The explicit time replaces only the timestamp; the id above still comes from the clock.
    EXPECT_EQ(book.logs()[1].timestampMs(), 5);
    EXPECT_EQ(book.logs()[2].level(), LogLevel::Error);
}

TEST_F(LogBookTest, MaintenanceDropsEntriesOlderThanThirtyDays)
{
    struct Case
    {
        const char* name;
        QList<qint64> agesMs; // of the stored entries
        LogVerbosity verbosity;
        int kept;
        const char* message; // the maintenance entry, or nullptr when it is filtered out
    };
    const qint64 cut = 30 * kDayMs;
    // The limit is inclusive: an entry of exactly thirty days stays and one a millisecond older
    // goes. In the first case cut + 1 is dropped while cut and 1000 remain, giving 2.
    const Case cases[] = {
        {"one removed",
         {cut + 1, cut, 1000},
         LogVerbosity::Minimal,
         2,
         "Log maintenance on startup: removed 1 old entry (retention 30d)."},
        {"none removed",
         {cut, 0},
         LogVerbosity::Verbose,
         2,
         "Log maintenance on startup: removed 0 old entries (retention 30d)."},
        {"several removed",
         {cut + 5, 40 * kDayMs, 1},
         LogVerbosity::Minimal,
         1,
         "Log maintenance on startup: removed 2 old entries (retention 30d)."},
        {"errors only", {cut + 1}, LogVerbosity::ErrorsOnly, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemoryPreferencesStore store;
        QList<LogEntry> entries;
        // Ages are turned into timestamps from the current clock in each round, because the 500 ms
        // advance at the end of the previous round has moved it.
        for (qint64 age : c.agesMs)
            entries.append(LogEntry({.id = QString::number(age), .timestampMs = clock.nowMs() - age}));
        ASSERT_TRUE(await(LogStore(store).saveLogs(entries)).ok());
        LogBook log(LogStore(store), clock, ids);
        log.setVerbosity(c.verbosity);
        ASSERT_TRUE(await(log.runLogMaintenance()).ok());
        const int expected = c.kept + (c.message ? 1 : 0);
        ASSERT_EQ(log.logs().size(), expected);
        if (c.message) {
            EXPECT_EQ(log.logs().last().message(), QString::fromLatin1(c.message));
            EXPECT_EQ(log.logs().last().timestampMs(), clock.nowMs());
        }
        Result<QList<LogEntry>> saved = await(LogStore(store).loadLogs());
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved->size(), c.kept); // the maintenance entry follows with the next save
        clock.advanceMs(500);
        EXPECT_EQ(await(LogStore(store).loadLogs()).valueOr({}).size(), expected);
    }
}

// At start the maintenance writes only what it changed: an absent or already current log is left
// as it is (no empty log added), and its note is saved half a second later like any entry.
TEST_F(LogBookTest, MaintenanceWritesOnlyWhenItChangesTheStoredLog)
{
    const qint64 old = 31 * kDayMs;
    struct Case
    {
        const char* name;
        std::optional<QList<qint64>> storedAgesMs; // nothing: no log stored yet
        bool early;                                // an entry logged before the maintenance
        int removed;
        int writesAtOnce;
    };
    // In the last case the counts cancel out: two stored, minus one expired, plus one early, is
    // two again. Comparing sizes would take the log for unchanged and skip the write.
    const Case cases[] = {
        {"first start", std::nullopt, false, 0, 0},
        {"current log", QList<qint64>{1000, 2000}, false, 0, 0},
        {"expired entry", QList<qint64>{1000, old}, false, 1, 1},
        {"early entry", std::nullopt, true, 0, 1},
        {"one expired, one early: as many entries as stored", QList<qint64>{1000, old}, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemoryPreferencesStore store;
        if (c.storedAgesMs) {
            QList<LogEntry> entries;
            for (qint64 age : *c.storedAgesMs)
                entries.append(LogEntry({.id = QString::number(age), .timestampMs = clock.nowMs() - age}));
            ASSERT_TRUE(await(LogStore(store).saveLogs(entries)).ok());
        }
        const int before = store.writeCount(kLogsKey);
        LogBook log(LogStore(store), clock, ids);
        if (c.early)
            log.logError(LogKind::SystemMaintenance, QStringLiteral("early"));
        ASSERT_TRUE(await(log.runLogMaintenance()).ok());
        EXPECT_EQ(store.writeCount(kLogsKey) - before, c.writesAtOnce);
        EXPECT_EQ(log.logs().last().message(),
                  QStringLiteral("Log maintenance on startup: removed %1 old entr%2 (retention 30d).")
                      .arg(c.removed)
                      .arg(c.removed == 1 ? QStringLiteral("y") : QStringLiteral("ies")));
        clock.advanceMs(500);
        // The extra write is the one for the maintenance note, which is due in every case.
        EXPECT_EQ(store.writeCount(kLogsKey) - before, c.writesAtOnce + 1);
        Result<QList<LogEntry>> saved = await(LogStore(store).loadLogs());
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved->size(), log.logs().size());
        log.dispose();
    }
}

TEST_F(LogBookTest, EarlyEntriesJoinTheStoredOnes)
{
    storeEntries({LogEntry({.id = QStringLiteral("old"),
                            .timestampMs = clock.nowMs() - 1000,
                            .message = QStringLiteral("stored")})});
    book.logError(LogKind::SystemMaintenance, QStringLiteral("Failed to load hosts/groups: x"));
    clock.advanceMs(600); // the timer fires, but nothing may be saved over the unloaded log
    EXPECT_EQ(storedMessages(), QStringList{QStringLiteral("stored")});
    load();
    // Only the first two are compared, because the maintenance note comes after them. Stored
    // entries go before the early ones.
    EXPECT_EQ(messages().mid(0, 2),
              (QStringList{QStringLiteral("stored"), QStringLiteral("Failed to load hosts/groups: x")}));
    clock.advanceMs(500);
    EXPECT_EQ(storedMessages(), messages());
}

TEST_F(LogBookTest, StoredLogThatFailsToLoadIsNeverSavedOver)
{
    // An array that breaks off in the middle does not parse, so the load fails while the text is
    // still there to be preserved.
    prefs.setText(kLogsKey, QStringLiteral("[{\"level\":"));
    book.logInfo(LogKind::VaultMutation, QStringLiteral("early"));
    EXPECT_FALSE(await(book.runLogMaintenance()).ok());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("early")});
    book.logInfo(LogKind::VaultMutation, QStringLiteral("later"));
    clock.advanceMs(1000);
    // With the stored log unread, a flush succeeds without writing; the entries live on in memory
    // only.
    EXPECT_TRUE(await(book.flushLogs()).ok());
    book.dispose();
    EXPECT_EQ(prefs.text(kLogsKey), QStringLiteral("[{\"level\":"));
    // Putting the text in place with setText does not count as a write, so zero covers the timer,
    // the flush and the dispose together.
    EXPECT_EQ(logWrites(), 0);
}

TEST_F(LogBookTest, FailedSaveReachesTheZoneOnceAndIsNotRetriedByItself)
{
    load();
    // Only writes of the log key are refused. Reads still work, and so do writes of other keys.
    prefs.setFailurePolicy([](auto op, const QString& key) {
        return op == test::MemoryPreferencesStore::Operation::Write && key == kLogsKey;
    });
    book.logInfo(LogKind::VaultMutation, QStringLiteral("lost for now"));
    clock.advanceMs(500);
    // The save started from a timer, so no caller is there to receive the error and it goes to the
    // sink instead.
    ASSERT_EQ(sink.reports.size(), 1);
    EXPECT_TRUE(sink.reports[0].startsWith(QStringLiteral("zone: write of logs_v1 refused")));
    clock.advanceMs(10'000);
    EXPECT_EQ(sink.reports.size(), 1);
    EXPECT_FALSE(book.isSaveScheduled());

    // An empty policy lets writes through again. The next entry then saves the whole list, which
    // brings the earlier one along.
    prefs.setFailurePolicy({});
    book.logInfo(LogKind::VaultMutation, QStringLiteral("next"));
    clock.advanceMs(500);
    EXPECT_TRUE(storedMessages().contains(QStringLiteral("lost for now")));
}

TEST_F(LogBookTest, DisposeSavesAPendingChangeAtOnce)
{
    load();
    // Lets the maintenance note be saved first, so the one write counted below belongs to the
    // entry and the dispose.
    clock.advanceMs(500);
    const int before = logWrites();
    book.logInfo(LogKind::SshDisconnected, QStringLiteral("closing"));
    book.dispose();
    EXPECT_EQ(logWrites(), before + 1);
    EXPECT_FALSE(book.isSaveScheduled());
    EXPECT_TRUE(storedMessages().contains(QStringLiteral("closing")));
}

// The crash path writes through the same log, so the home state's saves keep its entries.
class CrashPathTest : public LogBookTest
{
protected:
    // The base fixture is built before this member and destroyed after it, so the book and the
    // clock outlive the reporter.
    CrashReporter reporter{CrashStore(prefs), book, clock};

    QList<CrashRecord> crashes() { return await(CrashStore(prefs).loadCrashes()).valueOr({}); }
};

TEST_F(CrashPathTest, ReportMakesARecordAndAnErrorEntry)
{
    // The log has not been loaded here, yet the crash entry reaches the store without the clock
    // moving.
    reporter.reportCrash(QStringLiteral("zone"), QStringLiteral("E"), QStringLiteral("#0 f\n#1 g"));
    ASSERT_EQ(crashes().size(), 1);
    EXPECT_EQ(crashes()[0].kind(), QStringLiteral("zone"));
    EXPECT_EQ(crashes()[0].message(), QStringLiteral("E"));
    EXPECT_EQ(crashes()[0].stack(), QStringLiteral("#0 f\n#1 g"));
    EXPECT_EQ(crashes()[0].timestampMs(), clock.nowMs());
    const QList<LogEntry> logs = stored();
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs[0].message(), QStringLiteral("Crash (zone): E\n#0 f\n#1 g"));
    EXPECT_EQ(logs[0].level(), LogLevel::Error);
    EXPECT_EQ(logs[0].kind(), LogKind::SystemMaintenance);
    // A crash entry's id is the bare microsecond time, without the count that the id generator
    // appends.
    EXPECT_EQ(logs[0].id(), QString::number(clock.nowUs()));
}

TEST_F(CrashPathTest, EarlyCrashShowsOnceAfterTheMaintenanceAndSurvivesLaterSaves)
{
    book.setVerbosity(LogVerbosity::ErrorsOnly); // crash entries are not filtered
    reporter.reportCrash(QStringLiteral("ui"), QStringLiteral("early"), QString());
    // The crash entry is already in the store at this point, so the merge with the loaded log must
    // not show it twice.
    load();
    // With an empty stack the line break after the message remains.
    EXPECT_EQ(messages().count(QStringLiteral("Crash (ui): early\n")), 1);
    book.logError(LogKind::SshError, QStringLiteral("later"));
    clock.advanceMs(500);
    // There is no maintenance note in this list, because ErrorsOnly filters it out.
    EXPECT_EQ(storedMessages(),
              (QStringList{QStringLiteral("Crash (ui): early\n"), QStringLiteral("later")}));
}

TEST_F(CrashPathTest, LaterCrashIsStoredAtOnceAndKeptByTheNextSave)
{
    load();
    book.logInfo(LogKind::VaultMutation, QStringLiteral("before"));
    reporter.reportCrash(QStringLiteral("platform"), QStringLiteral("late"), QStringLiteral("s"));
    // The clock has not moved since the entry was logged, so this write did not wait for the 500
    // ms timer.
    EXPECT_TRUE(storedMessages().contains(QStringLiteral("Crash (platform): late\ns")));
    book.logInfo(LogKind::VaultMutation, QStringLiteral("after"));
    clock.advanceMs(500);
    // The skipped first entry is the maintenance note. The others keep the order in which they
    // were logged.
    EXPECT_EQ(storedMessages().mid(1),
              (QStringList{QStringLiteral("before"), QStringLiteral("Crash (platform): late\ns"),
                           QStringLiteral("after")}));
}

TEST_F(CrashPathTest, ReportsCloseTogetherLoseNothing)
{
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "after the log loaded" : "before the log loaded");
        // Empties the store, records and log alike, so the second round cannot pass on what the
        // first one left.
        prefs.values().clear();
        LogBook log(LogStore(prefs), clock, ids);
        CrashReporter crashReporter(CrashStore(prefs), log, clock);
        if (loaded) {
            ASSERT_TRUE(await(log.runLogMaintenance()).ok());
        }
        // Holding the writes makes the reports overlap: the second and third arrive before the
        // first is stored. Each must build on the one before it, or the last write would drop the
        // others.
        prefs.holdWrites();
        for (int i = 0; i < 3; ++i)
            crashReporter.reportCrash(QStringLiteral("zone"), QStringLiteral("c%1").arg(i), QString());
        prefs.releaseWrites();
        ASSERT_TRUE(test::waitUntil(
            [&] { return crashReporter.pendingRecords() == 0 && prefs.writesInFlight() == 0; }));
        // Gives a scheduled save time to run, since it could replace the stored log with a list
        // that lacks the crash entries.
        clock.advanceMs(1000);
        QStringList records;
        for (const CrashRecord& r : crashes())
            records.append(r.message());
        // Records are kept newest first, the reverse of the log.
        EXPECT_EQ(records, (QStringList{QStringLiteral("c2"), QStringLiteral("c1"), QStringLiteral("c0")}));
        QStringList crashEntries = storedMessages().filter(QStringLiteral("Crash (zone): c"));
        EXPECT_EQ(crashEntries.size(), 3) << crashEntries.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(CrashPathTest, NineReportsKeepTheNewestEight)
{
    for (int i = 1; i <= 9; ++i) {
        // Gives each report its own timestamp; the strict comparison at the end would fail if they
        // were equal.
        clock.advanceMs(1);
        reporter.reportCrash(QStringLiteral("zone"), QStringLiteral("e%1").arg(i), QString());
    }
    const QList<CrashRecord> records = crashes();
    ASSERT_EQ(records.size(), 8);
    // Nine reports with room for eight push out the oldest, so e1 is gone and e2 comes last.
    EXPECT_EQ(records.first().message(), QStringLiteral("e9"));
    EXPECT_EQ(records.last().message(), QStringLiteral("e2"));
    EXPECT_GT(records.first().timestampMs(), records.last().timestampMs());
}

TEST_F(CrashPathTest, FailingStoresDoNotFeedTheCrashPath)
{
    load();
    // The sink is the real crash reporter, as in the app.
    sink.forward = [this](const QString& kind, const QString& message) {
        // This closes the loop: a failed save becomes a crash report, whose own writes fail too.
        // If those failures also reached the sink, each would cause the next report without end.
        reporter.reportCrash(kind, message, QString());
    };
    // Refuses writes to every key, so the crash record fails along with the log.
    prefs.setFailurePolicy(
        [](auto op, const QString&) { return op == test::MemoryPreferencesStore::Operation::Write; });
    book.logInfo(LogKind::VaultMutation, QStringLiteral("x"));
    clock.advanceMs(500); // the save fails and reaches the zone
    // A minute is enough for a repeated save or report to show up in the counts below.
    clock.advanceMs(60'000);
    EXPECT_EQ(sink.reports.size(), 1);
    EXPECT_EQ(reporter.pendingRecords(), 0);
    // The crash entry stays in the book's list although the store refused it.
    EXPECT_EQ(messages().filter(QStringLiteral("Crash (zone)")).size(), 1);
}

} // namespace
} // namespace velkor
