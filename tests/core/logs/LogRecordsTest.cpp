/*
 * Checks how log entries and crash records turn into JSON and back, and how the two stores keep
 * them as text in a preferences store. The record tests call fromJson and toJson directly, while
 * the store tests go through an in-memory preferences store and wait for each asynchronous result
 * with await. Reading is lenient about absent fields and unknown names but strict about JSON
 * types, and the store tests show that one bad element makes a whole load fail. Written text is
 * compared character by character, so a change in key order or spacing shows up as a failure.
 */
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/logs/CrashRecord.h"
#include "core/logs/CrashStore.h"
#include "core/logs/LogEntry.h"
#include "core/logs/LogStore.h"
#include "core/logs/LogVerbosity.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

// One JSON text and the check to run on the entry read from it. The check is called after the read
// has succeeded, so it may use the entry freely.
struct EntryReadCase
{
    const char* name;
    const char* json;
    std::function<void(const LogEntry&)> check;
};

// Content that can't be understood falls back to a default here, as long as its JSON type is one
// the field takes. Time may be a number or decimal text. Level and kind ignore case, and level
// also ignores outer spaces, so " ERROR " reads as Error.
TEST(LogEntryJson, ReadsLenientlyWhereTheFormAllows)
{
    // Text for the time counts as a whole or not at all: "17x0" gives 0, not the leading 17.
    const EntryReadCase cases[] = {
        {"integer time", R"({"timestampMs":1700000000123})",
         [](const LogEntry& e) { EXPECT_EQ(e.timestampMs(), 1700000000123); }},
        {"decimal text time", R"({"timestampMs":"1700000000123"})",
         [](const LogEntry& e) { EXPECT_EQ(e.timestampMs(), 1700000000123); }},
        {"text time with letters", R"({"timestampMs":"17x0"})",
         [](const LogEntry& e) { EXPECT_EQ(e.timestampMs(), 0); }},
        {"empty text time", R"({"timestampMs":""})",
         [](const LogEntry& e) { EXPECT_EQ(e.timestampMs(), 0); }},
        {"absent fields", R"({})",
         [](const LogEntry& e) {
             // Qt treats a null and an empty QString as equal, so this holds for either form of
             // "no text".
             EXPECT_EQ(e.id(), QString());
             EXPECT_EQ(e.timestampMs(), 0);
             EXPECT_EQ(e.level(), LogLevel::Info);
             EXPECT_EQ(e.kind(), LogKind::SystemMaintenance);
             EXPECT_EQ(e.message(), QString());
         }},
        {"level in capitals", R"({"level":" ERROR "})",
         [](const LogEntry& e) { EXPECT_EQ(e.level(), LogLevel::Error); }},
        {"unknown level", R"({"level":"warning"})",
         [](const LogEntry& e) { EXPECT_EQ(e.level(), LogLevel::Info); }},
        {"kind in capitals", R"({"kind":"VAULTMUTATION"})",
         [](const LogEntry& e) { EXPECT_EQ(e.kind(), LogKind::VaultMutation); }},
        {"unknown kind", R"({"kind":"reboot"})",
         [](const LogEntry& e) { EXPECT_EQ(e.kind(), LogKind::SystemMaintenance); }},
    };
    for (const EntryReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Result<LogEntry> entry = LogEntry::fromJson(Json::parse(c.json));
        // ASSERT leaves the whole test at the first failed read, because the check below
        // dereferences the result.
        ASSERT_TRUE(entry.ok()) << entry.error().message.toStdString();
        c.check(*entry);
    }
}

// The counterpart of the lenient cases: a fallback covers odd content, not a wrong JSON type. The
// text "17x0" reads as time 0, but the number 12.5 and the value true fail the read. The last
// input is a bare JSON string where an object is needed.
TEST(LogEntryJson, WrongTypesFail)
{
    for (const char* json : {R"({"level":3})", R"({"timestampMs":12.5})", R"({"timestampMs":true})",
                             R"({"message":["x"]})", R"({"id":7})", R"("text")"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(LogEntry::fromJson(Json::parse(json)).ok());
    }
}

TEST(LogEntryJson, WritesKeysInOrder)
{
    // The message holds a real line break and quotes, so the test also covers escaping on the way
    // out and unescaping on the way back.
    const LogEntry entry({.id = QStringLiteral("5-0"),
                          .timestampMs = 42,
                          .level = LogLevel::Error,
                          .kind = LogKind::SshError,
                          .message = QStringLiteral("line\n\"two\"")});
    EXPECT_EQ(entry.toJson().dump(),
              R"({"id":"5-0","timestampMs":42,"level":"error","kind":"sshError","message":"line\n\"two\""})");
    Result<LogEntry> back = LogEntry::fromJson(entry.toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->message(), entry.message());
    EXPECT_EQ(back->kind(), LogKind::SshError);
}

