/*
 * Draws one Docker session at a time from the state its driver holds and sends the user's requests
 * back to that driver. showSession() finds the driver and attach() connects it; from then on each
 * changed signal runs rebuild(), which picks the page and lets rebuildPanel() redraw a list only
 * when its data differs from m_drawn. Buttons do not edit the lists: they call the driver, and the
 * lists follow when it signals. Commands are coroutines that hold the pane and the driver in
 * QPointers, since either can go away during a wait.
 */
#include "sessions/docker/DockerDashboardPane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "sessions/WorkspaceSession.h"
#include "sessions/docker/DockerBuildPanel.h"
#include "sessions/docker/DockerCommands.h"
#include "sessions/docker/DockerComposePanel.h"
#include "sessions/docker/DockerOutputDialog.h"
#include "sessions/docker/DockerPanels.h"
#include "sessions/docker/DockerSessionDriver.h"
#include "widgets/AppCard.h"
#include "widgets/AppIcons.h"
#include "widgets/PlainLabel.h"
#include "widgets/PlainText.h"
#include "widgets/SnackBar.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

namespace {

constexpr int kBannerLines = 6;

QLabel* plain(const QString& text = {})
{
    return plainTextLabel(text);
}

// At most six lines, the rest cut with an ellipsis.
QString bannerText(const QString& error)
{
    QStringList lines = visibleMultilineText(error).split(QLatin1Char('\n'));
    if (lines.size() <= kBannerLines)
        return lines.join(QLatin1Char('\n'));
    lines = lines.mid(0, kBannerLines);
    lines.last() += QStringLiteral("\u2026");
    return lines.join(QLatin1Char('\n'));
}

// The part of the state the listing panel of a section draws.
bool samePanel(const DockerViewState& a, const DockerViewState& b)
{
    if (a.section != b.section)
        return false;
    switch (a.section) {
    case DockerSection::Dashboard:
        // The dashboard panel is made from these three lists, so a change in the networks alone
        // does not redraw it.
        return a.containers == b.containers && a.images == b.images && a.volumes == b.volumes;
    case DockerSection::Containers:
        return a.containers == b.containers;
    case DockerSection::Images:
        return a.images == b.images;
    case DockerSection::Volumes:
        return a.volumes == b.volumes;
    case DockerSection::Networks:
        return a.networks == b.networks;
    case DockerSection::Compose:
    case DockerSection::Build:
        // The forms draw nothing from the state, so there is nothing to compare.
        return true;
    }
    return false;
}

} // namespace

DockerDashboardPane::DockerDashboardPane(QWidget* parent) : SessionPane(parent)
{
    setObjectName(QStringLiteral("dockerDashboard"));
    m_pages = new QStackedWidget;
    m_emptyPage = new QWidget;
    m_progressPage = new QWidget;
    auto* progressLayout = new QVBoxLayout(m_progressPage);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("dockerConnecting"));
    // No progress figure is known while connecting, so the range 0 to 0 shows a busy bar.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progressLayout->addStretch(1);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    progressLayout->addStretch(1);
    m_errorPage = makeErrorPage();
    m_mainPage = makeMainPage();
    // The first page added becomes the current one, so the pane starts out empty until
    // showSession() attaches a driver.
    m_pages->addWidget(m_emptyPage);
    m_pages->addWidget(m_progressPage);
    m_pages->addWidget(m_errorPage);
    m_pages->addWidget(m_mainPage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(new AppCard(m_pages));
}

DockerDashboardPane::~DockerDashboardPane() = default;

