/*
 * Tests JsonPreferencesStore on real files: which values come back, what the files look like, and
 * what happens when a file is damaged or cannot be replaced. Many tests write through one store
 * and read through another on the same folder, so that the values come from disk and not from
 * memory. Others put bytes into the main file past the store and check its verdict, or compare the
 * raw bytes before and after. The store's calls are asynchronous, and await() turns them into
 * results.
 */
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/JsonPreferencesStore.h"
#include "support/TestSupport.h"

namespace velkor {
namespace {

using test::await;

// gtest makes a new fixture for each test, and with it a new empty folder, so no test sees
// another's files.
class JsonPreferences : public testing::Test
{
protected:
    // Each call gives a separate store on the same folder, as a restart of the program would.
    std::unique_ptr<JsonPreferencesStore> open()
    {
        return std::make_unique<JsonPreferencesStore>(dir.path());
    }
    QString path() const { return QDir(dir.path()).filePath(JsonPreferencesStore::fileName()); }
    // Replaces the whole main file. The bytes are on disk on return, because the QFile closes as
    // it goes out of scope. A failed ASSERT leaves only this helper, not the calling test.
    void writeRaw(const QByteArray& bytes)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both give an empty array.
    QByteArray readRaw() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(JsonPreferences, KindsAreKeptApartAndSurviveARestart)
{
    {
        // The block ends this store before the next one opens, so the reads below depend on the
        // file alone.
        auto store = open();
        ASSERT_TRUE(await(store->write(QStringLiteral("t"), QStringLiteral("h\u00e9llo \"q\""))).ok());
        // This is 2^53 + 1, which a double cannot hold: a detour through one would give back
        // 9007199254740992.
        ASSERT_TRUE(await(store->write(QStringLiteral("i"), qint64(9007199254740993))).ok());
        // A real without a fraction could be written as plain 14 and come back as an integer.
        ASSERT_TRUE(await(store->write(QStringLiteral("r"), 14.0)).ok());
        ASSERT_TRUE(await(store->write(QStringLiteral("b"), false)).ok());
        ASSERT_TRUE(
            await(store->write(QStringLiteral("l"), QStringList{QStringLiteral("a"), QString()})).ok());
    }
    auto store = open();
    EXPECT_EQ(await(store->readText(QStringLiteral("t")))->value(), QStringLiteral("h\u00e9llo \"q\""));
    EXPECT_EQ(await(store->readInt(QStringLiteral("i")))->value(), 9007199254740993);
    EXPECT_EQ(await(store->readReal(QStringLiteral("r")))->value(), 14.0) << "an integral real stays a real";
    EXPECT_EQ(await(store->readBool(QStringLiteral("b")))->value(), false);
    EXPECT_EQ(await(store->readTextList(QStringLiteral("l")))->value(),
              (QStringList{QStringLiteral("a"), QString()}));
    // An absent key is not an error: the read succeeds and holds no value.
    EXPECT_FALSE(await(store->readBool(QStringLiteral("absent")))->has_value());
    EXPECT_FALSE(await(store->contains(QStringLiteral("absent"))).value());
    EXPECT_TRUE(await(store->contains(QStringLiteral("b"))).value());

    // Every other kind of read of a stored value is a type error.
    struct WrongKind
    {
        const char* key;
        // Returns true when the read was refused, so the loop below expects true for each case.
        std::function<bool(JsonPreferencesStore&, QString)> readFails;
    };
    // Numbers are not converted either: the integer cannot be read as a real, nor 14.0 as an
    // integer.
    const WrongKind cases[] = {
        {"t", [](auto& s, QString k) { return !await(s.readInt(k)).ok(); }},
        {"t", [](auto& s, QString k) { return !await(s.readTextList(k)).ok(); }},
        {"i", [](auto& s, QString k) { return !await(s.readReal(k)).ok(); }},
        {"r", [](auto& s, QString k) { return !await(s.readInt(k)).ok(); }},
        {"b", [](auto& s, QString k) { return !await(s.readText(k)).ok(); }},
        {"l", [](auto& s, QString k) { return !await(s.readText(k)).ok(); }},
    };
    for (const WrongKind& c : cases)
        EXPECT_TRUE(c.readFails(*store, QLatin1String(c.key))) << c.key;
    const Result<std::optional<QString>> wrong = await(store->readText(QStringLiteral("b")));
    EXPECT_EQ(wrong.error().message, QStringLiteral("Preference \"b\" holds a bool, not a text"));

    // Writing another kind under a key replaces the old kind.
    ASSERT_TRUE(await(store->write(QStringLiteral("b"), QStringLiteral("now text"))).ok());
    // The old bool must be gone, not kept beside the new text under the same key.
    EXPECT_FALSE(await(store->readBool(QStringLiteral("b"))).ok());
    ASSERT_TRUE(await(store->remove(QStringLiteral("t"))).ok());
    // The first store is still open here, so the removal must already be on disk when its task
    // ends.
    EXPECT_FALSE(await(open()->contains(QStringLiteral("t"))).value());
}

TEST_F(JsonPreferences, FileIsPrivateToItsOwner)
{
    // Neither folder exists yet; the store has to create the path itself.
    auto store =
        std::make_unique<JsonPreferencesStore>(QDir(dir.path()).filePath(QStringLiteral("new/folder")));
    ASSERT_TRUE(await(store->write(QStringLiteral("k"), true)).ok());
    const QFileInfo file(store->filePath());
    // Qt reports the rights of the current user apart from those of the owner. With the user bits
    // masked out, exactly read and write for the owner must remain, so any group or other bit
    // fails the test.
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QFileInfo folder(file.path());
    EXPECT_FALSE(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
}

TEST_F(JsonPreferences, UnreadableFileFailsEveryCallAndIsNeverOverwritten)
{
    // The first six are broken text, a list at the top, an unknown format, a number among the
    // texts, one key in two sections and a number inside a text list.
    const QByteArray cases[] = {
        "{not json",
        "[1,2]",
        R"({"format":3,"texts":{}})",
        R"({"format":1,"texts":{"a":1}})",
        R"({"format":1,"texts":{"a":"x"},"bools":{"a":true}})",
        R"({"format":1,"textLists":{"a":["x",2]}})",
        // Value files: a name this store never gives, one that is not there, a key twice.
        R"({"format":2,"files":{"a":"../a-0123456789abcdef.value"}})",
        R"({"format":2,"files":{"a":"/etc/passwd"}})",
        R"({"format":2,"files":{"a":7}})",
        R"({"format":2,"files":["a"]})",
        R"({"format":2,"files":{"a":"a-0123456789abcdef.value"}})",
        R"({"format":2,"texts":{"a":"x"},"files":{"a":"a-0123456789abcdef.value"}})",
    };
    for (const QByteArray& bytes : cases) {
        // Reading ahead must come to the same verdict as reading on the first call.
        for (const bool preload : {false, true}) {
            SCOPED_TRACE(bytes.toStdString() + (preload ? " (read ahead)" : ""));
            writeRaw(bytes);
            auto store = open();
            if (preload)
                store->preload();
            EXPECT_FALSE(await(store->readText(QStringLiteral("a"))).ok());
            EXPECT_FALSE(await(store->contains(QStringLiteral("a"))).ok());
            // A save would put the store's own content in place of a file it could not understand,
            // so the write must fail.
            EXPECT_FALSE(await(store->write(QStringLiteral("a"), QStringLiteral("new"))).ok());
            // A store writes its pending changes when it is destroyed. Ending it before the
            // comparison shows that the refused write was not kept for then.
            store.reset();
            EXPECT_EQ(readRaw(), bytes);
        }
    }
}

TEST_F(JsonPreferences, BatchIsAllOrNothingAndAFailedSaveIsTakenBack)
{
    auto store = open();
    ASSERT_TRUE(await(store->write(QStringLiteral("a"), QStringLiteral("old"))).ok());
    // Make the file's place unusable: the next save cannot replace it.
    ASSERT_TRUE(QFile::remove(path()));
    // A folder with something in it now bears the file's name, and a file cannot be renamed over a
    // folder. Unlike withdrawn write permission, this also stops a test run as root.
    ASSERT_TRUE(QDir(dir.path()).mkpath(JsonPreferencesStore::fileName() + QStringLiteral("/blocker")));
    const Result<void> failed =
        await(store->apply({PreferenceChange::set(QStringLiteral("a"), QStringLiteral("new")),
                            PreferenceChange::set(QStringLiteral("b"), qint64(1))}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, ErrorKind::Io);
    // Both halves of the batch are taken back in memory: the changed key has its old value again
    // and the new key is absent.
    EXPECT_EQ(await(store->readText(QStringLiteral("a")))->value(), QStringLiteral("old"));
    EXPECT_FALSE(await(store->contains(QStringLiteral("b"))).value());

    // With the obstacle gone, the next save writes the full state from memory. The old value of
    // "a" returns to disk that way, since its file was deleted above.
    ASSERT_TRUE(QDir(path()).removeRecursively());
    ASSERT_TRUE(await(store->write(QStringLiteral("c"), true)).ok());
    auto reopened = open();
    EXPECT_EQ(await(reopened->readText(QStringLiteral("a")))->value(), QStringLiteral("old"));
    EXPECT_FALSE(await(reopened->contains(QStringLiteral("b"))).value()) << "the failed batch stays out";
    EXPECT_TRUE(await(reopened->readBool(QStringLiteral("c")))->value());

    // JSON has no number for NaN, so the write has to be refused.
    EXPECT_FALSE(await(store->write(QStringLiteral("nan"), std::nan(""))).ok());
}

TEST_F(JsonPreferences, OverlappingSavesRunInOrderAndLastWins)
{
    auto store = open();
    // The tasks are collected and not awaited in the loop, so that 100 writes are under way
    // together. One key is overwritten 50 times while 50 others are written once, which shows a
    // wrong order as well as a lost write.
    std::vector<QCoro::Task<Result<void>>> writes;
    for (int i = 0; i < 50; ++i) {
        writes.push_back(store->write(QStringLiteral("same"), qint64(i)));
        writes.push_back(store->write(QStringLiteral("k%1").arg(i), qint64(i)));
    }
    // Reads see the newest accepted value before it is on disk.
    EXPECT_EQ(await(store->readInt(QStringLiteral("same")))->value(), 49);
    // A task can be awaited once and cannot be copied, hence the move.
    for (auto& w : writes)
        EXPECT_TRUE(await(std::move(w)).ok());
    auto reopened = open();
    EXPECT_EQ(await(reopened->readInt(QStringLiteral("same")))->value(), 49);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(await(reopened->readInt(QStringLiteral("k%1").arg(i)))->value(), i);
}

TEST_F(JsonPreferences, PendingChangesAreWrittenWhenTheStoreGoes)
{
    auto store = open();
    ASSERT_TRUE(await(store->write(QStringLiteral("first"), true)).ok());
    // The task has started but nobody awaits it yet, so the store is destroyed with this change
    // still open.
    auto pending = store->write(QStringLiteral("late"), QStringLiteral("kept"));
    store.reset(); // as at quit: no event loop turn between the change and the end
    EXPECT_EQ(await(open()->readText(QStringLiteral("late")))->value(), QStringLiteral("kept"));
    // The task outlives its store and must still finish, and report success, because the text did
    // reach the disk.
    EXPECT_TRUE(await(std::move(pending)).ok());
}

// Long texts are kept as the bytes read until someone reads them as text: every way of reading
// one agrees, a save of other keys writes them back byte for byte, and a text written later
// (even a null one) replaces them.
TEST_F(JsonPreferences, LongTextsKeepTheirBytesThroughReadsAndSaves)
{
    // Quotes and backslashes need escapes in JSON. The accented letter takes two bytes in UTF-8,
    // and the rocket takes four and a surrogate pair in a QString, so an error in any of these
    // conversions changes the text.
    QString longText;
    for (int i = 0; longText.size() < 10000; ++i)
        longText += QStringLiteral("{\"n\":\"h\u00e9 \\\\ %1 \U0001F680\"},").arg(i);
    const QString key = QStringLiteral("long");
    QByteArray written;
    {
        auto store = open();
        ASSERT_TRUE(await(store->write(key, longText)).ok());
        ASSERT_TRUE(await(store->write(QStringLiteral("short"), QStringLiteral("b"))).ok());
        written = readRaw();
    }
    {
        auto store = open();
        EXPECT_EQ(await(store->readTextUtf8(key))->value(), longText.toUtf8());
        // The short text goes to "a" and back to "b". This forces real saves, as writing an
        // unchanged value would not, and ends in the state that written holds, so the bytes can be
        // compared.
        ASSERT_TRUE(await(store->write(QStringLiteral("short"), QStringLiteral("a"))).ok());
        ASSERT_TRUE(await(store->write(QStringLiteral("short"), QStringLiteral("b"))).ok());
        EXPECT_EQ(readRaw(), written) << "an untouched long text is written back as read";
        EXPECT_EQ(await(store->readText(key))->value(), longText);
    }
    for (const QString& replacement : {QString(), QStringLiteral("x")}) {
        SCOPED_TRACE(replacement.isNull() ? "null" : "x");
        // Puts the first main file back, so that both replacements start from the same state. The
        // null text comes back equal to an empty one, since QString compares the two as equal.
        writeRaw(written);
        auto store = open();
        ASSERT_TRUE(await(store->write(key, replacement)).ok());
        EXPECT_EQ(await(store->readText(key))->value(), replacement);
        EXPECT_EQ(await(store->readTextUtf8(key))->value(), replacement.toUtf8());
        EXPECT_EQ(await(open()->readText(key))->value(), replacement);
    }
}

// A long text reaches whoever asks as soon as the reading thread has it, with no turn of this
// thread's event loop, and it is the very buffer the store then hands over; a text changed since
// is not offered as read.
TEST_F(JsonPreferences, LongTextsAreHandedOverOnTheReadingThread)
{
    const QString key = QStringLiteral("long");
    const QString longText(5000, QLatin1Char('x'));
    {
        auto store = open();
        ASSERT_TRUE(await(store->write(key, longText)).ok());
    }
    auto store = open();
    QFuture<std::optional<QByteArray>> early = store->storedTextUtf8Early(key);
    // Blocks this thread, so an answer that needed its event loop would never arrive and the test
    // would hang here.
    early.waitForFinished();
    ASSERT_TRUE(early.result().has_value());
    EXPECT_EQ(*early.result(), longText.toUtf8());
    const QByteArray handed = await(store->readTextUtf8(key))->value();
    EXPECT_TRUE(sameStoredBytes(*early.result(), handed));
    // An absent key must also give a finished future, without a value: result() would block on one
    // that never finishes.
    EXPECT_FALSE(store->storedTextUtf8Early(QStringLiteral("absent")).result().has_value());
    ASSERT_TRUE(await(store->write(key, QStringLiteral("y"))).ok());
    // The new text is stored and readable, but it was not read from the file, so the early way
    // gives nothing.
    EXPECT_FALSE(store->storedTextUtf8Early(key).result().has_value());
}

// The file is read member by member, with the verdicts its one tree would give: of duplicate
// names the last wins (sections and the format too), names may be escaped, other members are
// checked and left alone, and long texts with escapes keep every byte even when they are not
// the first or a later duplicate replaces them.
TEST_F(JsonPreferences, FileReadsAsItsTreeWouldWithDuplicatesEscapesAndLongTexts)
{
    // The seed makes the three texts differ from start to end, so that swapped or mixed-up texts
    // show. The tab adds a control character, which JSON allows only as an escape.
    auto longText = [](int seed) {
        QString text;
        for (int i = 0; text.size() < 6000; ++i)
            text += QStringLiteral("{\"n\":\"h\u00e9 \\\\ %1/%2 \U0001F680\t\"},").arg(seed).arg(i);
        return text;
    };
    // Gives the text as a JSON string with its quotes, written by nlohmann and not by the store.
    // Non-ASCII characters stay plain UTF-8.
    auto quoted = [](const QString& text) {
        return QByteArray::fromStdString(nlohmann::json(text.toStdString()).dump());
    };
    const QString a = longText(1), b = longText(2), c = longText(3);
    using Expected = std::vector<std::pair<const char*, std::optional<QString>>>;
    struct Case
    {
        QByteArray file;
        Expected texts;
    };
    // A repeated section replaces the earlier one whole: after "texts" with only "a" and then
    // "texts" with only "b", "a" is absent, which nullopt stands for. A bad section or format does
    // no harm when a good duplicate follows. A leading byte order mark is skipped, and whatever
    // follows a zero byte is ignored.
    const Case cases[] = {
        {R"({"format":1,"texts":{"a":"x","b":"y","a":"z"}})",
         {{"a", QStringLiteral("z")}, {"b", QStringLiteral("y")}}},
        {R"({"format":1,"texts":{"a":"x"},"texts":{"b":"y"}})",
         {{"a", std::nullopt}, {"b", QStringLiteral("y")}}},
        {R"({"format":1,"texts":5,"texts":{"a":"x"}})", {{"a", QStringLiteral("x")}}},
        {R"({"format":2,"format":1,"texts":{"a":"x"}})", {{"a", QStringLiteral("x")}}},
        {R"({"\u0066ormat":1,"te\u0078ts":{"\u00e9":"\u00e9\n\"\/"}})",
         {{"\xC3\xA9", QStringLiteral("\u00e9\n\"/")}}},
        {R"({"format":1,"other":{"x":[1,{"y":"\"q\""}],"texts":5},"texts":{"a":""}})",
         {{"a", QStringLiteral("")}}},
        {"\xEF\xBB\xBF {\n\"format\" : 1 ,\t\"texts\" : { \"a\" : \"x\" } }\n", {{"a", QStringLiteral("x")}}},
        {QByteArray(R"({"format":1,"texts":{"a":"x"}})") + '\0' + "not json", {{"a", QStringLiteral("x")}}},
        {R"({"format":1,"texts":{"l1":)" + quoted(a) + R"(,"s":"short","l2":)" + quoted(b) + R"(,"l1":)" +
             quoted(c) + "}}",
         {{"l1", c}, {"l2", b}, {"s", QStringLiteral("short")}}},
        {R"({"format":1,"texts":{"l1":)" + quoted(a) + R"(,"l2":)" + quoted(b) + "}}",
         {{"l1", a}, {"l2", b}}},
        {R"({"format":1,"texts":{"l1":)" + quoted(a) + R"(},"texts":{"l2":)" + quoted(b) + "}}",
         {{"l1", std::nullopt}, {"l2", b}}},
        {R"({"format":1,"texts":{"l1":)" + quoted(a) + R"(,"l1":"s"}})", {{"l1", QStringLiteral("s")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.left(120).toStdString());
        writeRaw(c.file);
        for (const auto& [key, text] : c.texts) {
            // A new store for each key, so that its first read comes straight from the file and
            // not from what an earlier read left in memory.
            auto store = open();
            const QString name = QString::fromUtf8(key);
            // The UTF-8 bytes first: they are what the long texts keep.
            const Result<std::optional<QByteArray>> utf8 = await(store->readTextUtf8(name));
            ASSERT_TRUE(utf8.ok()) << utf8.error().message.toStdString();
            EXPECT_EQ(utf8->has_value(), text.has_value()) << key;
            if (text && utf8->has_value()) {
                EXPECT_EQ(**utf8, text->toUtf8()) << key;
            }
            EXPECT_EQ(await(store->readText(name)).value(), text) << key;
        }
    }

    const QString notObject = QStringLiteral("Preferences file %1 is not a JSON object").arg(path());
    const QString unknownFormat = QStringLiteral("Preferences file %1 has an unknown format").arg(path());
    auto malformed = [this](const char* key) {
        return QStringLiteral("Preferences file %1: malformed entry \"%2\"").arg(path(), QLatin1String(key));
    };
    // The pairs run from an empty file and half a byte order mark through syntax errors to wrong
    // formats and entries. chopped(1) drops the closing quote of a long text, so the bad escape or
    // control byte sits behind more than 6000 valid characters. A list broken inside the unused
    // "other" counts too. Of two formats the last one decides, and 1.0 is not accepted as 1.
    const std::pair<QByteArray, QString> faults[] = {
        {"", notObject},
        {"\xEF\xBB{}", notObject},
        {R"({"format":1,"texts":{"a":"x"})", notObject},
        {R"({"format":1,"texts":{"a":"x",}})", notObject},
        {R"({"format":1,"texts":{"a":"x"}}x)", notObject},
        {R"({"format":2,"texts":{"a":"x"},)", notObject},
        {R"({"format":1,"texts":{"a":"\ud800"}})", notObject},
        {R"({"format":1,"texts":{"l":)" + quoted(a).chopped(1) + R"(\x"}})", notObject},
        {R"({"format":1,"texts":{"l":)" + quoted(a).chopped(1) + "\x01\"}}", notObject},
        {R"({"format":1,"texts":{"a":"x"},"other":[1,2,]})", notObject},
        {R"({"texts":{}})", unknownFormat},
        {R"({"format":"1"})", unknownFormat},
        {R"({"format":1,"format":1.0})", unknownFormat},
        {R"({"format":1,"texts":5})", malformed("texts")},
        {R"({"format":1,"texts":{"a":1}})", malformed("a")},
        {R"({"format":1,"texts":{"a":"x","a":1}})", malformed("a")},
        {R"({"format":1,"texts":{"a":"x"},"bools":{"a":true}})", malformed("a")},
        {R"({"format":1,"texts":{"l":)" + quoted(a) + R"(},"integers":{"l":1}})", malformed("l")},
    };
    for (const auto& [file, message] : faults) {
        SCOPED_TRACE(file.left(120).toStdString());
        writeRaw(file);
        // The read asks for "a" even where the fault is in another key, as one bad entry must fail
        // the whole file.
        const Result<std::optional<QString>> read = await(open()->readText(QStringLiteral("a")));
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message, message);
    }
}

