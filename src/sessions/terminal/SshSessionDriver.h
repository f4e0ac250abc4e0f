#pragma once

#include <optional>

#include "native/WireCodec.h"
#include "sessions/HostKeyTrust.h"
#include "sessions/terminal/TerminalSessionDriver.h"

namespace velkor {

class HostStatsAttempt;

// An SSH shell: the host's key or password as its credentials, the host-key trust prompt and the
// reconnect after it, and the host statistics beside the shell.
class SshSessionDriver final : public TerminalSessionDriver
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SshSessionDriver)

public:
    static constexpr int hostStatsAttempts = 5;
    static constexpr int hostStatsFirstSampleMs = 300;
    static constexpr int hostStatsRetryGapMs = 80;

    SshSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                     VaultHost host);
    ~SshSessionDriver() override;

    void start(bool secretLocked) override;
    void close() override;
    void cancelStreams() override;
    bool joinsSplitGroups() const override { return true; }
    bool takesSnippets() const override { return true; }
    bool cardTakesTerminalColors() const override { return true; }
    bool promptInFlight() const override { return m_hostKeyQuestion.inFlight(); }
    bool hasStatsStream() const { return m_stats != nullptr; }

    // Asks whether to trust the key of a known-host marker; on yes stores it under the session's
    // own host key id.
    QCoro::Task<bool> promptTrustHostKey(QString text);
    QCoro::Task<void> retryAfterHostKeyPrompt(QString text);

protected:
    QCoro::Task<std::optional<OpenResult>> openNative() override;
    void sendInput(const QByteArray& bytes) override;
    void sendSize(int columns, int rows) override;
    void closeNative() override;
    void onOutput(const QByteArray& chunk) override;
    void onStreamError(const Error& error) override;
    void onStreamDone() override;
    void onOpened() override;

private:
    void cancelStats();
    void dropHostStats();
    QCoro::Task<void> runHostStatsAttempts(quint64 generation);
    void onHostStatsSample(HostStatsAttempt* attempt, const wire::HostStatsEvent& event);
    bool statsStillWanted(quint64 generation, quint64 epoch) const;

    const QString m_hostKeyId;
    NativeStreamPtr<wire::HostStatsEvent> m_stats;
    quint64 m_statsEpoch = 0; // moves on whenever the statistics are cancelled
    // The statistics attempts wait for the shell's first output of this connect.
    std::optional<quint64> m_statsPending;
    HostKeyQuestion m_hostKeyQuestion;
};

} // namespace velkor
