/*
 * Lays out the compose form, with one button for each entry of a small verb table. A click
 * combines the file field's text with that button's verb through dockerComposeCommand() and hands
 * the line to the base class's run(). The base class then calls showRunning(), which locks the
 * whole row of buttons, since only one command may run at a time.
 */
#include "sessions/docker/DockerComposePanel.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "sessions/docker/DockerCommands.h"
#include "sessions/docker/DockerPanels.h"
#include "widgets/AppIcons.h"
#include "widgets/FlowLayout.h"
#include "widgets/theme/AppTheme.h"

namespace velkor {

DockerComposePanel::DockerComposePanel(DockerRunCallback onRun, QWidget* parent)
    : DockerCommandForm(std::move(onRun), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dockerHeading(QStringLiteral("Docker Compose")));

    auto* form = new QFormLayout;
    m_file = new QLineEdit(QStringLiteral("docker-compose.yml"));
    m_file->setObjectName(QStringLiteral("dockerComposeFile"));
    m_file->setPlaceholderText(QStringLiteral("path/to/docker-compose.yml"));
    form->addRow(QStringLiteral("Compose File Path"), m_file);
    layout->addLayout(form);

    const QColor text = palette().color(QPalette::ButtonText);
    const QColor red = AppTheme::of(this).colors.error;
    struct Verb
    {
        QString label;
        QString verb;
        AppIcon icon;
    };
    // The label is what the user sees, the verb is what goes into the command line: "Up (-d)" runs
    // "up -d".
    const QList<Verb> verbs{{QStringLiteral("Up (-d)"), QStringLiteral("up -d"), AppIcons::runIcon},
                            {QStringLiteral("Down"), QStringLiteral("down"), AppIcons::stopIcon},
                            {QStringLiteral("Logs"), QStringLiteral("logs"), AppIcons::logsIcon},
                            {QStringLiteral("Status (ps)"), QStringLiteral("ps"), AppIcons::propertiesIcon}};
    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(8, 8, buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const Verb& v : verbs) {
        // Down alone gets the theme's error colour, on both its icon and its text.
        const bool down = v.verb == QLatin1String("down");
        auto* button = new QPushButton(AppIcons::icon(v.icon, down ? red : text), v.label);
        if (down)
            button->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
        // A copy for the lambda to capture, because the table is local to the constructor and gone
        // by the time of a click. The file name, by contrast, is read at the click.
        const QString verb = v.verb;
        connect(button, &QPushButton::clicked, this,
                [this, verb] { run(dockerComposeCommand(m_file->text(), verb)); });
        flow->addWidget(button);
        m_buttons.append(button);
    }
    layout->addWidget(buttons);
    m_progress = new QProgressBar;
    // The range 0 to 0 gives a busy bar with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->hide();
    layout->addWidget(m_progress);
    layout->addStretch(1);
}

void DockerComposePanel::showRunning(bool running)
{
    // A click on any other verb would be dropped by run() during a command, so all of them are
    // disabled together.
    for (QPushButton* button : m_buttons)
        button->setEnabled(!running);
    m_progress->setVisible(running);
}

} // namespace velkor