// A change that leaves every value as it was does not rewrite the file (start-up writes some
// settings back unchanged); the file keeps even what the store does not read.
TEST_F(JsonPreferences, UnchangedValuesDoNotRewriteTheFile)
{
    // "note" is unknown to the store and the order of members is the test's own, so a rewrite
    // would show in the bytes.
    const QByteArray bytes =
        R"({"format":1,"note":"kept","texts":{"t":"x"},"integers":{"i":1},"bools":{},"textLists":{}})";
    writeRaw(bytes);
    auto store = open();
    // The integer goes from 1 to 2 and back within the batch, so it is the outcome of the batch
    // that must be compared, not its single steps.
    ASSERT_TRUE(await(store->apply({PreferenceChange::set(QStringLiteral("t"), QStringLiteral("x")),
                                    PreferenceChange::set(QStringLiteral("i"), qint64(2)),
                                    PreferenceChange::set(QStringLiteral("i"), qint64(1)),
                                    PreferenceChange::remove(QStringLiteral("absent"))}))
                    .ok());
    EXPECT_EQ(readRaw(), bytes);
    // A real change still has to be saved.
    ASSERT_TRUE(await(store->write(QStringLiteral("i"), qint64(3))).ok());
    EXPECT_EQ(await(open()->readInt(QStringLiteral("i")))->value(), 3);
}

