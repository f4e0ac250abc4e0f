#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace velkor {

// Turns a stream of change notices into at most one repaint per frame. Each notice restarts a
// short settle timer, so a burst of output paints once after it ends; a ceiling fires anyway
// while notices keep coming, so a flood never starves the screen.
class RepaintThrottle final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RepaintThrottle)

public:
    static constexpr int SettleMs = 3;
    static constexpr int FrameMs = 16;

    RepaintThrottle(std::function<void()> repaint, QObject* parent = nullptr);

    void poke();
    bool pending() const { return m_settle.isActive(); }

private:
    void fire();

    std::function<void()> m_repaint;
    QTimer m_settle;
    QTimer m_ceiling;
    QElapsedTimer m_sinceFire;
};

} // namespace velkor
