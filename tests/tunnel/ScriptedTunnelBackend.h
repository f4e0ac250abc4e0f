#pragma once

#include <deque>
#include <memory>
#include <optional>

#include <QObject>
#include <QStringList>
#include <qcorosignal.h>

#include "tunnel/AppTunnelBackend.h"

namespace velkor::test {

// One call that waits until the test answers it.
class PendingTunnelCall final : public QObject
{
    Q_OBJECT
public:
    QString what;
    std::optional<AppTunnelResult> result;
    std::optional<AppTunnelStats> stats;
    void answer(AppTunnelResult r)
    {
        result = std::move(r);
        Q_EMIT answered();
    }
    void answer(AppTunnelStats s)
    {
        stats = std::move(s);
        Q_EMIT answered();
    }
Q_SIGNALS:
    void answered();
};

// The tunnel calls as the service makes them, answered by the test: at once (the auto answers) or
// later (each call waits until the test answers it), so that replies can be made to overlap.
class ScriptedTunnelBackend final : public QObject, public AppTunnelBackend
{
    Q_OBJECT

public:
    // What the test drives of one opened stats stream; dead once the service dropped the stream.
    struct Feed
    {
        AppTunnelStatsFeed::Handlers handlers;
        bool listened = false;
        bool alive = true;
        void sample(const AppTunnelStats& stats) const
        {
            if (alive && listened && handlers.onSample)
                handlers.onSample(stats);
        }
        void end() const
        {
            if (alive && listened && handlers.onEnd)
                handlers.onEnd();
        }
        void fail() const
        {
            if (alive && listened && handlers.onError)
                handlers.onError();
        }
    };

    using Pending = PendingTunnelCall;

    std::optional<AppTunnelResult> autoValidate = AppTunnelResult{true, {}};
    std::optional<AppTunnelResult> autoConnect = AppTunnelResult{true, {}};
    std::optional<AppTunnelResult> autoDisconnect = AppTunnelResult{true, {}};
    std::optional<AppTunnelStats> autoStats;
    // How a new stream behaves when it is listened to: nothing yet, or an end at once.
    bool streamsEndAtOnce = false;

    QStringList calls;
    // What the native side was told of the routing policy: "mode killSwitch host hostMode".
    QStringList routings;
    int statsAnswered = 0; // waited stats calls that have had their answer
    std::deque<Pending*> pending;
    std::vector<std::shared_ptr<Feed>> feeds;

    Pending* takePending()
    {
        if (pending.empty())
            return nullptr;
        Pending* p = pending.front();
        pending.pop_front();
        return p;
    }
    std::shared_ptr<Feed> lastFeed() const { return feeds.empty() ? nullptr : feeds.back(); }

    QCoro::Task<AppTunnelResult> validate(QString configText) override
    {
        calls.append(QStringLiteral("validate ") + configText);
        return result(autoValidate, QStringLiteral("validate"));
    }
    QCoro::Task<AppTunnelResult> connect(QString tunnelId, QString tunnelName, QString configText) override
    {
        calls.append(QStringLiteral("connect ") + tunnelId + QLatin1Char(' ') + tunnelName +
                     QLatin1Char(' ') + configText);
        return result(autoConnect, QStringLiteral("connect ") + tunnelId);
    }
    QCoro::Task<AppTunnelResult> disconnect(QString tunnelId) override
    {
        calls.append(QStringLiteral("disconnect ") + tunnelId);
        return result(autoDisconnect, QStringLiteral("disconnect ") + tunnelId);
    }
    QCoro::Task<AppTunnelStats> fetchStats(QString tunnelId) override
    {
        calls.append(QStringLiteral("stats ") + tunnelId);
        if (autoStats)
            co_return *autoStats;
        auto* p = park(QStringLiteral("stats ") + tunnelId);
        co_await qCoro(p, &Pending::answered);
        const AppTunnelStats s = *p->stats;
        p->deleteLater();
        ++statsAnswered; // the caller goes on right after this
        co_return s;
    }
    QCoro::Task<std::unique_ptr<AppTunnelStatsFeed>> openStatsStream(QString tunnelId) override
    {
        calls.append(QStringLiteral("stream ") + tunnelId);
        auto feed = std::make_shared<Feed>();
        feeds.push_back(feed);
        co_return std::unique_ptr<AppTunnelStatsFeed>(new Subscription(feed, streamsEndAtOnce));
    }

    QCoro::Task<void> setRouting(QString defaultMode, bool killSwitch, QString host,
                                 QString hostMode) override
    {
        routings.append(QStringList{defaultMode, QString::number(killSwitch ? 1 : 0), host, hostMode}.join(
            QLatin1Char(' ')));
        co_return;
    }

private:
    class Subscription final : public AppTunnelStatsFeed
    {
    public:
        Subscription(std::shared_ptr<Feed> feed, bool endAtOnce)
            : m_feed(std::move(feed)), m_endAtOnce(endAtOnce)
        {}
        ~Subscription() override { m_feed->alive = false; }
        void listen(Handlers handlers) override
        {
            m_feed->handlers = std::move(handlers);
            m_feed->listened = true;
            if (m_endAtOnce)
                m_feed->end();
        }

    private:
        std::shared_ptr<Feed> m_feed;
        bool m_endAtOnce;
    };

    Pending* park(const QString& what)
    {
        auto* p = new Pending;
        p->setParent(this);
        p->what = what;
        pending.push_back(p);
        return p;
    }
    QCoro::Task<AppTunnelResult> result(std::optional<AppTunnelResult> automatic, QString what)
    {
        if (automatic)
            co_return *automatic;
        auto* p = park(what);
        co_await qCoro(p, &Pending::answered);
        const AppTunnelResult r = *p->result;
        p->deleteLater();
        co_return r;
    }
};

} // namespace velkor::test
