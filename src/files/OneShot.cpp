/*
 * Joins a flag and a signal into a completion that coroutines can await.
 */
#include "files/OneShot.h"

#include <qcorosignal.h>

namespace velkor {

void OneShot::fire()
{
    if (m_fired)
        return;
    // Set before the signal, so that a receiver which fires or waits again sees it done.
    m_fired = true;
    Q_EMIT fired();
}

QCoro::Task<void> OneShot::wait()
{
    if (m_fired)
        co_return;
    co_await qCoro(this, &OneShot::fired);
}

} // namespace velkor
