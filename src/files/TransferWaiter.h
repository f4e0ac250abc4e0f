#pragma once

#include <optional>

#include <QObject>
#include <QString>

namespace velkor {

// Turns the end of a native transfer stream (its last event, its end or its failure) into one
// signal a coroutine can wait for; the first outcome counts.
class TransferWaiter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferWaiter)

public:
    explicit TransferWaiter(QObject* parent = nullptr) : QObject(parent) {}

    // None: it went through; else the text of why not.
    void finish(std::optional<QString> failure)
    {
        if (m_done)
            return;
        m_done = true;
        m_failure = std::move(failure);
        Q_EMIT finished();
    }
    bool isDone() const { return m_done; }
    const std::optional<QString>& failure() const { return m_failure; }

Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
    std::optional<QString> m_failure;
};

} // namespace velkor
