/*
 * Checks, without any server, the text the client builds for the backend: values quoted into
 * statements, the address made from what the user typed, the access scope for a session length,
 * and the literals picked out of a statement for redaction. Quoting and picking out have to agree
 * that an escaped quote does not end a literal.
 */
#include <gtest/gtest.h>

#include "cloud/AccountSession.h"
#include "cloud/BackendClient.h"
#include "cloud/SurrealText.h"

namespace velkor {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(SurrealText, EveryCharacterThatCouldEndOrBreakTheLiteralIsEscaped)
{
    struct Case
    {
        QString text;
        QString literal;
    };
    // The expected column uses raw strings, so a backslash there is a real character: the three
    // characters a"b become the six of "a\"b". The NUL is added as a QChar because it would end a
    // C string. Single quotes and semicolons stay as they are, being harmless between double
    // quotes.
    const Case cases[] = {
        {s(""), s(R"("")")},
        {s("plain"), s(R"("plain")")},
        {s(R"(a"b)"), s(R"("a\"b")")},
        // A trailing backslash is doubled, so the closing quote stays a quote.
        {s("ends\\"), s(R"("ends\\")")},
        {s("\\\""), s(R"("\\\"")")},
        {s("line\nfeed\rreturn\ttab"), s(R"("line\nfeed\rreturn\ttab")")},
        {QString(QChar(0)) + s("nul"), s(R"("\u0000nul")")},
        {s("\x1b[31m"), s(R"("\u001b[31m")")},
        {s("del\x7f"), s(R"("del\u007f")")},
        {QString(QChar(0x85)) + QChar(0x2028), s(R"("\u0085\u2028")")},
        {s("'; DELETE user; --"), s(R"("'; DELETE user; --")")},
        {s("⟨x⟩ é 🙂"), s(R"("⟨x⟩ é 🙂")")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(surrealString(c.text), c.literal);
    }
}

TEST(SurrealText, ArraysRecordIdsAndDurations)
{
    // The second value tries to close both its string and the array; with its quote escaped, the
    // bracket stays text.
    EXPECT_EQ(surrealStringArray({}), s("[]"));
    EXPECT_EQ(surrealStringArray({s("1"), s("a\"]")}), s(R"(["1", "a\"]"])"));
    EXPECT_EQ(surrealRecord(s("user"), s("x\") , DELETE user")),
              s(R"(type::record("user", "x\") , DELETE user"))"));
    EXPECT_EQ(sessionDurationLiteral(90), s("90d"));
}

TEST(BackendAddress, EndpointSchemeScopeAndPath)
{
    struct Case
    {
        QString endpoint;
        QString base;
    };
    // An address without a scheme gets https, surrounding spaces are dropped, and a blank one or
    // one without a host falls back to the local default.
    const Case cases[] = {
        {s("db.example.org:8443"), s("https://db.example.org:8443")},
        {s("  https://db.example.org  "), s("https://db.example.org")},
        // Plain http only when the user writes it.
        {s("http://127.0.0.1:9000"), s("http://127.0.0.1:9000")},
        {s(""), s("http://127.0.0.1:8000")},
        {s("   "), s("http://127.0.0.1:8000")},
        {s("http://"), s("http://127.0.0.1:8000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint.toStdString());
        EXPECT_EQ(resolveBackendUri(c.endpoint).toString(), c.base);
    }
    // Path, query and fragment of the setting are dropped: scheme, host and port remain, and /sql
    // is put after them.
    const BackendClient prefixed = BackendClient::fromSettings(s("https://h.example:1/api/v2?x=1#f"), 30);
    EXPECT_EQ(prefixed.endpoint(s("/sql")).toString(), s("https://h.example:1/sql"));

    // 12 has no scope of its own and gets the same one as 30.
    const std::pair<int, const char*> scopes[] = {{1, "account_1d"},     {7, "account_7d"},
                                                  {30, "account"},       {90, "account_90d"},
                                                  {365, "account_365d"}, {12, "account"}};
    for (const auto& [days, scope] : scopes)
        EXPECT_EQ(accessScopeForSessionDays(days), s(scope)) << days;
}

TEST(BackendAddress, StatementLiteralsAreFoundForRedaction)
{
    // A literal is reported with its quotes and also as its bare inner text, still escaped.
    // Longest first matters when replacing: "p\"w" has to go before the shorter p\"w inside it.
    const QStringList found = statementLiterals(s(R"(UPDATE x SET a = "p\"w", b = "" WHERE c = "q";)"));
    EXPECT_TRUE(found.contains(s(R"("p\"w")")));
    EXPECT_TRUE(found.contains(s(R"(p\"w)")));
    EXPECT_TRUE(found.contains(s("q")));
    EXPECT_EQ(found.first(), s(R"("p\"w")")) << "longest first";
}

} // namespace
} // namespace velkor
