#pragma once

#include "sessions/terminal/TerminalSessionDriver.h"

namespace velkor {

// A Telnet session: a terminal over a plain connection, without credentials of its own.
class TelnetSessionDriver final : public TerminalSessionDriver
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TelnetSessionDriver)

public:
    TelnetSessionDriver(WorkspaceState& workspace, WorkspaceEnvironment& environment, QString sessionId,
                        VaultHost host);

    void start(bool secretLocked) override;
    void close() override;
    bool joinsSplitGroups() const override { return false; }

protected:
    QCoro::Task<std::optional<OpenResult>> openNative() override;
    void sendInput(const QByteArray& bytes) override;
    void sendSize(int columns, int rows) override;
    void closeNative() override;
};

} // namespace velkor
