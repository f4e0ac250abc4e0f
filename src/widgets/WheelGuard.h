#pragma once

#include <QObject>

class QApplication;

namespace velkor {

// Keeps the mouse wheel from changing values it merely passes over: a drop-down, spin box or slider
// inside a scrolling area takes the wheel only while it has keyboard focus; otherwise the wheel
// scrolls the area around it. One per application, watching every widget's events.
class WheelGuard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WheelGuard)

public:
    // Installs the guard on the application once; later calls do nothing.
    static void install(QApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* parent);
};

} // namespace velkor
