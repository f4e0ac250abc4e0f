#pragma once

#include <optional>

#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include "sessions/SessionPane.h"
#include "sessions/docker/DockerViewState.h"

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velkor {

class DockerBuildPanel;
class DockerComposePanel;
class DockerSessionDriver;

// The dashboard of the Docker session shown: the connection error or progress, else the section
// list and the section's panel, the refresh banner, the output dialog and the action snack bars.
// It draws the state its session's driver holds, so showing another Docker session shows that
// session's own lists at once; the forms start afresh for each session.
class DockerDashboardPane final : public SessionPane
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DockerDashboardPane)

public:
    explicit DockerDashboardPane(QWidget* parent = nullptr);
    ~DockerDashboardPane() override;

    void showSession(const std::shared_ptr<WorkspaceSession>& session) override;

    // The session id whose dashboard is drawn; empty when none.
    QString shownSessionId() const;
    DockerSessionDriver* driver() const { return m_driver; }
    DockerBuildPanel* buildPanel() const { return m_build; }
    DockerComposePanel* composePanel() const { return m_compose; }

    // What the rail's rows and the banner do, for the buttons and for tests.
    void selectSection(DockerSection section);
    void runDiagnostics();

private:
    void attach(DockerSessionDriver* driver);
    void rebuild();
    void rebuildPanel(const DockerViewState& state);
    QWidget* makeMainPage();
    QWidget* makeErrorPage();
    QCoro::Task<void> runDockerCommand(QString command);
    QCoro::Task<void> dockerContainerAction(QString containerId, QString action);

    QPointer<DockerSessionDriver> m_driver;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_progressPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QWidget* m_mainPage = nullptr;
    QLabel* m_errorText = nullptr;
    QListWidget* m_sections = nullptr;
    QFrame* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_listHolder = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_listPanel = nullptr;
    DockerBuildPanel* m_build = nullptr;
    DockerComposePanel* m_compose = nullptr;
    // What the listing panel shows, so an unchanged refresh leaves it (and its scroll) alone.
    std::optional<DockerViewState> m_drawn;
};

} // namespace velkor
