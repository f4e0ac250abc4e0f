#pragma once

#include <QObject>

namespace velkor {

// The one-shot completion of one host-statistics attempt: the first sample succeeds it, an error or
// the end of the stream fails it; later calls change nothing.
class HostStatsAttempt final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostStatsAttempt)

public:
    HostStatsAttempt() = default;

    bool isSettled() const { return m_settled; }
    bool succeeded() const { return m_settled && m_ok; }
    void succeed() { settle(true); }
    void fail() { settle(false); }

Q_SIGNALS:
    void settled();

private:
    void settle(bool ok)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_ok = ok;
        Q_EMIT settled();
    }

    bool m_settled = false;
    bool m_ok = false;
};

} // namespace velkor
