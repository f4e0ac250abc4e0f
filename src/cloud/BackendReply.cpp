/*
 * Decodes reply bytes to text and text to JSON within limits, then picks rows, ids, tokens and
 * failure messages out of it. backendBodyText comes first; a statement's text then goes to
 * parseSqlReply and the row readers, a sign-in's to parseAuthResponse. Both parsers scan the
 * nesting of the raw text before building a value tree. The row readers treat an unexpected shape
 * as no rows, so failedStatementMessage has to be asked before them. No state is kept between
 * calls.
 */
#include "cloud/BackendReply.h"

#include <QStringDecoder>

#include "core/model/JsonFieldReader.h"

namespace velkor {

namespace {

// The header application/json; charset="UTF-8" gives UTF-8, in its original case; a header without
// a charset gives an empty name.
QByteArray charsetOf(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            // "charset=" is 8 characters long. Only the comparison is done in lower case; the name
            // is cut from the part as received.
            QByteArray name = p.mid(8).trimmed();
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

// Points into the statement, so the reply must outlive the pointer. A result that is present but
// JSON null gives a valid pointer, not nullptr.
const BackendJson* resultOf(const BackendJson& statement)
{
    if (!statement.is_object())
        return nullptr;
    const auto it = statement.find("result");
    return it == statement.end() ? nullptr : &*it;
}

QString jsonText(const BackendJson& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // An indent of -1 keeps the text on one line, and the replace handler puts a replacement
    // character where invalid UTF-8 would make dump throw.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

QString backendBodyText(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        // A charset the decoder does not know is not an error; the media type then decides.
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // split gives at least one part even for an empty header, so first() always has an element.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    if (type == "application/json")
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

SqlReply parseSqlReply(const QString& bodyText)
{
    SqlReply reply;
    reply.text = bodyText;
    // Must live as long as the view made from it below, which only points into this string.
    const std::string utf8 = bodyText.toStdString();
    // Copying or writing a parsed value recurses once a level: a reply nested deeper than any
    // real one stays text.
    const QByteArrayView text(utf8.data(), qsizetype(utf8.size()));
    if (jsonNestsDeeperThan(text, kMaxReplyDepth))
        return reply;
    if (jsonHoldsMoreValuesThan(text, kMaxReplyValues)) {
        reply.tooManyValues = true;
        return reply;
    }
    // With exceptions turned off, malformed input yields a discarded value instead of a throw, and
    // json then stays unset.
    BackendJson json = BackendJson::parse(utf8, nullptr, false);
    if (!json.is_discarded())
        reply.json = std::move(json);
    return reply;
}

// For [1,2] the bracket and the comma count 2, and {"a":"x,y"} counts 1. With a count of 2,
// [1,2,3] returns true at its second comma, without reading on. Going byte by byte is sound in
// UTF-8, where no byte of a longer character equals an ASCII sign.
bool jsonHoldsMoreValuesThan(QByteArrayView text, qsizetype count)
{
    qsizetype values = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{' || c == ',') {
            if (++values > count)
                return true;
        }
    }
    return false;
}

std::optional<QString> failedStatementMessage(const SqlReply& reply)
{
    if (!reply.json || !reply.json->is_array())
        return std::nullopt;
    for (const BackendJson& statement : *reply.json) {
        if (!statement.is_object())
            continue;
        const auto status = statement.find("status");
        if (status == statement.end() || !status->is_string() || status->get<std::string>() != "ERR")
            continue;
        const BackendJson* result = resultOf(statement);
        // A failure without a result gives an empty text and not nullopt, so the caller still sees
        // that it failed.
        return result ? jsonText(*result) : QString();
    }
    return std::nullopt;
}

QList<BackendRow> firstStatementRows(const SqlReply& reply)
{
    QList<BackendRow> rows;
    // The empty test must come before front(), which is undefined on an empty array.
    if (!reply.json || !reply.json->is_array() || reply.json->empty())
        return rows;
    const BackendJson* result = resultOf(reply.json->front());
    if (!result || !result->is_array())
        return rows;
    for (const BackendJson& row : *result) {
        // Other values are dropped, which keeps the promise that a BackendRow is an object.
        if (row.is_object())
            rows.append(row);
    }
    return rows;
}

QList<BackendJson> surrealResultRows(const SqlReply& reply)
{
    QList<BackendJson> rows;
    if (!reply.json || !reply.json->is_array())
        return rows;
    for (const BackendJson& statement : *reply.json) {
        const BackendJson* result = resultOf(statement);
        if (!result || !result->is_array())
            continue;
        // Unlike in firstStatementRows, rows that are not objects are kept, and nothing tells
        // which statement a row came from.
        for (const BackendJson& row : *result)
            rows.append(row);
    }
    return rows;
}

QString surrealRecordId(const BackendJson* value)
{
    if (!value)
        return QString();
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    if (value->is_object()) {
        const auto id = value->find("id");
        if (id != value->end() && id->is_string()) {
            // {"tb":"user","id":"7"} gives user:7. If both names are present as texts, tb wins.
            for (const char* table : {"tb", "table"}) {
                const auto tb = value->find(table);
                if (tb != value->end() && tb->is_string())
                    return QString::fromStdString(tb->get<std::string>()) + QLatin1Char(':') +
                           QString::fromStdString(id->get<std::string>());
            }
        }
    }
    // An object whose id is not a text also ends here: {"tb":"user","id":7} comes back as its JSON
    // text.
    return jsonText(*value);
}

QString rowText(const BackendRow& row, const char* field)
{
    if (!row.is_object())
        return QString();
    const auto it = row.find(field);
    // Without the null test jsonText would return the word null.
    if (it == row.end() || it->is_null())
        return QString();
    return jsonText(*it);
}

Result<QString> parseAuthResponse(int status, const QString& bodyText, const QStringList& secrets)
{
    // Used in the messages only. Parsing reads the untouched bodyText, because a cut could alter
    // the token itself.
    const QString body = redactSecrets(bodyText, secrets);
    if (status < 200 || status > 299)
        return makeError(status == 401 || status == 403 ? ErrorKind::Auth : ErrorKind::Protocol,
                         QStringLiteral("Surreal auth failed (%1): ").arg(status) + body);
    const std::string utf8 = bodyText.toStdString();
    const bool tooDeep =
        jsonNestsDeeperThan(QByteArrayView(utf8.data(), qsizetype(utf8.size())), kMaxReplyDepth);
    // A body nested too deep becomes JSON null, which is not discarded, so it ends in the last
    // error below and not in the one for a reply that is not JSON.
    const BackendJson json = tooDeep ? BackendJson(nullptr) : BackendJson::parse(utf8, nullptr, false);
    if (json.is_discarded())
        return makeError(ErrorKind::Format, QStringLiteral("The sign-in reply is not JSON: ") + body);
    if (json.is_object()) {
        const auto token = json.find("token");
        if (token != json.end() && token->is_string()) {
            const QString text = QString::fromStdString(token->get<std::string>());
            // A blank token is refused, but a good one is returned untrimmed, just as the server
            // sent it.
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    return makeError(ErrorKind::Protocol, QStringLiteral("Unexpected Surreal auth response: ") + body);
}

QString redactSecrets(QString text, const QStringList& secrets)
{
    for (const QString& secret : secrets) {
        // An empty search text matches at every position, so without this test the stars would be
        // put between all the characters.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    return text;
}

} // namespace velkor
