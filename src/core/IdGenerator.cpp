/*
 * Joins the clock's microseconds and a running counter into an id.
 */
#include "core/IdGenerator.h"

#include "core/Clock.h"

namespace velkor {

QString IdGenerator::nextId()
{
    return QString::number(m_clock.nowUs()) + QLatin1Char('-') + QString::number(m_sequence++);
}

} // namespace velkor
