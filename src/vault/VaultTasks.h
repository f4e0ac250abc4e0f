#pragma once

#include <utility>

#include <qcorotask.h>

namespace velkor {

// Starts a task that nobody awaits from a widget's slot. The tasks started here report their own
// failures (they hold Results), so nothing escapes them.
// TODO(#7): route through spawn() once the guarded run is on main.
template<typename T>
void startTask(QCoro::Task<T>&& task)
{
    [[maybe_unused]] QCoro::Task<T> started = std::move(task);
}

} // namespace velkor
