#pragma once

#include <QObject>
#include <QTimer>

namespace velkor {

// The one-shot completion of one host-statistics attempt: the first sample succeeds it, an error, the
// end of the stream or its deadline fails it; later calls change nothing. The deadline is its own
// timer rather than a timed wait on the signal, so a sample that comes together with the deadline
// cannot reach a wait that has already ended.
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
    // Fails the attempt unless it has settled within ms.
    void failAfter(int ms)
    {
        QTimer::singleShot(ms, this, [this] { fail(); });
    }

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