QWidget* DockerDashboardPane::makeErrorPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(AppIcons::icon(AppIcons::errorIcon, AppTheme::of(this).colors.error).pixmap(56, 56));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title = dockerHeading(QStringLiteral("Connection Error"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    m_errorText = plain();
    m_errorText->setObjectName(QStringLiteral("dockerConnectError"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setMaximumWidth(560);
    // Centred by stretches, not by the layout's alignment: an aligned label gets its size hint's
    // width with a height for another width, and the wrapped text is cut at its edges.
    auto* errorRow = new QHBoxLayout;
    // The label takes nearly all the width up to its maximum of 560, and the stretches share the
    // rest: in a row 1000 wide, about 220 stays free on each side.
    errorRow->addStretch(1);
    errorRow->addWidget(m_errorText, 100);
    errorRow->addStretch(1);
    layout->addLayout(errorRow);
    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("dockerConnectRetry"));
    setButtonKind(retry, ButtonKind::Filled);
    retry->setDefault(true);
    // The driver is looked up at the click, so the button serves whichever session is shown then
    // and does nothing when there is none.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_driver)
            spawn(m_driver->retryConnect());
    });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget* DockerDashboardPane::makeMainPage()
{
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);

    auto* rail = new QWidget;
    rail->setFixedWidth(200);
    auto* railLayout = new QVBoxLayout(rail);
    railLayout->setContentsMargins(4, 4, 4, 4);
    auto* header = new QHBoxLayout;
    auto* headerIcon = new QLabel;
    headerIcon->setPixmap(
        AppIcons::icon(AppIcons::sessionIcon, palette().color(QPalette::WindowText)).pixmap(22, 22));
    QLabel* headerText = plain(QStringLiteral("Docker"));
    QFont bold = headerText->font();
    bold.setWeight(QFont::Bold);
    headerText->setFont(bold);
    header->addWidget(headerIcon);
    header->addWidget(headerText);
    header->addStretch(1);
    railLayout->addLayout(header);

    m_sections = new QListWidget;
    m_sections->setObjectName(QStringLiteral("dockerSections"));
    m_sections->setFrameShape(QFrame::NoFrame);
    m_sections->setSpacing(1);
    const QColor iconColor = palette().color(QPalette::WindowText);
    // Rows are added in the order of allDockerSections, and both the handler below and rebuild()
    // convert between row and section by that index. Sorting or inserting rows here would break
    // both.
    for (const DockerSection section : allDockerSections)
        new QListWidgetItem(AppIcons::icon(dockerSectionIcon(section), iconColor),
                            dockerSectionLabel(section), m_sections);
    connect(m_sections, &QListWidget::currentRowChanged, this, [this](int row) {
        // Qt reports row -1 when no row is current, which must not be used as an index.
        if (row >= 0 && row < int(allDockerSections.size()))
            selectSection(allDockerSections[size_t(row)]);
    });
    railLayout->addWidget(m_sections, 1);
    auto* refresh = new QPushButton(AppIcons::icon(AppIcons::syncIcon, iconColor), QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("dockerRefresh"));
    refresh->setFlat(true);
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (m_driver)
            m_driver->refreshDocker();
    });
    auto* diagnostics =
        new QPushButton(AppIcons::icon(AppIcons::maintenanceIcon, iconColor), QStringLiteral("Diagnostics"));
    diagnostics->setObjectName(QStringLiteral("dockerDiagnostics"));
    diagnostics->setFlat(true);
    connect(diagnostics, &QPushButton::clicked, this, &DockerDashboardPane::runDiagnostics);
    railLayout->addWidget(refresh);
    railLayout->addWidget(diagnostics);
    row->addWidget(rail);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));
    row->addWidget(divider);

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(8, 4, 4, 4);
    m_banner = new QFrame;
    m_banner->setObjectName(QStringLiteral("dockerRefreshBanner"));
    const AppTheme theme = AppTheme::of(this);
    // The selectors name the banner by its object name because a style sheet also reaches child
    // widgets: without them the background would be painted behind the labels and the Retry button
    // too.
    m_banner->setStyleSheet(
        QStringLiteral("#dockerRefreshBanner { background: %1; border-radius: 8px; }"
                       " #dockerRefreshBanner QLabel { color: %2; }")
            .arg(theme.colors.errorContainer.name(), theme.colors.onErrorContainer.name()));
    auto* bannerLayout = new QHBoxLayout(m_banner);
    auto* bannerIcon = new QLabel;
    bannerIcon->setPixmap(AppIcons::icon(AppIcons::errorIcon, theme.colors.onErrorContainer).pixmap(20, 20));
    bannerLayout->addWidget(bannerIcon, 0, Qt::AlignTop);
    m_bannerText = plain();
    m_bannerText->setObjectName(QStringLiteral("dockerRefreshError"));
    m_bannerText->setWordWrap(true);
    bannerLayout->addWidget(m_bannerText, 1);
    auto* bannerRetry = new QPushButton(QStringLiteral("Retry"));
    bannerRetry->setObjectName(QStringLiteral("dockerRefreshRetry"));
    bannerRetry->setFlat(true);
    connect(bannerRetry, &QPushButton::clicked, this, [this] {
        if (m_driver)
            m_driver->refreshDocker();
    });
    bannerLayout->addWidget(bannerRetry, 0, Qt::AlignTop);
    // Stays hidden until rebuild() finds a refreshError in the state.
    m_banner->hide();
    columnLayout->addWidget(m_banner);

    m_content = new QStackedWidget;
    // A permanent page of the stack whose single child, m_listPanel, is replaced as the lists
    // change. The two forms are further pages of the same stack, added by attach() for each
    // session.
    m_listHolder = new QWidget;
    m_listLayout = new QVBoxLayout(m_listHolder);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_listHolder);
    columnLayout->addWidget(m_content, 1);
    row->addWidget(column, 1);
    return page;
}

