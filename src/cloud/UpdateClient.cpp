/*
 * Fetches the update manifest and downloads the installer, starting from https addresses only.
 * Both paths build their request the same way, read the reply through readBounded under a size cap
 * and a deadline, then judge how the reading ended, the HTTP status and the network error, in that
 * order. A manifest is parsed only after its separately fetched signature has been verified; an
 * installer is streamed into a PrivateInstaller that reaches the caller only on success.
 */
#include "cloud/UpdateClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "cloud/BoundedReply.h"

namespace velkor {
namespace {

// An empty or relative address has no scheme and fails here as well. Redirects are not covered by
// this test, which is why requestFor sets a policy.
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

// What the server's status means, in words, with the status itself kept (the manifest's without
// the reason phrase, the download's with it).
std::optional<Error> statusError(QNetworkReply& reply, bool withReason = true)
{
    // Without an HTTP answer the attribute is unset and toInt gives 0; that is no status error,
    // and callers look at reply->error() next.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (status >= 200 && status <= 299))
        return std::nullopt;
    QString code = QStringLiteral("HTTP ") + QString::number(status);
    const QString phrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    if (withReason && !phrase.isEmpty())
        code += QStringLiteral(": ") + phrase;
    // With the reason, 404 and "Not Found" give "the update server has no installer at this
    // address (HTTP 404: Not Found)". A status matching no case, such as 304, gets the last
    // wording.
    QString meaning;
    if (status == 404 || status == 410)
        meaning = withReason ? QStringLiteral("the update server has no installer at this address")
                             : QStringLiteral("the update server has no update information at this address");
    else if (status == 401 || status == 403)
        meaning = QStringLiteral("the update server refused the request");
    else if (status >= 500)
        meaning = QStringLiteral("the update server had a fault");
    else
        meaning = QStringLiteral("the update server refused the request");
    return Error{ErrorKind::Protocol, meaning + QStringLiteral(" (") + code + QLatin1Char(')')};
}

// Replies are deleted from the event loop: the reply may still be inside one of its own signals.
struct LaterDelete
{
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyHolder = std::unique_ptr<QNetworkReply, LaterDelete>;

} // namespace

UpdateClient::UpdateClient(QNetworkAccessManager& network, std::optional<QSslConfiguration> tls)
    : m_network(network), m_tls(std::move(tls))
{}

QCoro::Task<Result<QByteArray>> UpdateClient::fetchSmall(QUrl url, qint64 maxBytes, int timeLimitMs,
                                                         bool withReason)
{
    if (!isHttps(url))
        co_return notHttps(url);
    const ReplyHolder reply(m_network.get(requestFor(url, m_tls)));
    QByteArray body;
    // The sink appends to body by reference, so body must live until the read is over. It takes
    // every chunk and no cancel flag is passed, so only the time-out and the size cap are tested
    // below.
    QCoro::Task<BoundedRead> reading =
        readBounded(reply.get(), {.maxBytes = maxBytes, .deadlineMs = timeLimitMs},
                    [&body](const QByteArray& chunk) -> std::optional<Error> {
                        body += chunk;
                        return std::nullopt;
                    });
    const BoundedRead read = co_await std::move(reading);
    if (read.end == ReplyEnd::TimedOut)
        co_return Error{ErrorKind::Cancelled, QStringLiteral("timed out")};
    if (read.end == ReplyEnd::TooLarge)
        co_return Error{ErrorKind::Format, QStringLiteral("The reply is larger than allowed.")};
    // Tested before reply->error(), since Qt sets an error for 4xx and 5xx replies too, and its
    // text would replace the wording of statusError.
    if (std::optional<Error> bad = statusError(*reply, withReason))
        co_return *bad;
    if (reply->error() != QNetworkReply::NoError)
        co_return Error{ErrorKind::Network, reply->errorString()};
    co_return body;
}

QCoro::Task<Result<UpdateManifest>> UpdateClient::fetchManifest(QUrl url, QString publicKeyBase64)
{
    auto fetch = fetchSmall(url, maxManifestBytes, manifestTimeLimitMs, false);
    const Result<QByteArray> body = co_await std::move(fetch);
    if (!body)
        co_return body.error();
    // The signature gets a time limit of its own, so the two fetches together may take twice
    // manifestTimeLimitMs.
    auto fetchSignature =
        fetchSmall(manifestSignatureUrl(url), maxSignatureBytes, manifestTimeLimitMs, false);
    const Result<QByteArray> signature = co_await std::move(fetchSignature);
    if (!signature)
        co_return signature.error();
    // Nothing of an unsigned manifest is believed: not its version, not its address.
    if (Result<void> signed_ = verifyEd25519(*body, *signature, publicKeyBase64); !signed_)
        co_return signed_.error();
    // Parsed from the very bytes that were verified. The expiry date comes from the manifest
    // itself, so it is tested last, against this computer's clock; a manifest expiring at this
    // exact moment is already refused.
    Result<UpdateManifest> manifest = UpdateManifest::fromJsonBytes(*body);
    if (manifest && manifest->expiresAt <= QDateTime::currentDateTimeUtc())
        co_return Error{ErrorKind::Crypto, QStringLiteral("The update manifest expired on ") +
                                               manifest->expiresAt.toUTC().toString(Qt::ISODate) +
                                               QStringLiteral("; it was not believed.")};
    co_return manifest;
}

QCoro::Task<Result<std::unique_ptr<PrivateInstaller>>>
UpdateClient::downloadInstaller(QUrl url, QString folder, Download download)
{
    if (!isHttps(url))
        co_return notHttps(url);
    // The flag is shared with the caller, who can set it while the download runs; a private one
    // stands in when none is given, so the code below can dereference it.
    const std::shared_ptr<bool> cancelled =
        download.cancelled ? download.cancelled : std::make_shared<bool>(false);
    // Made before the request, so a folder that cannot be used fails without any traffic.
    Result<std::unique_ptr<PrivateInstaller>> made = PrivateInstaller::create(folder, installerFileName(url));
    if (!made)
        co_return made.error();
    std::unique_ptr<PrivateInstaller> file = std::move(made).value();

    QNetworkRequest request = requestFor(url, m_tls);
    // A server that stops sending is given up on before the overall deadline.
    request.setTransferTimeout(kInstallerStallMs);
    const ReplyHolder reply(m_network.get(request));
    qint64 received = 0;
    // A failed write is returned to stop the reading and comes back as sinkError. Without a
    // Content-Length the total is 0 and no progress is told; 30 MB received of 120 MB tells 0.25.
    const auto take = [&](const QByteArray& chunk) -> std::optional<Error> {
        received += chunk.size();
        if (Result<void> written = file->write(chunk); !written)
            return written.error();
        const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (total > 0 && download.progress)
            download.progress(double(received) / double(total));
        return std::nullopt;
    };
    QCoro::Task<BoundedRead> reading = readBounded(reply.get(),
                                                   {.maxBytes = kMaxInstallerBytes,
                                                    .deadlineMs = download.deadlineMs,
                                                    .readBufferBytes = 256 << 10,
                                                    .cancelled = cancelled},
                                                   take);
    const BoundedRead read = co_await std::move(reading);
    std::optional<Error> failure;
    switch (read.end) {
    case ReplyEnd::Cancelled:
        *cancelled = true;
        break;
    case ReplyEnd::TooLarge:
        failure = Error{ErrorKind::Format, QStringLiteral("The installer is larger than allowed.")};
        break;
    // Network here, not Cancelled as in fetchSmall, because for a download Cancelled means it was
    // stopped on request.
    case ReplyEnd::TimedOut:
        failure = Error{ErrorKind::Network, QStringLiteral("The download did not finish in time.")};
        break;
    case ReplyEnd::Refused:
        failure = read.sinkError;
        break;
    // The status is looked at only now, so the body of an error page has already been written to
    // the file; the failure return discards it.
    case ReplyEnd::Finished:
        if (std::optional<Error> bad = statusError(*reply))
            failure = bad;
        else if (reply->error() != QNetworkReply::NoError)
            failure = Error{ErrorKind::Network, reply->errorString()};
        break;
    }
    // The flag is read again because it may be set after the reading has ended. In the returned
    // error a cancel wins over a failure.
    if (!*cancelled && !failure) {
        if (Result<void> done = file->finishWriting(); !done)
            failure = done.error();
    }
    // The private folder goes with the file object on every way out but success.
    if (*cancelled)
        co_return Error{ErrorKind::Cancelled, QStringLiteral("Cancelled")};
    if (failure)
        co_return *failure;
    // Told even when the total was unknown and no fraction was reported before.
    if (download.progress)
        download.progress(1.0);
    co_return std::move(file);
}

} // namespace velkor
