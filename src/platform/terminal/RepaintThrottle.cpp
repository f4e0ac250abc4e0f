/*
 * Two one-shot timers end in fire(): each poke() restarts the settle timer, the ceiling runs on
 * from a burst's first poke, and whichever ends first stops both.
 */
#include "platform/terminal/RepaintThrottle.h"

#include <algorithm>

namespace velkor {

RepaintThrottle::RepaintThrottle(std::function<void()> repaint, QObject* parent)
    : QObject(parent), m_repaint(std::move(repaint))
{
    m_settle.setSingleShot(true);
    m_settle.setTimerType(Qt::PreciseTimer);
    m_ceiling.setSingleShot(true);
    m_ceiling.setTimerType(Qt::PreciseTimer);
    connect(&m_settle, &QTimer::timeout, this, &RepaintThrottle::fire);
    connect(&m_ceiling, &QTimer::timeout, this, &RepaintThrottle::fire);
}

void RepaintThrottle::poke()
{
    // Never sooner than a frame after the last repaint, however the notices are spaced.
    const int sinceFire = m_sinceFire.isValid() ? static_cast<int>(m_sinceFire.elapsed()) : FrameMs;
    // 10 ms after a repaint this gives max(3, 16 - 10) = 6 ms.
    const int wait = std::max(SettleMs, FrameMs - sinceFire);
    m_settle.start(wait);
    if (!m_ceiling.isActive())
        m_ceiling.start(std::max(wait, FrameMs));
}

void RepaintThrottle::fire()
{
    // Stopped before the callback, so a poke() made while repainting stays scheduled.
    m_settle.stop();
    m_ceiling.stop();
    m_sinceFire.start();
    m_repaint();
}

} // namespace velkor
