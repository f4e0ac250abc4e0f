/*
 * Forwards each tunnel operation to the native API and turns its text-map replies into typed
 * results. A failed call becomes a value too: a result or sample with ok false, or a feed that
 * ends at once, so callers handle one kind of answer. Live samples take another path: NativeFeed
 * wraps the opened stream and parses each event before passing it on.
 */
#include "tunnel/NativeAppTunnelBackend.h"

#include "native/NativeApi.h"

namespace velkor {
namespace {

using TextMap = QMap<QString, QString>;

// A call that failed gets its message from the error; a reply that arrived is left to the parser,
// which alone decides what it says.
AppTunnelResult resultOf(const Result<TextMap>& reply)
{
    if (!reply)
        return {.ok = false, .message = appTunnelBackendUnavailable(reply.error().message)};
    return parseAppTunnelResult(*reply);
}

class EndedFeed final : public AppTunnelStatsFeed
{
public:
    // onEnd runs inside listen, before it returns, so callers need their own state ready first.
    // The flag is set before that call, so listening again, even from within onEnd, does nothing.
    void listen(Handlers handlers) override
    {
        if (m_listened)
            return;
        m_listened = true;
        if (handlers.onEnd)
            handlers.onEnd();
    }

private:
    bool m_listened = false;
};

class NativeFeed final : public AppTunnelStatsFeed
{
public:
    explicit NativeFeed(NativeStreamPtr<TextMap> stream) : m_stream(std::move(stream)) {}

    void listen(Handlers handlers) override
    {
        // The lambdas hold copies of the handlers because the parameter is gone once listen
        // returns, while events may still come.
        m_stream->listen(
            [onSample = handlers.onSample](const TextMap& event) {
                if (onSample)
                    onSample(parseAppTunnelStats(event));
            },
            [onError = handlers.onError](const Error&) {
                if (onError)
                    onError();
            },
            handlers.onEnd);
    }

private:
    NativeStreamPtr<TextMap> m_stream;
};

} // namespace

std::unique_ptr<AppTunnelStatsFeed> endedStatsFeed()
{
    return std::make_unique<EndedFeed>();
}

QCoro::Task<AppTunnelResult> NativeAppTunnelBackend::validate(QString configText)
{
    auto call = m_api.tunnelValidate(configText);
    co_return resultOf(co_await std::move(call));
}

QCoro::Task<AppTunnelResult> NativeAppTunnelBackend::connect(QString tunnelId, QString tunnelName,
                                                             QString configText)
{
    auto call = m_api.tunnelConnect(tunnelId, tunnelName, configText);
    co_return resultOf(co_await std::move(call));
}

QCoro::Task<AppTunnelResult> NativeAppTunnelBackend::disconnect(QString tunnelId)
{
    auto call = m_api.tunnelDisconnect(tunnelId);
    co_return resultOf(co_await std::move(call));
}

QCoro::Task<AppTunnelStats> NativeAppTunnelBackend::fetchStats(QString tunnelId)
{
    auto call = m_api.tunnelStats(tunnelId);
    const Result<TextMap> reply = co_await std::move(call);
    // The zeros only complete the value; ok set to false tells them from a real reading of no
    // traffic.
    if (!reply)
        co_return AppTunnelStats{.ok = false,
                                 .message = appTunnelBackendUnavailable(reply.error().message),
                                 .rxBytes = 0,
                                 .txBytes = 0,
                                 .lastHandshakeAgeSecs = std::nullopt};
    co_return parseAppTunnelStats(*reply);
}

QCoro::Task<std::unique_ptr<AppTunnelStatsFeed>> NativeAppTunnelBackend::openStatsStream(QString tunnelId)
{
    auto call = m_api.tunnelStatsStream(tunnelId);
    Result<NativeStreamPtr<TextMap>> stream = co_await std::move(call);
    // The error is dropped here; the caller just sees a feed that ends without a sample.
    if (!stream)
        co_return endedStatsFeed();
    co_return std::make_unique<NativeFeed>(std::move(stream).value());
}

QCoro::Task<void> NativeAppTunnelBackend::setRouting(QString defaultMode, bool killSwitch, QString host,
                                                     QString hostMode)
{
    // A library without the tunnel has no dials to hold: nothing to do when the call fails.
    auto call = m_api.tunnelRouting(defaultMode, killSwitch, host, hostMode);
    // Still awaited although the answer is ignored, so a caller that awaits this goes on only
    // after the call has finished.
    [[maybe_unused]] const Result<void> told = co_await std::move(call);
}

} // namespace velkor
