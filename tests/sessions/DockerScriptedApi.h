/*
 * Lets a test decide when each Docker request finishes and whether it succeeds. A request captures
 * its answer, records its name, queues a waiting call and suspends; the test sets the result lists
 * beforehand and then releases the queue from the oldest entry on. Operations outside the Docker
 * set come from a table-generated base whose bodies fail at once. The environment at the end
 * passes such an api to workspace code and answers the remaining questions with fixed values, so a
 * test needs no real store, log or tunnel.
 */
#pragma once

#include <deque>
#include <optional>

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <qcorosignal.h>

#include "native/NativeApi.h"
#include "sessions/WorkspaceEnvironment.h"

// A native side for the Docker dashboard whose answers the test releases one by one.

namespace velkor::test {

// Every operation fails at once unless a subclass answers it.
class UnusedNativeApi : public NativeApi
{
public:
#define VK_API_PARAM(o, pair) wire::AppParam<VK_CONTRACT_TAG(op::o, pair)>
// Turns each entry of the included table into an override, so an operation added there gets a
// failing body here without an edit. The kind, reply and event columns are ignored.
#define VELKOR_OP(num, nm, kind, reply, event, ...)                                                          \
    NativeTask<contract::op::nm> nm(VK_FOR_EACH_COMMA(VK_API_PARAM, nm, __VA_ARGS__)) override               \
    {                                                                                                        \
        co_return Error{ErrorKind::Protocol, QStringLiteral("unused")};                                      \
    }
#include "contract/NativeOps.def"
#undef VELKOR_OP
#undef VK_API_PARAM
};

// One call waiting for the test to answer it.
class PendingCall final : public QObject
{
    Q_OBJECT
public:
    QString op;
    // Empty means that the call succeeds with the value captured when it was made; otherwise
    // wait() returns this error instead.
    std::optional<Error> failure;
    void answer() { Q_EMIT answered(); }
    void fail(QString message)
    {
        // Set before the signal, because wait() reads it once the signal has woken it.
        failure = Error{ErrorKind::Io, std::move(message)};
        Q_EMIT answered();
    }
Q_SIGNALS:
    void answered();
};

class ScriptedDockerApi final : public UnusedNativeApi
{
public:
    QList<wire::DockerContainer> containers;
    QList<wire::DockerImage> images;
    QList<wire::DockerVolume> volumes;
    QList<wire::DockerNetwork> networks;
    // Oldest call first. The pointers do not own: wait() disposes of a call after it has been
    // answered.
    std::deque<PendingCall*> pending;
    // Names in the order of the calls, kept after the answers, unlike pendingOps(), which shows
    // just what still waits.
    QStringList calls;

    QStringList pendingOps() const
    {
        QStringList ops;
        for (PendingCall* c : pending)
            ops.append(c->op);
        return ops;
    }
    // Answers the oldest waiting call.
    void answerNext(std::optional<QString> failure = std::nullopt)
    {
        if (pending.empty()) {
            ADD_FAILURE() << "no call is waiting";
            return;
        }
        PendingCall* call = pending.front();
        // Taken out before the answer, so that code resumed by it sees only the calls still
        // waiting and the queue holds no object about to be deleted.
        pending.pop_front();
        failure ? call->fail(*failure) : call->answer();
        // Runs the events posted by the answer, so a test can check the outcome right after this
        // returns.
        QCoreApplication::processEvents();
    }

