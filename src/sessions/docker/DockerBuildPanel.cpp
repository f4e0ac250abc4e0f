/*
 * Lays out the build form and turns a click into a docker build command line. The click handler
 * reads both fields, dockerBuildCommand() trims and quotes them, and the base class's run() starts
 * the result, calling showRunning() before and after it.
 */
#include "sessions/docker/DockerBuildPanel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "sessions/docker/DockerCommands.h"
#include "sessions/docker/DockerPanels.h"
#include "widgets/AppIcons.h"

namespace velkor {

DockerBuildPanel::DockerBuildPanel(DockerRunCallback onRun, QWidget* parent)
    : DockerCommandForm(std::move(onRun), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dockerHeading(QStringLiteral("Docker Build")));

    auto* form = new QFormLayout;
    m_contextPath = new QLineEdit(QStringLiteral("."));
    m_contextPath->setObjectName(QStringLiteral("dockerBuildContext"));
    m_contextPath->setPlaceholderText(QStringLiteral("/path/to/project or ."));
    form->addRow(QStringLiteral("Build Context Path"), m_contextPath);
    m_tag = new QLineEdit;
    m_tag->setObjectName(QStringLiteral("dockerBuildTag"));
    m_tag->setPlaceholderText(QStringLiteral("my-image:latest"));
    form->addRow(QStringLiteral("Image Tag (optional)"), m_tag);
    layout->addLayout(form);

    auto* row = new QHBoxLayout;
    m_build = new QPushButton(AppIcons::icon(AppIcons::runIcon, palette().color(QPalette::ButtonText)),
                              QStringLiteral("Build Image"));
    m_build->setObjectName(QStringLiteral("dockerBuildButton"));
    m_ring = new QProgressBar;
    // An equal minimum and maximum make Qt draw a busy indicator, as no percentage is known here.
    m_ring->setRange(0, 0);
    m_ring->setTextVisible(false);
    m_ring->setFixedSize(48, 8);
    m_ring->hide();
    row->addWidget(m_build);
    row->addWidget(m_ring);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);

    // The fields are read at the click, so the latest edits count. A blank tag leaves "-t" out of
    // the command.
    connect(m_build, &QPushButton::clicked, this,
            [this] { run(dockerBuildCommand(m_contextPath->text(), m_tag->text())); });
}

// Called by runTask() of the base class, so the button is enabled exactly when the ring is hidden.
void DockerBuildPanel::showRunning(bool running)
{
    m_build->setEnabled(!running);
    m_ring->setVisible(running);
}

} // namespace velkor
