#pragma once

#include <QObject>
#include <qcorotask.h>

namespace velkor {

// A completion that fires once; later firings are ignored and a wait after the firing returns at
// once. Held by shared pointer by whoever waits, so it outlives the wait.
class OneShot final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OneShot)

public:
    OneShot() = default;
    void fire();
    bool hasFired() const { return m_fired; }
    QCoro::Task<void> wait();

Q_SIGNALS:
    void fired();

private:
    bool m_fired = false;
};

} // namespace velkor