    NativeTask<contract::op::dockerOpen> dockerOpen(QString, QString, qint64, QString, QString, bool) override
    {
        co_return co_await wait<Result<void>>(QStringLiteral("open"), Result<void>());
    }
    NativeTask<contract::op::dockerClose> dockerClose(QString) override
    {
        // Closing succeeds without waiting for the test, so it shows up in calls but not in
        // pendingOps().
        calls.append(QStringLiteral("close"));
        co_return Result<void>();
    }
    NativeTask<contract::op::dockerContainers> dockerContainers(QString) override
    {
        // What the host holds when the call is made, as a real listing would be.
        const Result<QList<wire::DockerContainer>> now = containers;
        co_return co_await wait<Result<QList<wire::DockerContainer>>>(QStringLiteral("containers"), now);
    }
    NativeTask<contract::op::dockerImages> dockerImages(QString) override
    {
        const Result<QList<wire::DockerImage>> now = images;
        co_return co_await wait<Result<QList<wire::DockerImage>>>(QStringLiteral("images"), now);
    }
    NativeTask<contract::op::dockerVolumes> dockerVolumes(QString) override
    {
        const Result<QList<wire::DockerVolume>> now = volumes;
        co_return co_await wait<Result<QList<wire::DockerVolume>>>(QStringLiteral("volumes"), now);
    }
    NativeTask<contract::op::dockerNetworks> dockerNetworks(QString) override
    {
        const Result<QList<wire::DockerNetwork>> now = networks;
        co_return co_await wait<Result<QList<wire::DockerNetwork>>>(QStringLiteral("networks"), now);
    }
    NativeTask<contract::op::dockerExec> dockerExec(QString, QString command) override
    {
        // The answer carries the command back: "ls" gives "ran: ls".
        co_return co_await wait<Result<QString>>(QStringLiteral("exec"),
                                                 Result<QString>(QStringLiteral("ran: ") + command));
    }

private:
    // Both arguments are taken by value because they must live in the coroutine while it is
    // suspended. R has to be constructible from an Error.
    template<typename R> QCoro::Task<R> wait(QString op, R value)
    {
        calls.append(op);
        auto* call = new PendingCall;
        call->op = op;
        pending.push_back(call);
        co_await qCoro(call, &PendingCall::answered);
        const std::optional<Error> failure = call->failure;
        // Deferred, since the object may still be emitting the signal that resumed this coroutine.
        call->deleteLater();
        if (failure)
            co_return R(*failure);
        co_return value;
    }
};

class DockerTestEnvironment final : public WorkspaceEnvironment
{
public:
    // The api is kept by reference and must outlive this object.
    explicit DockerTestEnvironment(NativeApi& api) : m_api(api) {}
    NativeApi& nativeApi() override { return m_api; }
    bool nativeAvailable() const override { return true; }
    bool isMounted() const override { return true; }
    QString nextId() override { return QStringLiteral("s%1").arg(++m_sequence); }
    void logInfo(LogKind, const QString&) override {}
    void logError(LogKind, const QString&) override {}
    QList<SshKey> sshKeys() const override { return {}; }
    QList<VaultHost> vaultHosts() const override { return {}; }
    QMap<QString, QString> knownHosts() const override { return {}; }
    QCoro::Task<void> saveKnownHosts(QMap<QString, QString>) override { co_return; }
    QCoro::Task<std::optional<QString>> openStoredSecret(QString stored) override { co_return stored; }
    QCoro::Task<std::optional<TunnelGateBlock>> appTunnelBlock(VaultHost) override
    {
        // Left unset, every host passes; once set, every host is blocked with this text and the
        // same fixed reason.
        if (!tunnelBlock)
            co_return std::nullopt;
        co_return TunnelGateBlock{*tunnelBlock, QStringLiteral("requireButNotConnected")};
    }
    void showWorkspace() override {}
    QWidget* dialogParent() override { return &window; }
    void spawn(QCoro::Task<void> task) override { (void)detached(std::move(task)); }

    std::optional<QString> tunnelBlock;
    // A real widget, so a QApplication must exist before the environment is built.
    QWidget window;

private:
    // Holds the spawned task in its own frame until it finishes, so the caller need not keep it.
    static QCoro::Task<void> detached(QCoro::Task<void> task) { co_await std::move(task); }
    NativeApi& m_api;
    int m_sequence = 0;
};

} // namespace velkor::test