// Returns 0 when the file cannot be examined, so a file that vanished does not match the number
// noted before.
ino_t inode(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Gives an empty list when the folder does not exist, as before the first long text is saved.
QStringList valueFiles(const QString& folder)
{
    return QDir(QDir(folder).filePath(JsonPreferencesStore::valuesFolderName())).entryList(QDir::Files);
}

// Long texts (the vault lists, the log) each live in a file of their own, so a change of one key
// writes that key's file, if it has one, and the small main file: never the other long texts.
TEST_F(JsonPreferences, LongTextsLiveInFilesOfTheirOwnAndAChangeWritesOnlyItsKey)
{
    // 27 characters 20000 times make 540000, and the log has 120000, so neither could hide in a
    // main file of under 1024 bytes.
    const QString vault = QStringLiteral("[{\"id\":\"h\",\"password\":\"p\"}]").repeated(20000);
    const QString logs = QStringLiteral("entry,").repeated(20000);
    {
        auto store = open();
        ASSERT_TRUE(await(store->write(QStringLiteral("vault"), vault)).ok());
        ASSERT_TRUE(await(store->write(QStringLiteral("logs"), logs)).ok());
        ASSERT_TRUE(await(store->write(QStringLiteral("small"), QStringLiteral("a"))).ok());
    }
    const QByteArray main = readRaw();
    EXPECT_LT(main.size(), 1024) << main.toStdString();
    EXPECT_TRUE(main.startsWith(R"({"format":2,)")) << "older versions refuse the file, never misread it";
    ASSERT_EQ(valueFiles(dir.path()).size(), 2);
    const QString folder = QDir(dir.path()).filePath(JsonPreferencesStore::valuesFolderName());
    // A folder also needs the execute bit, without which its owner could not open the files
    // inside.
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const QString& name : valueFiles(dir.path())) {
        EXPECT_TRUE(JsonPreferencesStore::isValueFileName(name)) << name.toStdString();
        EXPECT_EQ(QFileInfo(QDir(folder).filePath(name)).permissions() &
                      ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The name of a value file begins with its key, which is how the vault's file is found among
    // the two.
    const QStringList vaultFile = valueFiles(dir.path()).filter(QStringLiteral("vault-"));
    ASSERT_EQ(vaultFile.size(), 1);
    const QString vaultPath = QDir(folder).filePath(vaultFile[0]);
    // The time alone could miss a rewrite that falls within the clock's resolution, so the inode
    // is compared as well.
    const QDateTime vaultWritten = QFileInfo(vaultPath).lastModified();
    const ino_t vaultInode = inode(vaultPath); // a rewrite by rename gives a new one
    {
        auto store = open();
        ASSERT_TRUE(await(store->write(QStringLiteral("logs"), logs + QStringLiteral("one more"))).ok());
        ASSERT_TRUE(await(store->write(QStringLiteral("small"), QStringLiteral("b"))).ok());
        EXPECT_TRUE(QFileInfo::exists(vaultPath));
        EXPECT_EQ(inode(vaultPath), vaultInode) << "the vault is not written again";
        EXPECT_EQ(QFileInfo(vaultPath).lastModified(), vaultWritten);
        // Changed text goes into a new file. A count of 3 would mean that the one it replaced was
        // left behind.
        EXPECT_EQ(valueFiles(dir.path()).size(), 2) << "the log's old file is gone";
    }
    {
        auto store = open();
        EXPECT_EQ(await(store->readText(QStringLiteral("vault")))->value(), vault);
        EXPECT_EQ(await(store->readTextUtf8(QStringLiteral("vault")))->value(), vault.toUtf8());
        EXPECT_EQ(await(store->readText(QStringLiteral("logs")))->value(), logs + QStringLiteral("one more"));
        EXPECT_EQ(await(store->readText(QStringLiteral("small")))->value(), QStringLiteral("b"));
        // Shrunk or removed, a long text leaves its file, and with none left the file is format 1.
        ASSERT_TRUE(await(store->write(QStringLiteral("vault"), QStringLiteral("[]"))).ok());
        ASSERT_TRUE(await(store->remove(QStringLiteral("logs"))).ok());
    }
    // Checked after the block, once the store is gone and nothing more can be written.
    EXPECT_TRUE(valueFiles(dir.path()).isEmpty());
    EXPECT_TRUE(readRaw().startsWith(R"({"format":1,)"));
    EXPECT_EQ(await(open()->readText(QStringLiteral("vault")))->value(), QStringLiteral("[]"));
}

// A file from before value files, long texts inline, opens as it always did; its first save moves
// the long texts out.
TEST_F(JsonPreferences, FileWithLongTextsInlineStillOpensAndMovesThemOut)
{
    // 80000 bytes without a character that JSON must escape, so they can stand between the quotes
    // as they are.
    const QByteArray longText = QByteArray("[1],").repeated(20000);
    writeRaw(R"({"format":1,"texts":{"vault_hosts_v1":")" + longText + R"(","t":"s"},"bools":{"b":true}})");
    {
        auto store = open();
        EXPECT_EQ(await(store->readTextUtf8(QStringLiteral("vault_hosts_v1")))->value(), longText);
        // Changes a different key on purpose: the save alone must move the long text, without
        // anybody writing it.
        ASSERT_TRUE(await(store->write(QStringLiteral("t"), QStringLiteral("changed"))).ok());
    }
    EXPECT_LT(readRaw().size(), 1024);
    EXPECT_EQ(valueFiles(dir.path()).size(), 1);
    auto store = open();
    EXPECT_EQ(await(store->readTextUtf8(QStringLiteral("vault_hosts_v1")))->value(), longText);
    // Values of other kinds must survive the move as well.
    EXPECT_EQ(await(store->readBool(QStringLiteral("b")))->value(), true);
}

// A value file that is gone, cut short into bad UTF-8 or not a file fails every call, and nothing
// is saved over what is left.
TEST_F(JsonPreferences, BrokenValueFileFailsEveryCallAndNothingIsOverwritten)
{
    const QString longText = QStringLiteral("y").repeated(100000);
    const QString folder = QDir(dir.path()).filePath(JsonPreferencesStore::valuesFolderName());
    // Each function gets the path of the value file and damages it in its own way.
    const std::function<void(const QString&)> breaks[] = {
        [](const QString& file) { QFile::remove(file); },
        [](const QString& file) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::Append));
            // 0xC3 opens a two-byte UTF-8 character whose second byte never comes, which makes the
            // end of the text invalid.
            f.write("\xc3");
        },
        [](const QString& file) {
            // The path still exists afterwards, but as a folder, so a check for existence alone
            // would not notice.
            QFile::remove(file);
            QDir().mkpath(file);
        },
    };
    for (const auto& breakIt : breaks) {
        // The damage of the round before would make the setup below fail, so the values and the
        // main file are both removed.
        QDir(folder).removeRecursively();
        QFile::remove(path());
        {
            auto store = open();
            ASSERT_TRUE(await(store->write(QStringLiteral("long"), longText)).ok());
        }
        ASSERT_EQ(valueFiles(dir.path()).size(), 1);
        breakIt(QDir(folder).filePath(valueFiles(dir.path())[0]));
        // Taken after the damage and before the store opens, so any difference later is the
        // store's doing.
        const QByteArray main = readRaw();
        auto store = open();
        EXPECT_FALSE(await(store->readText(QStringLiteral("long"))).ok());
        // The key "other" has nothing to do with the broken file, yet its write must fail, since a
        // save could drop the reference to the long text.
        EXPECT_FALSE(await(store->write(QStringLiteral("other"), QStringLiteral("x"))).ok());
        // Destroying the store gives it its last chance to write, so the comparison comes after
        // that.
        store.reset();
        EXPECT_EQ(readRaw(), main);
    }
}

} // namespace
} // namespace velkor
