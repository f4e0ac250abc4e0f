/*
 * Turns sign-ins, sign-ups and statements into HTTP POSTs against one base address, and their
 * answers into Results. A call builds its text or JSON body, sql or postAuth adds the route and
 * headers, and post sends it through the shared manager under a byte and a time limit. Transport
 * failures leave post as errors before a status is judged; the status and the body are judged
 * afterwards, with the help of the reply parsers. Passwords and tokens travel beside the request
 * so that they can be cut out of failure texts. A call only reads the client's members, so one
 * client can serve several calls at once.
 */
#include "cloud/BackendClient.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "cloud/AccountSession.h"
#include "cloud/BoundedReply.h"
#include "cloud/SurrealText.h"

namespace velkor {

namespace {

// An answer that arrived whole, whatever its status: a 404 or a 500 is one too, and the callers of
// post decide what it means.
struct HttpAnswer
{
    int status = 0;
    QString body;
};

// The part common to both kinds of request. The sql route adds namespace, database and token as
// headers, while the sign-in routes carry theirs in the JSON body.
QNetworkRequest makeRequest(const QUrl& url, const QByteArray& contentType)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("Accept", "application/json");
    // A redirect would carry the token or the password to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A 3xx thus arrives as an ordinary answer and, being outside 200 to 299, ends as a Protocol
    // error in both callers.
    return request;
}

// Takes its arguments by value because the coroutine suspends: a reference to a caller's temporary
// could dangle by the time it resumes.
QCoro::Task<Result<HttpAnswer>> post(QNetworkRequest request, QByteArray body, int deadlineMs)
{
    QNetworkReply* reply = BackendClient::network().post(request, body);
    // The reply may be destroyed while the read is awaited. The guard then turns null, and the raw
    // pointer must not be touched before it has been tested.
    const QPointer<QNetworkReply> guard(reply);
    QByteArray received;
    QCoro::Task<BoundedRead> reading =
        readBounded(reply, {.maxBytes = BackendClient::kMaxReplyBytes, .deadlineMs = deadlineMs},
                    [&received](const QByteArray& chunk) -> std::optional<Error> {
                        // No size check is needed here, since readBounded counts each chunk
                        // against maxBytes before handing it over. This sink never refuses, so
                        // ReplyEnd::Refused needs no case below.
                        received += chunk;
                        return std::nullopt;
                    });
    const BoundedRead read = co_await std::move(reading);
    if (!guard)
        co_return makeError(ErrorKind::Network, QStringLiteral("The backend request was dropped."));
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read until the return.
    reply->deleteLater();
    // This and the timeout are tested before reply->error(): readBounded ends both with an abort,
    // whose error code would otherwise read as an unreachable backend. The limit of 16 << 20 bytes
    // shifted back by 20 prints as 16.
    if (read.end == ReplyEnd::TooLarge)
        co_return makeError(ErrorKind::Protocol, QStringLiteral("The backend's reply is larger than %1 MiB.")
                                                     .arg(BackendClient::kMaxReplyBytes >> 20));
    if (read.end == ReplyEnd::TimedOut)
        co_return makeError(ErrorKind::Network, QStringLiteral("The backend did not answer in time."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors of the status itself (4xx, 5xx) come with an answer; a connection that failed, broke
    // off in the body or spoke no proper HTTP gives none.
    const int error = reply->error();
    if (!status.isValid() || (error > 0 && error < QNetworkReply::ContentAccessDenied) ||
        (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure))
        co_return makeError(ErrorKind::Network,
                            QStringLiteral("Backend unreachable: ") + reply->errorString());
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    co_return HttpAnswer{status.toInt(), backendBodyText(received, type)};
}

QString trimmedText(const QString& s)
{
    return s.trimmed();
}

} // namespace

QString accessScopeForSessionDays(int days)
{
    switch (days) {
    case 1:
        return QStringLiteral("account_1d");
    case 7:
        return QStringLiteral("account_7d");
    case 90:
        return QStringLiteral("account_90d");
    case 365:
        return QStringLiteral("account_365d");
    // A length is not rounded to its nearest neighbour: 30 lands here, and so do 0, 8 and -1.
    default:
        return QStringLiteral("account");
    }
}

BackendClient::BackendClient(QUrl baseUri, QString accessScope)
    : m_baseUri(std::move(baseUri)), m_accessScope(std::move(accessScope))
{}

BackendClient BackendClient::fromSettings(const QString& endpoint, int sessionLengthDays)
{
    return BackendClient(resolveBackendUri(endpoint), accessScopeForSessionDays(sessionLengthDays));
}

QNetworkAccessManager& BackendClient::network()
{
    // Made on the first call and never deleted, so its destructor does not run during static
    // teardown, when the application object may be gone. It belongs to the thread of that first
    // call.
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

BackendClient BackendClient::withDeadline(int deadlineMs) const
{
    // Changes a copy, so the client it was asked of keeps its own limit.
    BackendClient client = *this;
    client.m_deadlineMs = deadlineMs;
    return client;
}

QUrl BackendClient::endpoint(const QString& path) const
{
    // Scheme, host and port stay. A base ending in /old?x=1 given "/sql" ends in /sql alone. The
    // path needs its leading slash, as a QUrl with a host and a relative path is invalid.
    QUrl url = m_baseUri;
    url.setPath(path);
    // A null string removes the query together with its question mark; an empty but non-null one
    // would leave the mark. The fragment works the same way.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Judges the reply in steps: HTTP status, number of values, then the first failed statement. A 2xx
// body that is not JSON passes all three and is returned with only its text set.
QCoro::Task<Result<SqlReply>> BackendClient::sql(QString statement, QString accessToken) const
{
    QNetworkRequest request = makeRequest(endpoint(QStringLiteral("/sql")), "text/plain; charset=utf-8");
    request.setRawHeader("NS", kNamespace);
    request.setRawHeader("DB", kDatabase);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    QCoro::Task<Result<HttpAnswer>> sent = post(std::move(request), statement.toUtf8(), m_deadlineMs);
    Result<HttpAnswer> answer = co_await std::move(sent);
    if (!answer)
        co_return answer.error();
    QStringList secrets = statementLiterals(statement);
    // The token goes first because redactSecrets works in list order: with the token xaby and a
    // literal ab, cutting ab first would leave x***y, where the token is no longer found.
    secrets.prepend(accessToken);
    const int status = answer->status;
    if (status < 200 || status > 299) {
        const QString text =
            QStringLiteral("Surreal HTTP failed (%1): ").arg(status) + redactSecrets(answer->body, secrets);
        co_return makeError(status == 401 || status == 403 ? ErrorKind::Auth : ErrorKind::Protocol, text);
    }
    SqlReply reply = parseSqlReply(answer->body);
    // Such a reply has no json, so failedStatementMessage would find nothing wrong and it would
    // pass as a success.
    if (reply.tooManyValues)
        co_return makeError(
            ErrorKind::Protocol,
            QStringLiteral("The backend's reply holds more than %1 values.").arg(kMaxReplyValues));
    // Tests the optional and not its text, because a failed statement may come with an empty
    // message.
    if (const std::optional<QString> failed = failedStatementMessage(reply))
        co_return makeError(ErrorKind::Protocol,
                            QStringLiteral("Surreal statement failed: ") + redactSecrets(*failed, secrets));
    co_return reply;
}

// The secrets must list each password and token placed in the body: a failure quotes the server's
// reply, and only what is listed is cut out.
QCoro::Task<Result<QString>> BackendClient::postAuth(QString path, QByteArray body, QStringList secrets) const
{
    // Exactly "application/json": the server's sign-in route wants no charset parameter.
    QNetworkRequest request = makeRequest(endpoint(path), "application/json");
    QCoro::Task<Result<HttpAnswer>> sent = post(std::move(request), std::move(body), m_deadlineMs);
    Result<HttpAnswer> answer = co_await std::move(sent);
    if (!answer)
        co_return answer.error();
    co_return parseAuthResponse(answer->status, answer->body, secrets);
}

namespace {

BackendJson authBody(const BackendClient& client)
{
    BackendJson body = BackendJson::object();
    body["NS"] = BackendClient::kNamespace;
    body["DB"] = BackendClient::kDatabase;
    body["SC"] = client.accessScope().toStdString();
    // The engine names the access method "AC"; older servers read "SC".
    body["AC"] = client.accessScope().toStdString();
    return body;
}

// dump throws on invalid UTF-8. The texts put in here come from QString::toStdString, which yields
// valid UTF-8, or are plain ASCII constants.
QByteArray jsonBytes(const BackendJson& json)
{
    return QByteArray::fromStdString(json.dump());
}

} // namespace

QCoro::Task<Result<QString>> BackendClient::signIn(QString email, QString password,
                                                   QString newRefreshToken) const
{
    BackendJson body = authBody(*this);
    body["email"] = trimmedText(email).toStdString();
    // The password goes as typed, since a blank may belong to it, while the email is trimmed.
    // signUp treats both the same way, so the two calls agree on the credentials.
    body["password"] = password.toStdString();
    if (!newRefreshToken.isEmpty())
        body["new_refresh_token"] = newRefreshToken.toStdString();
    // newRefreshToken may be empty in this list; redactSecrets skips empty entries.
    QCoro::Task<Result<QString>> task =
        postAuth(QStringLiteral("/signin"), jsonBytes(body), QStringList{password, newRefreshToken});
    co_return co_await std::move(task);
}

// The result holds only the token from the reply, so the caller must keep nextRefreshToken itself.
// After a Network error the server may already have made the exchange.
QCoro::Task<Result<QString>> BackendClient::signInWithRefreshToken(QString refreshToken,
                                                                   QString nextRefreshToken) const
{
    BackendJson body = authBody(*this);
    body["refresh_token"] = refreshToken.toStdString();
    body["new_refresh_token"] = nextRefreshToken.toStdString();
    QCoro::Task<Result<QString>> task =
        postAuth(QStringLiteral("/signin"), jsonBytes(body), QStringList{refreshToken, nextRefreshToken});
    co_return co_await std::move(task);
}

QCoro::Task<Result<QString>> BackendClient::signUp(SignUpFields fields) const
{
    BackendJson body = authBody(*this);
    body["email"] = fields.email.trimmed().toStdString();
    body["password"] = fields.password.toStdString();
    body["first_name"] = fields.firstName.trimmed().toStdString();
    body["last_name"] = fields.lastName.trimmed().toStdString();
    // Built before the loop, so an empty list is sent as [] and the field is always present. The
    // numbers go as given, unlike the trimmed names.
    BackendJson phones = BackendJson::array();
    for (const QString& p : std::as_const(fields.phoneNumbers))
        phones.push_back(p.toStdString());
    body["phone_numbers"] = std::move(phones);
    body["display_name"] = "";
    if (!fields.newRefreshToken.isEmpty())
        body["new_refresh_token"] = fields.newRefreshToken.toStdString();
    QCoro::Task<Result<QString>> task = postAuth(QStringLiteral("/signup"), jsonBytes(body),
                                                 QStringList{fields.password, fields.newRefreshToken});
    co_return co_await std::move(task);
}

} // namespace velkor