QString DockerDashboardPane::shownSessionId() const
{
    return m_driver ? m_driver->sessionId() : QString();
}

void DockerDashboardPane::showSession(const std::shared_ptr<WorkspaceSession>& session)
{
    // The cast gives null for a session of another kind, which then shows the empty page just as
    // no session does.
    auto* driver = session ? qobject_cast<DockerSessionDriver*>(&session->driver()) : nullptr;
    // Showing the same session again must not reach attach(), which would throw away what was
    // typed in the forms. Two null drivers are not enough to return: m_driver clears itself when
    // its driver dies, so the page is checked as well, in case an old one is still up.
    if (driver == m_driver && (driver || m_pages->currentWidget() == m_emptyPage))
        return;
    attach(driver);
}

void DockerDashboardPane::attach(DockerSessionDriver* driver)
{
    // Drops every connection from the old driver to this pane; otherwise its later changes would
    // still trigger rebuild(), and its destruction would detach the new driver.
    if (m_driver)
        disconnect(m_driver, nullptr, this, nullptr);
    m_driver = driver;
    // Without this, a new session whose lists equal the old one's would count as already drawn,
    // and the old scroll position would carry over.
    m_drawn.reset();
    // The forms belong to the session they were opened for.
    delete m_build;
    // Deleting a form also takes it out of the stack. A command it started may still be waiting,
    // which runTask() copes with through its own QPointer.
    delete m_compose;
    m_build = nullptr;
    m_compose = nullptr;
    if (driver) {
        connect(driver, &DockerSessionDriver::changed, this, &DockerDashboardPane::rebuild);
        // The QPointer is already null when destroyed is emitted, so this call skips the
        // disconnect, removes the forms and shows the empty page.
        connect(driver, &QObject::destroyed, this, [this] { attach(nullptr); });
        // Both forms share this callback. It returns the task itself, so a form stays in its
        // running state until runDockerCommand() has finished.
        const auto run = [this](QString command) { return runDockerCommand(std::move(command)); };
        m_build = new DockerBuildPanel(run);
        m_compose = new DockerComposePanel(run);
        m_content->addWidget(m_compose);
        m_content->addWidget(m_build);
    }
    rebuild();
}

void DockerDashboardPane::rebuild()
{
    // The order of the tests decides the page: no driver, then a connection error, then
    // connecting, then the lists.
    if (!m_driver) {
        m_pages->setCurrentWidget(m_emptyPage);
        return;
    }
    const DockerViewState& state = m_driver->state();
    if (state.connectError) {
        m_errorText->setText(visibleMultilineText(*state.connectError));
        m_pages->setCurrentWidget(m_errorPage);
        return;
    }
    // The progress page appears only while there are no containers to show. Connecting again with
    // containers already listed leaves the main page up.
    if (state.connecting && state.containers.isEmpty()) {
        m_pages->setCurrentWidget(m_progressPage);
        return;
    }
    m_pages->setCurrentWidget(m_mainPage);
    const int row = int(std::find(allDockerSections.begin(), allDockerSections.end(), state.section) -
                        allDockerSections.begin());
    if (m_sections->currentRow() != row) {
        // Without the blocker, setting the row would call selectSection() with the section the
        // driver already has, and so request another refresh from inside a redraw.
        const QSignalBlocker block(m_sections);
        m_sections->setCurrentRow(row);
    }
    m_banner->setVisible(state.refreshError.has_value());
    if (state.refreshError)
        m_bannerText->setText(bannerText(*state.refreshError));
    rebuildPanel(state);
}

