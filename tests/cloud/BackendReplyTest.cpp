/*
 * Checks how replies of the SurrealDB backend are turned into rows, record ids, tokens and error
 * texts, without any network: each test feeds literal bodies to the parsing functions. Most tests
 * walk a table of cases, with SCOPED_TRACE naming the failing entry. SQL bodies first go through
 * parseSqlReply, and the row and failure readers then work on the same parsed reply. The expected
 * error texts are compared in full, so a change of wording in the parser has to be made here as
 * well.
 */
#include <gtest/gtest.h>

#include "cloud/BackendReply.h"

namespace velkor {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Reduces rows to their ids so that a case can state its expected rows as a plain list; order and
// duplicates are kept.
QStringList idsOf(const QList<BackendRow>& rows)
{
    QStringList ids;
    for (const BackendRow& r : rows)
        ids.append(rowText(r, "id"));
    return ids;
}

// Each body is read in three ways: the rows of the first statement, the rows of all statements,
// and the message of a failed statement.
TEST(BackendReply, StatementRowsOfEveryShape)
{
    struct Case
    {
        const char* name;
        const char* body;
        QStringList first;
        // Counts the entries of every statement, including those that are not objects. In "two
        // statements" that is a, 7, b and c, hence 4, while the first statement's rows leave out
        // the 7 and give a and b.
        int all;
        // nullopt means that no statement failed. An empty text is different: a statement did fail
        // but brought no result to quote, as in "failed without result".
        std::optional<QString> failed;
    };
    // The first statement is taken by position: if element 0 has no result or is not an object,
    // its rows are empty and the next statement does not step in, though its rows still count in
    // the total.
    const Case cases[] = {
        {"two statements",
         R"([{"status":"OK","result":[{"id":"a"},7,{"id":"b"}]},{"status":"OK","result":[{"id":"c"}]}])",
         {s("a"), s("b")},
         4,
         std::nullopt},
        {"result is a text", R"([{"status":"OK","result":"text"}])", {}, 0, std::nullopt},
        {"no result", R"([{"status":"OK"},{"result":[1]}])", {}, 1, std::nullopt},
        {"not an array", R"({"result":[{"id":"a"}]})", {}, 0, std::nullopt},
        {"empty array", "[]", {}, 0, std::nullopt},
        {"not json", "plain words", {}, 0, std::nullopt},
        {"first element not an object", R"([3,{"result":[{"id":"x"}]}])", {}, 1, std::nullopt},
        // A failed statement is a failure with its message, not a statement without rows.
        {"failed statement",
         R"([{"status":"OK","result":[]},{"status":"ERR","result":"Found record: user"}])",
         {},
         0,
         s("Found record: user")},
        {"failed without text", R"([{"status":"ERR","result":{"code":1}}])", {}, 0, s(R"({"code":1})")},
        {"failed without result", R"([{"status":"ERR"}])", {}, 0, s("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SqlReply reply = parseSqlReply(s(c.body));
        EXPECT_EQ(idsOf(firstStatementRows(reply)), c.first);
        EXPECT_EQ(surrealResultRows(reply).size(), c.all);
        EXPECT_EQ(failedStatementMessage(reply), c.failed);
    }
    // A body that doesn't parse leaves json empty but is kept word for word in text, so callers
    // can still quote it.
    const SqlReply text = parseSqlReply(s("not { json"));
    EXPECT_FALSE(text.json.has_value());
    EXPECT_EQ(text.text, s("not { json"));
}

TEST(BackendReply, RecordIdsAndFieldTexts)
{
    struct Case
    {
        const char* json;
        QString id;
    };
    // An id given as an object becomes "table:id" only when the id is a text. With the number 5
    // the whole object comes back as JSON, with tb still ahead of id, so the member order must
    // survive parsing and writing.
    const Case cases[] = {
        {R"("user:abc")", s("user:abc")},
        {R"({"tb":"user","id":"abc"})", s("user:abc")},
        {R"({"table":"host","id":"h1"})", s("host:h1")},
        {R"({"tb":"user","id":5})", s(R"({"tb":"user","id":5})")},
        {"42", s("42")},
        {"null", s("null")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const BackendJson value = BackendJson::parse(c.json);
        EXPECT_EQ(surrealRecordId(&value), c.id);
    }
    // No value at all gives an empty text, unlike a JSON null, which gives "null" in the table
    // above.
    EXPECT_EQ(surrealRecordId(nullptr), QString());
    // In a row, a null field and a missing one both read as empty. Arrays and numbers come back as
    // their compact JSON text.
    const BackendRow row = BackendJson::parse(R"({"a":"x","n":null,"k":[1,"b"],"i":3})");
    EXPECT_EQ(rowText(row, "a"), s("x"));
    EXPECT_EQ(rowText(row, "n"), QString());
    EXPECT_EQ(rowText(row, "missing"), QString());
    EXPECT_EQ(rowText(row, "k"), s(R"([1,"b"])"));
    EXPECT_EQ(rowText(row, "i"), s("3"));
}

TEST(BackendReply, AuthRepliesGiveATokenOrTheirText)
{
    struct Case
    {
        const char* name;
        int status;
        const char* body;
        std::optional<QString> token;
        QString error;
        // Applies to the failing cases that name no kind: a 200 reply without a usable token, and
        // the 502. Only the 401 is expected as Auth, and a 200 body that is not JSON as Format.
        ErrorKind kind = ErrorKind::Protocol;
    };
    // A token of blanks is refused, but a usable one is returned with its surrounding blanks
    // untouched, as " t.k.n " shows.
    const Case cases[] = {
        {"token", 200, R"({"code":200,"token":" t.k.n "})", s(" t.k.n "), {}},
        {"blank token", 200, R"({"token":"   "})", std::nullopt,
         s(R"(Unexpected Surreal auth response: {"token":"   "})")},
        {"token not a text", 200, R"({"token":5})", std::nullopt,
         s(R"(Unexpected Surreal auth response: {"token":5})")},
        {"array", 200, "[]", std::nullopt, s("Unexpected Surreal auth response: []")},
        {"refused", 401, R"({"details":"no"})", std::nullopt,
         s(R"(Surreal auth failed (401): {"details":"no"})"), ErrorKind::Auth},
        {"server error", 502, "bad gateway", std::nullopt, s("Surreal auth failed (502): bad gateway")},
        {"not json", 200, "<html>", std::nullopt, s("The sign-in reply is not JSON: <html>"),
         ErrorKind::Format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QString> token = parseAuthResponse(c.status, s(c.body));
        // ASSERT rather than EXPECT: on a mismatch the lines below would read a value or an error
        // that the result does not hold.
        ASSERT_EQ(token.ok(), c.token.has_value());
        if (c.token) {
            EXPECT_EQ(token.value(), *c.token);
        } else {
            EXPECT_EQ(token.error().message, c.error);
            EXPECT_EQ(token.error().kind, c.kind);
        }
    }
    // A server that quotes the password back does not get it into the failure text.
    const Result<QString> echoed = parseAuthResponse(400, s(R"({"password":"hunter2"})"), {s("hunter2")});
    ASSERT_FALSE(echoed.ok());
    EXPECT_FALSE(echoed.error().message.contains(s("hunter2"))) << echoed.error().message.toStdString();
}

// The UTF-8 form of é is the two bytes C3 A9, which Latin-1 reads as two characters, while the
// single byte E9 is é in Latin-1 and incomplete in UTF-8. Each expectation therefore shows which
// decoder was used.
TEST(BackendReply, BodiesDecodeByTheirCharset)
{
    const QByteArray utf8 = QString::fromUtf8("é").toUtf8();
    EXPECT_EQ(backendBodyText(utf8, "application/json"), s("é"));
    EXPECT_EQ(backendBodyText(utf8, "application/json; charset=utf-8"), s("é"));
    // Without a charset the media type decides: JSON is read as UTF-8 above, plain text as Latin-1
    // here.
    EXPECT_EQ(backendBodyText(utf8, "text/plain"), QString::fromLatin1(utf8));
    // The charset name may be quoted and in upper case.
    EXPECT_EQ(backendBodyText(QByteArray("\xe9"), "text/plain; charset=\"ISO-8859-1\""), s("é"));
    EXPECT_EQ(backendBodyText(QByteArray("\xe9"), ""), s("é"));
    // An unknown charset falls back to Latin-1, which has a character for every byte, so the body
    // still yields text.
    EXPECT_EQ(backendBodyText(utf8, "text/plain; charset=no-such-set"), QString::fromLatin1(utf8));
}

} // namespace
} // namespace velkor
