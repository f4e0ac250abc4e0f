#include "cloud/BoundedReply.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <qcorosignal.h>

namespace velkor {

namespace {

struct ReadState
{
    bool stopped = false;
    ReplyEnd end = ReplyEnd::Finished;
    qint64 received = 0;
    std::optional<Error> sinkError;
};

} // namespace

QCoro::Task<BoundedRead> readBounded(QNetworkReply* reply, ReplyBounds bounds,
                                     std::function<std::optional<Error>(const QByteArray&)> sink)
{
    const QPointer<QNetworkReply> guard(reply);
    const auto state = std::make_shared<ReadState>();
    reply->setReadBufferSize(bounds.readBufferBytes);
    // A request with a body starts later than one without, and the network thread's own reader
    // only takes the size it is told once it exists; told again when the request is out and when
    // the headers are in, a fast sender of a reply to a POST waits for us too.
    const auto limit = [reply, bounds] { reply->setReadBufferSize(bounds.readBufferBytes); };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, limit);
    const auto stop = [reply, state](ReplyEnd end) {
        if (state->stopped)
            return;
        state->stopped = true;
        state->end = end;
        // An abort emits finished at once; from inside one of the reply's own signals that would
        // resume the waiting task there, so it comes from the event loop.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    const auto cancelled = [bounds] { return bounds.cancelled && *bounds.cancelled; };
    const auto drain = [reply, state, bounds, sink, stop, cancelled] {
        while (!state->stopped && reply->bytesAvailable() > 0) {
            if (cancelled()) {
                stop(ReplyEnd::Cancelled);
                return;
            }
            const QByteArray chunk = reply->read(bounds.readBufferBytes);
            if (chunk.isEmpty())
                return;
            state->received += chunk.size();
            if (state->received > bounds.maxBytes) {
                stop(ReplyEnd::TooLarge);
                return;
            }
            if (std::optional<Error> refused = sink(chunk)) {
                state->sinkError = std::move(refused);
                stop(ReplyEnd::Refused);
                return;
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, bounds, stop, limit] {
        limit();
        // Refused before a byte of the body is read.
        bool ok = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && announced > bounds.maxBytes)
            stop(ReplyEnd::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [stop] { stop(ReplyEnd::TimedOut); });
    deadline.start(bounds.deadlineMs);
    QTimer watch;
    if (bounds.cancelled) {
        QObject::connect(&watch, &QTimer::timeout, reply, [stop, cancelled] {
            if (cancelled())
                stop(ReplyEnd::Cancelled);
        });
        watch.start(100);
    }
    if (!reply->isFinished()) {
        auto finished = qCoro(reply, &QNetworkReply::finished);
        co_await std::move(finished);
    }
    deadline.stop();
    watch.stop();
    // What arrived with the end.
    if (guard && !state->stopped)
        drain();
    co_return BoundedRead{state->end, state->sinkError};
}

} // namespace velkor
