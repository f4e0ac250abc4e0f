#pragma once

#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <qcorotask.h>

namespace velkor::test {

// Runs a task to completion on the test's event loop. Tests may spin the loop; the app never does.
// Results need not be default-constructible (QCoro::waitFor would want that).
template<typename T> T await(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<void> {
        out.emplace(co_await std::move(t));
    }(std::move(task), result));
    return std::move(*result);
}

inline void await(QCoro::Task<void>&& task)
{
    QCoro::waitFor(std::move(task));
}

// Spins the event loop until pred() holds or the timeout passes; returns pred().
template<typename Pred> bool waitUntil(Pred pred, int timeoutMs = 5000)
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
