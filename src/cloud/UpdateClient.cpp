#include "cloud/UpdateClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <qcorosignal.h>

namespace velkor {
namespace {

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

Error notHttps(const QUrl& url)
{
    return Error{ErrorKind::Protocol,
                 QStringLiteral("Updates are fetched over https only, not from ") + url.toDisplayString()};
}

QNetworkRequest requestFor(const QUrl& url, const std::optional<QSslConfiguration>& tls)
{
    QNetworkRequest request(url);
    // Never from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (tls)
        request.setSslConfiguration(*tls);
    return request;
}

// The manifest's failure says "HTTP <status>"; the download's also the reason phrase.
std::optional<Error> statusError(QNetworkReply& reply, bool withReason = true)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (status >= 200 && status <= 299))
        return std::nullopt;
    if (!withReason)
        return Error{ErrorKind::Protocol, QStringLiteral("HTTP ") + QString::number(status)};
    return Error{ErrorKind::Protocol,
                 QStringLiteral("HttpException: HTTP ") + QString::number(status) + QStringLiteral(": ") +
                     reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()};
}

} // namespace

UpdateClient::UpdateClient(QNetworkAccessManager& network, std::optional<QSslConfiguration> tls)
    : m_network(network), m_tls(std::move(tls))
{}

QCoro::Task<Result<QByteArray>> UpdateClient::fetchSmall(QUrl url, qint64 maxBytes, int timeLimitMs,
                                                         bool withReason)
{
    if (!isHttps(url))
        co_return notHttps(url);
    std::unique_ptr<QNetworkReply> reply(m_network.get(requestFor(url, m_tls)));
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray body;
    QTimer limit;
    limit.setSingleShot(true);
    if (timeLimitMs > 0) {
        QObject::connect(&limit, &QTimer::timeout, reply.get(), [&] {
            timedOut = true;
            reply->abort();
        });
        limit.start(timeLimitMs);
    }
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        body += reply->readAll();
        if (body.size() > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await std::move(finished);
    }
    limit.stop();
    if (timedOut)
        co_return Error{ErrorKind::Cancelled, QStringLiteral("timed out")};
    if (tooLarge)
        co_return Error{ErrorKind::Format, QStringLiteral("The reply is larger than allowed.")};
    if (std::optional<Error> bad = statusError(*reply, withReason))
        co_return *bad;
    if (reply->error() != QNetworkReply::NoError)
        co_return Error{ErrorKind::Network, reply->errorString()};
    body += reply->readAll();
    if (body.size() > maxBytes)
        co_return Error{ErrorKind::Format, QStringLiteral("The reply is larger than allowed.")};
    co_return body;
}

QCoro::Task<Result<UpdateManifest>> UpdateClient::fetchManifest(QUrl url, QString publicKeyBase64)
{
    auto fetch = fetchSmall(url, maxManifestBytes, manifestTimeLimitMs, false);
    const Result<QByteArray> body = co_await std::move(fetch);
    if (!body)
        co_return body.error();
    auto fetchSignature =
        fetchSmall(manifestSignatureUrl(url), maxSignatureBytes, manifestTimeLimitMs, false);
    const Result<QByteArray> signature = co_await std::move(fetchSignature);
    if (!signature)
        co_return signature.error();
    // Nothing of an unsigned manifest is believed: not its version, not its address.
    if (Result<void> signed_ = verifyEd25519(*body, *signature, publicKeyBase64); !signed_)
        co_return signed_.error();
    co_return UpdateManifest::fromJsonBytes(*body);
}

QCoro::Task<Result<std::unique_ptr<PrivateInstaller>>>
UpdateClient::downloadInstaller(QUrl url, QString folder, Download download)
{
    if (!isHttps(url))
        co_return notHttps(url);
    const std::shared_ptr<bool> cancelled =
        download.cancelled ? download.cancelled : std::make_shared<bool>(false);
    Result<std::unique_ptr<PrivateInstaller>> made = PrivateInstaller::create(folder, installerFileName(url));
    if (!made)
        co_return made.error();
    std::unique_ptr<PrivateInstaller> file = std::move(made).value();

    std::unique_ptr<QNetworkReply> reply(m_network.get(requestFor(url, m_tls)));
    qint64 received = 0;
    std::optional<Error> failure;
    const auto take = [&] {
        if (*cancelled) {
            reply->abort();
            return;
        }
        if (failure)
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (received > kMaxInstallerBytes) {
            failure = Error{ErrorKind::Format, QStringLiteral("The installer is larger than allowed.")};
            reply->abort();
            return;
        }
        if (Result<void> written = file->write(chunk); !written) {
            failure = written.error();
            reply->abort();
            return;
        }
        const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (total > 0 && download.progress)
            download.progress(double(received) / double(total));
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    // A cancel between chunks stops the transfer too.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, reply.get(), [&] {
        if (*cancelled)
            reply->abort();
    });
    watch.start(100);
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await std::move(finished);
    }
    if (!*cancelled && !failure) {
        if (std::optional<Error> bad = statusError(*reply))
            failure = bad;
        else if (reply->error() != QNetworkReply::NoError)
            failure = Error{ErrorKind::Network, reply->errorString()};
        else
            take();
    }
    if (!*cancelled && !failure) {
        if (Result<void> done = file->finishWriting(); !done)
            failure = done.error();
    }
    // The private folder goes with the file object on every way out but success.
    if (*cancelled)
        co_return Error{ErrorKind::Cancelled, QStringLiteral("Cancelled")};
    if (failure)
        co_return *failure;
    if (download.progress)
        download.progress(1.0);
    co_return std::move(file);
}

} // namespace velkor
