#pragma once

#include <QList>

#include "sessions/docker/DockerCommandForm.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velkor {

// The compose form: a compose file and the four verbs.
class DockerComposePanel final : public DockerCommandForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DockerComposePanel)

public:
    explicit DockerComposePanel(DockerRunCallback onRun, QWidget* parent = nullptr);

    QLineEdit* fileField() const { return m_file; }
    // "Up (-d)", "Down", "Logs", "Status (ps)".
    const QList<QPushButton*>& buttons() const { return m_buttons; }

protected:
    void showRunning(bool running) override;

private:
    QLineEdit* m_file = nullptr;
    QList<QPushButton*> m_buttons;
    QProgressBar* m_progress = nullptr;
};

} // namespace velkor
