// The readers of the account backend's replies over any bytes: statement replies, sign-in replies,
// body decoding and the literal rules. The first byte picks the status and the content type; the
// rest is the body. A literal made from any text must read back as one literal of that text.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "cloud/BackendReply.h"
#include "cloud/SurrealText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velkor;
    if (size == 0)
        return 0;
    static const char* const types[] = {"application/json",
                                        "application/json; charset=utf-8",
                                        "text/plain",
                                        "text/plain; charset=ISO-8859-1",
                                        "",
                                        "text/html; charset=\"utf-16\"",
                                        "application/json; charset=nonsense",
                                        "x; charset="};
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString text = backendBodyText(body, types[data[0] % 8]);

    const SqlReply reply = parseSqlReply(text);
    (void)failedStatementMessage(reply);
    for (const BackendRow& row : firstStatementRows(reply)) {
        (void)rowText(row, "first_name");
        (void)rowText(row, "phone_numbers");
        const auto id = row.find("id");
        (void)surrealRecordId(id == row.end() ? nullptr : &*id);
    }
    for (const BackendJson& value : surrealResultRows(reply))
        (void)surrealRecordId(&value);

    const int statuses[] = {200, 201, 299, 401, 403, 500, 302, 0};
    (void)parseAuthResponse(statuses[(data[0] >> 3) % 8], text, {QStringLiteral("pw")});

    // The literal of the text holds exactly one literal, whose content is the escaped text.
    const QString literal = surrealString(text);
    const QStringList found = statementLiterals(literal);
    if (!text.isEmpty() && (found.size() != 2 || found.first() != literal))
        __builtin_trap();
    for (const QChar c : literal) {
        if (c.unicode() < 0x20)
            __builtin_trap();
    }
    return 0;
}
