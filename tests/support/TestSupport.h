#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <qcorotask.h>

namespace velkor::test {

// Runs a task to completion on the test's event loop. Tests may spin the loop; the app never does.
template<typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

inline void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Spins the event loop until pred() holds or the timeout passes; returns pred().
template<typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace velkor::test
