#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcorotask.h>

#include "cloud/BackendReply.h"
#include "core/Result.h"

class QNetworkAccessManager;

namespace velkor {

// The access method every sign-in and sign-up names for a session length in days: "account_1d",
// "account_7d", "account_90d", "account_365d", and "account" for 30 and everything else.
QString accessScopeForSessionDays(int days);

// What a sign-up sends besides the email and the password.
struct SignUpFields
{
    QString email;
    QString password;
    QString firstName;
    QString lastName;
    QStringList phoneNumbers;
    // The refresh token to register with the new session; empty registers none.
    QString newRefreshToken{};
};

// The backend's HTTP calls. Built per action from the settings and dropped afterwards; holds no
// state between calls. Failures are Results: an Auth error for 401 and 403 (the token is no longer
// accepted), Protocol for other statuses and failed statements, Network when the server cannot be
// reached or does not answer in time. No failure text carries a password, a token or a value that
// a statement sent.
class BackendClient
{
public:
    static constexpr const char* kNamespace = "velkor";
    static constexpr const char* kDatabase = "velkor";
    // No request of a user action may hang the action forever: each has this long, from its start
    // to its last byte, however the bytes trickle in.
    static constexpr int kRequestTimeoutMs = 30000;
    // No reply of the account's statements comes near this.
    static constexpr qint64 kMaxReplyBytes = 16 << 20;

    BackendClient(QUrl baseUri, QString accessScope);
    // From the endpoint setting (resolveBackendUri) and the session length.
    static BackendClient fromSettings(const QString& endpoint, int sessionLengthDays);

    const QUrl& baseUri() const { return m_baseUri; }
    const QString& accessScope() const { return m_accessScope; }
    // The same client with another overall time limit per request.
    BackendClient withDeadline(int deadlineMs) const;
    int deadlineMs() const { return m_deadlineMs; }
    // The base with its path, query and fragment replaced by `path`.
    QUrl endpoint(const QString& path) const;

    // Runs SurrealQL with the access token; a 2xx reply in which a statement failed is a failure.
    QCoro::Task<Result<SqlReply>> sql(QString statement, QString accessToken) const;
    // newRefreshToken, when given, is registered by the server with the session it opens.
    QCoro::Task<Result<QString>> signIn(QString email, QString password, QString newRefreshToken = {}) const;
    // A refresh presents the current refresh token and the next one, which replaces it on the server:
    // each works once.
    QCoro::Task<Result<QString>> signInWithRefreshToken(QString refreshToken, QString nextRefreshToken) const;
    QCoro::Task<Result<QString>> signUp(SignUpFields fields) const;

    // The one manager of the run (on the UI thread): backend requests and update checks.
    static QNetworkAccessManager& network();

private:
    QCoro::Task<Result<QString>> postAuth(QString path, QByteArray body, QStringList secrets) const;

    QUrl m_baseUri;
    QString m_accessScope;
    int m_deadlineMs = kRequestTimeoutMs;
};

} // namespace velkor
