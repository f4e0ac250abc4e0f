/*
 * Checks how SyncStatusStore turns a map of ids and last sync times into JSON text and back, and
 * how it keeps that text, a last error, a last sync time and a log watermark in a preferences
 * store. The first test calls the static reading and writing functions and needs no store. The
 * second drives one store through a sequence in which later steps rely on values left by earlier
 * ones, so the order of its statements matters. Store calls go through await before their results
 * are checked.
 */
#include <gtest/gtest.h>

#include "cloud/SyncStatusStore.h"
#include "support/MemoryPreferencesStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(SyncStatusStore, StatusMapsReadWhatTheyCanAndNothingElse)
{
    struct Case
    {
        const char* name;
        const char* text;
        SyncStatusMap map;
    };
    // An entry whose value is an object keeps its id even when the time in it cannot be read,
    // while an entry that is no object, like "c":5, is dropped. 18446744073709551615 is 2^64-1,
    // more than a qint64 holds, so the time is left empty instead of wrapping round.
    const Case cases[] = {
        {"text number, empty object, number skipped, null",
         R"({"a":{"lastSyncedAtMs":"42"},"b":{},"c":5,"d":{"lastSyncedAtMs":null},"e":{"lastSyncedAtMs":7}})",
         {{s("a"), {42}}, {s("b"), {}}, {s("d"), {}}, {s("e"), {7}}}},
        {"unreadable time",
         R"({"a":{"lastSyncedAtMs":"soon"},"b":{"lastSyncedAtMs":1.5}})",
         {{s("a"), {}}, {s("b"), {}}}},
        {"beyond 64 bits", R"({"a":{"lastSyncedAtMs":18446744073709551615}})", {{s("a"), {}}}},
        {"array", "[1,2]", {}},
        {"not json", "{oops", {}},
        {"blank", "   ", {}},
        {"nested too deep", "{\"a\":[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncStatusStore::readStatusMap(s(c.text)), c.map);
    }
    // The text keeps "z" before "a" as the map gives them, not sorted. An empty time is written as
    // null, which reads back as empty, so the round trip loses nothing.
    const SyncStatusMap map{{s("z"), {3}}, {s("a"), {}}};
    EXPECT_EQ(SyncStatusStore::writeStatusMap(map),
              s(R"({"z":{"lastSyncedAtMs":3},"a":{"lastSyncedAtMs":null}})"));
    EXPECT_EQ(SyncStatusStore::readStatusMap(SyncStatusStore::writeStatusMap(map)), map);
}

TEST(SyncStatusStore, MarksKeepOtherEntriesAndSuccessForgetsTheError)
{
    test::MemoryPreferencesStore preferences;
    const SyncStatusStore store(preferences);
    EXPECT_FALSE(await(store.loadLastSyncAt()).value().has_value());
    EXPECT_FALSE(await(store.loadLogWatermark()).value().has_value());
    EXPECT_TRUE(await(store.loadHostStatus()).value().isEmpty());
    EXPECT_TRUE(await(store.loadKeyStatus()).value().isEmpty());

    // "c" starts at 1, so the mark has to move an existing entry to 9 as well as add "a" and "b".
    preferences.setText(SyncStatusStore::hostStatusKey(), s(R"({"c":{"lastSyncedAtMs":1}})"));
    ASSERT_TRUE(await(store.markHostsSynced({s("a"), s("c"), s("b")}, 9)).ok());
    EXPECT_EQ(await(store.loadHostStatus()).value(),
              (SyncStatusMap{{s("c"), {9}}, {s("a"), {9}}, {s("b"), {9}}}));
    EXPECT_TRUE(await(store.loadKeyStatus()).value().isEmpty()) << "hosts and keys are kept apart";

    // A map of the wrong kind reads as empty and the next mark replaces it.
    preferences.values().insert(SyncStatusStore::keyStatusKey(), qint64(5));
    EXPECT_TRUE(await(store.loadKeyStatus()).value().isEmpty());
    ASSERT_TRUE(await(store.markKeysSynced({s("k")}, 4)).ok());
    EXPECT_EQ(await(store.loadKeyStatus()).value(), (SyncStatusMap{{s("k"), {4}}}));

    ASSERT_TRUE(await(store.saveLastError(s("  "))).ok());
    EXPECT_FALSE(await(store.loadLastError()).value().has_value()) << "a blank error is none";
    ASSERT_TRUE(await(store.saveLastError(s(" refused "))).ok());
    EXPECT_EQ(await(store.loadLastError()).value(), std::optional(s(" refused ")));
    // The " refused " saved just above, kept with its blanks, is what gives this step something to
    // forget.
    ASSERT_TRUE(await(store.markSynced(1234)).ok());
    EXPECT_FALSE(await(store.loadLastError()).value().has_value());
    EXPECT_EQ(await(store.loadLastSyncAt()).value(), std::optional<qint64>(1234));
    ASSERT_TRUE(await(store.saveLogWatermark(77)).ok());
    EXPECT_EQ(await(store.loadLogWatermark()).value(), std::optional<qint64>(77));

    // Reads still succeed under this policy, so the failed mark below comes from its write.
    preferences.setFailurePolicy([](test::MemoryPreferencesStore::Operation op, const QString&) {
        return op == test::MemoryPreferencesStore::Operation::Write;
    });
    EXPECT_FALSE(await(store.markHostsSynced({s("x")}, 1)).ok()) << "write failures reach the caller";
}

} // namespace
} // namespace velkor
