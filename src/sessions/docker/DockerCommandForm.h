#pragma once

#include <functional>

#include <QString>
#include <QWidget>
#include <qcorotask.h>

namespace velkor {

// Runs a shell command on the session and shows its output; what the build and compose forms call.
using DockerRunCallback = std::function<QCoro::Task<void>(QString command)>;

// The part the build and compose forms share: one command at a time, the buttons disabled while
// it runs.
class DockerCommandForm : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DockerCommandForm)

public:
    bool running() const { return m_running; }

protected:
    DockerCommandForm(DockerRunCallback onRun, QWidget* parent);
    // Runs the command unless one runs already.
    void run(const QString& command);
    virtual void showRunning(bool running) = 0;

private:
    QCoro::Task<void> runTask(QString command);

    DockerRunCallback m_onRun;
    bool m_running = false;
};

} // namespace velkor
