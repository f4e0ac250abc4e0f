#pragma once

#include <QElapsedTimer>
#include <QObject>

class QWidget;

namespace velkor {

class RootApp;

// For the start-up benchmark: with VELKOR_STARTUP_PROBE set, prints when the window first painted
// and when the hosts were on screen (milliseconds since the probe was made, first thing in main),
// with the peak memory, and then quits. Does nothing otherwise.
class StartupProbe final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartupProbe)

public:
    StartupProbe();
    void watch(RootApp& root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(const char* what, const QString& detail = {});
    void quitWhenDone();

    bool m_enabled = false;
    bool m_painted = false;
    bool m_hostsReported = false;
    QWidget* m_window = nullptr;
    QElapsedTimer m_sinceStart;
};

} // namespace velkor