void DockerDashboardPane::rebuildPanel(const DockerViewState& state)
{
    // The forms return early and leave m_listPanel and m_drawn alone. Going from Images to Build
    // and back thus finds the same panel, scroll position included, if the images have not
    // changed.
    if (state.section == DockerSection::Compose) {
        m_content->setCurrentWidget(m_compose);
        return;
    }
    if (state.section == DockerSection::Build) {
        m_content->setCurrentWidget(m_build);
        return;
    }
    m_content->setCurrentWidget(m_listHolder);
    if (m_drawn && m_listPanel && samePanel(*m_drawn, state))
        return;
    // Statuses such as "Up 5 seconds" change on every refresh: the cards take the new texts.
    if (m_drawn && m_drawn->section == DockerSection::Containers &&
        state.section == DockerSection::Containers &&
        updateDockerContainersPanel(m_listPanel, state.containers)) {
        // True means the existing cards took the new data, so only the record of what is drawn has
        // to follow. On false the panel is built again below.
        m_drawn = state;
        return;
    }
    int scroll = 0;
    // The scroll position is kept only within one section; a panel of another section starts at
    // the top.
    const bool sameSection = m_drawn && m_drawn->section == state.section;
    if (m_listPanel) {
        // The scroll area may be inside the panel or be the panel itself. The value has to be read
        // before the panel is deleted.
        if (auto* area = m_listPanel->findChild<QScrollArea*>(); area && sameSection)
            scroll = area->verticalScrollBar()->value();
        else if (auto* own = qobject_cast<QScrollArea*>(m_listPanel); own && sameSection)
            scroll = own->verticalScrollBar()->value();
        delete m_listPanel;
    }
    // The panel keeps this callback, so it holds a guarded pointer and does nothing once the pane
    // is gone.
    const QPointer<DockerDashboardPane> self(this);
    const auto onAction = [self](const QString& id, const QString& action) {
        if (self)
            spawn(self->dockerContainerAction(id, action));
    };
    switch (state.section) {
    case DockerSection::Dashboard:
        m_listPanel = makeDockerDashboardPanel(state.containers, state.images, state.volumes);
        break;
    case DockerSection::Containers:
        m_listPanel = makeDockerContainersPanel(state.containers, onAction);
        break;
    case DockerSection::Images:
        m_listPanel = makeDockerImagesPanel(state.images);
        break;
    case DockerSection::Volumes:
        m_listPanel = makeDockerVolumesPanel(state.volumes);
        break;
    case DockerSection::Networks:
        m_listPanel = makeDockerNetworksPanel(state.networks);
        break;
    // Both were handled at the top; they are listed so that the switch names every section.
    case DockerSection::Compose:
    case DockerSection::Build:
        return;
    }
    m_listLayout->addWidget(m_listPanel);
    if (auto* own = qobject_cast<QScrollArea*>(m_listPanel)) {
        // A scroll bar clamps its value to its range, and a new panel has not been laid out yet.
        // Sizing the content first gives the bar a range that can hold the old position.
        own->widget()->adjustSize();
        own->verticalScrollBar()->setValue(scroll);
    }
    m_drawn = state;
}

void DockerDashboardPane::selectSection(DockerSection section)
{
    // A new section is set on the driver, and the page follows when the driver signals the change.
    // Asking for the section already shown refreshes it instead.
    if (m_driver && m_driver->state().section != section)
        m_driver->setSection(section);
    else if (m_driver)
        m_driver->refreshDocker();
}

void DockerDashboardPane::runDiagnostics()
{
    spawn(runDockerCommand(dockerDiagnosticsCommand()));
}

QCoro::Task<void> DockerDashboardPane::runDockerCommand(QString command)
{
    const QPointer<DockerDashboardPane> self(this);
    // A copy of the pointer, because m_driver may refer to another session by the time the command
    // ends.
    const QPointer<DockerSessionDriver> driver = m_driver;
    if (!driver)
        co_return;
    const Result<QString> output = co_await driver->execDockerCommand(std::move(command));
    // Only while this pane still shows the session the command ran on.
    if (!self || !driver || self->m_driver != driver)
        co_return;
    // A failed command opens the same dialog, with its message after "Error: ". The dialog deletes
    // itself when closed, so no pointer is kept.
    auto* dialog = new DockerOutputDialog(
        output ? *output : QStringLiteral("Error: ") + output.error().message, window());
    // open() returns at once, so the form that started the command is enabled again while the
    // output is still on screen.
    dialog->open();
}

QCoro::Task<void> DockerDashboardPane::dockerContainerAction(QString containerId, QString action)
{
    const QPointer<DockerDashboardPane> self(this);
    const QPointer<DockerSessionDriver> driver = m_driver;
    if (!driver)
        co_return;
    const Result<void> sent = co_await driver->sendDockerContainerCommand(containerId, action);
    // Only the pane is checked, so the message appears even if another session is shown by now.
    if (!self)
        co_return;
    // The action goes into the text as it is: "stop" gives "Container stop command sent."
    if (sent)
        SnackBar::show(self, QStringLiteral("Container ") + action + QStringLiteral(" command sent."));
    else
        SnackBar::showError(self, QStringLiteral("Error: ") + sent.error().message);
}

} // namespace velkor