// Names are matched after trimming and without regard to case, and empty or unknown text gives
// Minimal.
TEST(LogVerbosityNames, ParseAndLabels)
{
    EXPECT_EQ(parseLogVerbosity(QStringLiteral(" ErrorsOnly ")), LogVerbosity::ErrorsOnly);
    EXPECT_EQ(parseLogVerbosity(QStringLiteral("VERBOSE")), LogVerbosity::Verbose);
    EXPECT_EQ(parseLogVerbosity(QString()), LogVerbosity::Minimal);
    EXPECT_EQ(parseLogVerbosity(QStringLiteral("chatty")), LogVerbosity::Minimal);
    EXPECT_EQ(enumLabel(LogVerbosity::ErrorsOnly), QStringLiteral("Errors only"));
    EXPECT_EQ(enumLabel(LogVerbosity::Minimal), QStringLiteral("Minimal"));
    EXPECT_EQ(enumLabel(LogLevel::Info), QStringLiteral("Info"));
    // Adding or removing a log kind means changing this count as well.
    EXPECT_EQ(allLogKinds().size(), 12);
}

TEST(CrashRecordJson, DefaultsAndForm)
{
    // The time is given as text and still reads as 99. The absent kind becomes "error" and the
    // absent stack becomes empty.
    Result<CrashRecord> bare = CrashRecord::fromJson(Json::parse(R"({"timestampMs":"99","message":"boom"})"));
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->timestampMs(), 99);
    EXPECT_EQ(bare->kind(), QStringLiteral("error"));
    EXPECT_EQ(bare->stack(), QString());
    const CrashRecord record({.timestampMs = 7,
                              .kind = QStringLiteral("zone"),
                              .message = QStringLiteral("m"),
                              .stack = QStringLiteral("s")});
    EXPECT_EQ(record.toJson().dump(), R"({"timestampMs":7,"kind":"zone","message":"m","stack":"s"})");
    // A kind of the wrong type fails instead of taking the "error" default used for an absent one.
    EXPECT_FALSE(CrashRecord::fromJson(Json::parse(R"({"kind":1})")).ok());
}

// One stored text and the number of entries a load should give.
struct StoredTextCase
{
    const char* name;
    // No value means the key is never set, which is a different case from a key holding blank
    // text.
    std::optional<QString> text;
    // -1: the load fails.
    int entries;
};

TEST(LogStore, ReadsTheStoredText)
{
    // Absent text, blank text and a JSON object all load as an empty list. Broken JSON fails, and
    // so does a single bad element: [{"id":"a"},5] gives an error, not a list of one.
    const StoredTextCase cases[] = {
        {"absent", std::nullopt, 0},
        {"blank", QStringLiteral("   "), 0},
        {"object", QStringLiteral("{}"), 0},
        {"array", QStringLiteral(R"([{"id":"a"},{"id":"b","level":"error"}])"), 2},
        {"not json", QStringLiteral("[{"), -1},
        {"item not an object", QStringLiteral(R"([{"id":"a"},5])"), -1},
        {"field of the wrong type", QStringLiteral(R"([{"level":1}])"), -1},
    };
    for (const StoredTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps text set by an earlier one from leaking into the next.
        test::MemoryPreferencesStore prefs;
        if (c.text)
            prefs.setText(QStringLiteral("logs_v1"), *c.text);
        // The temporary LogStore lives until the end of this full expression, so it is still there
        // while await runs.
        Result<QList<LogEntry>> logs = await(LogStore(prefs).loadLogs());
        if (c.entries < 0) {
            EXPECT_FALSE(logs.ok());
            continue;
        }
        ASSERT_TRUE(logs.ok()) << logs.error().message.toStdString();
        EXPECT_EQ(logs->size(), c.entries);
    }
}

TEST(LogStore, SavesCompactArrayOldestFirst)
{
    test::MemoryPreferencesStore prefs;
    const LogStore store(prefs);
    // The fields left out show up in the saved text with their defaults: level "info", kind
    // "systemMaintenance" and an empty message.
    const QList<LogEntry> entries{LogEntry({.id = QStringLiteral("1-0"), .timestampMs = 1}),
                                  LogEntry({.id = QStringLiteral("2-1"), .timestampMs = 2})};
    ASSERT_TRUE(await(store.saveLogs(entries)).ok());
    // The key name and the text without spaces are both part of the stored form. The array follows
    // the order of the list passed in.
    EXPECT_EQ(prefs.text(QStringLiteral("logs_v1")),
              QStringLiteral(
                  R"([{"id":"1-0","timestampMs":1,"level":"info","kind":"systemMaintenance","message":""},)"
                  R"({"id":"2-1","timestampMs":2,"level":"info","kind":"systemMaintenance","message":""}])"));
}

TEST(CrashStore, KeepsTheNewestEightNewestFirst)
{
    test::MemoryPreferencesStore prefs;
    const CrashStore store(prefs);
    // Nine records are one more than the store keeps. Each save is finished before the next
    // starts, so the order of recording is certain.
    for (int i = 1; i <= 9; ++i) {
        ASSERT_TRUE(await(store.recordCrash(CrashRecord({.timestampMs = i,
                                                         .kind = QStringLiteral("zone"),
                                                         .message = QStringLiteral("e%1").arg(i)})))
                        .ok());
    }
    Result<QList<CrashRecord>> stored = await(store.loadCrashes());
    ASSERT_TRUE(stored.ok());
    // The size must be right before first() and last() are used. With e1 to e9 recorded, e1 is the
    // one dropped, which leaves e9 at the front and e2 at the back.
    ASSERT_EQ(stored->size(), 8);
    EXPECT_EQ(stored->first().message(), QStringLiteral("e9"));
    EXPECT_EQ(stored->last().message(), QStringLiteral("e2"));
}

} // namespace
} // namespace velkor
