#pragma once

#include <QString>

namespace velkor {

class Clock;

// The ids of log entries, vault items and sessions: "<microseconds since the epoch>-<n>", n counting
// up from 0 for the whole run, so two ids made in the same microsecond still differ.
class IdGenerator
{
public:
    explicit IdGenerator(const Clock& clock) : m_clock(clock) {}

    QString nextId();

private:
    const Clock& m_clock;
    quint64 m_sequence = 0;
};

} // namespace velkor
