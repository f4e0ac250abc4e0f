/*
 * Lets one command at a time through to the callback and brackets it with showRunning(true) and
 * showRunning(false).
 */
#include "sessions/docker/DockerCommandForm.h"

#include <QPointer>

#include "core/GuardedRun.h"

namespace velkor {

DockerCommandForm::DockerCommandForm(DockerRunCallback onRun, QWidget* parent)
    : QWidget(parent), m_onRun(std::move(onRun))
{}

void DockerCommandForm::run(const QString& command)
{
    if (m_running || !m_onRun)
        return;
    spawn(runTask(command));
}

QCoro::Task<void> DockerCommandForm::runTask(QString command)
{
    // The form can be deleted while the command runs, so no member is touched after the wait until
    // this pointer is checked.
    const QPointer<DockerCommandForm> self(this);
    m_running = true;
    showRunning(true);
    const DockerRunCallback onRun = m_onRun;
    co_await onRun(command);
    if (!self)
        co_return;
    m_running = false;
    showRunning(false);
}

} // namespace velkor
