#pragma once

#include "sessions/docker/DockerCommandForm.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velkor {

// The build form: a context path and an optional tag, and "Build Image".
class DockerBuildPanel final : public DockerCommandForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DockerBuildPanel)

public:
    explicit DockerBuildPanel(DockerRunCallback onRun, QWidget* parent = nullptr);

    QLineEdit* contextPathField() const { return m_contextPath; }
    QLineEdit* tagField() const { return m_tag; }
    QPushButton* buildButton() const { return m_build; }

protected:
    void showRunning(bool running) override;

private:
    QLineEdit* m_contextPath = nullptr;
    QLineEdit* m_tag = nullptr;
    QPushButton* m_build = nullptr;
    QProgressBar* m_ring = nullptr;
};

} // namespace velkor
