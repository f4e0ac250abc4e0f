#include "files/SshFilePanel.h"

#include <QVBoxLayout>

#include "files/EnterPathDialog.h"
#include "files/EntryPropertiesDialog.h"
#include "files/ExternalEditing.h"
#include "files/FileBrowserState.h"
#include "files/RemoteEntry.h"
#include "files/RemoteFilePane.h"
#include "files/SshFilePanelSession.h"
#include "platform/DialogAwait.h"
#include "sessions/SessionDriver.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

// Starts a step nobody awaits; the step itself stops when its session or the view is gone.
QCoro::Task<void> detached(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<void> askPath(QPointer<SshFilePanel> panel, QPointer<SshFilePanelSession> session, QString start)
{
    QCoro::Task<std::optional<QString>> asking = showEnterPathDialog(panel, start);
    const std::optional<QString> typed = co_await std::move(asking);
    if (!panel || !session || !typed)
        co_return;
    QCoro::Task<void> going = session->goToPath(*typed);
    co_await std::move(going);
}

QCoro::Task<void> showProperties(QPointer<SshFilePanel> panel, RemoteEntry entry)
{
    auto* dialog = new EntryPropertiesDialog(entry, panel);
    QCoro::Task<int> waiting = openAndWait(dialog);
    co_await std::move(waiting);
    dialog->deleteLater();
}

} // namespace

SshFilePanel::SshFilePanel(QWidget* parent) : SessionSidePanel(parent), m_pane(new RemoteFilePane)
{
    setObjectName(QStringLiteral("sshFilePanel"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pane);

    auto run = [this](auto step) {
        if (m_session)
            detached(step(m_session.data()));
    };
    connect(m_pane, &RemoteFilePane::toggled, this, [this](const QString& path) {
        if (m_session)
            m_session->toggleSelected(path);
    });
    connect(m_pane, &RemoteFilePane::selectAll, this, [this](std::optional<bool> value) {
        if (m_session)
            m_session->setAllSelected(value);
    });
    connect(m_pane, &RemoteFilePane::upRequested, this,
            [run] { run([](SshFilePanelSession* s) { return s->up(); }); });
    connect(m_pane, &RemoteFilePane::refreshRequested, this,
            [run] { run([](SshFilePanelSession* s) { return s->listDirectory(); }); });
    connect(m_pane, &RemoteFilePane::openFolderRequested, this, [run](const QString& name) {
        run([name](SshFilePanelSession* s) { return s->openFolder(name); });
    });
    connect(m_pane, &RemoteFilePane::enterPathRequested, this, &SshFilePanel::enterPath);
    m_pane->setEditEnabled(true);
    connect(m_pane, &RemoteFilePane::editRequested, this, [this](const RemoteEntry& entry) {
        if (!m_session)
            return;
        if (ExternalEditing* editing = ExternalEditing::of(*m_session))
            m_session->environment().spawn(editing->editRemoteFile(entry));
    });
    connect(m_pane, &RemoteFilePane::propertiesRequested, this,
            [this](const RemoteEntry& entry) { showProperties(this, entry); });
}

SshFilePanel::~SshFilePanel() = default;

SshFilePanelSession* SshFilePanel::panelOf(const WorkspaceSession& session)
{
    return session.driver().findChild<SshFilePanelSession*>(QString(), Qt::FindDirectChildrenOnly);
}

bool SshFilePanel::isOpenFor(const WorkspaceSession& session) const
{
    const SshFilePanelSession* panel = panelOf(session);
    return panel && panel->isOpen();
}

void SshFilePanel::showSession(const std::shared_ptr<WorkspaceSession>& session)
{
    attach(session ? panelOf(*session) : nullptr);
}

void SshFilePanel::toggle(const std::shared_ptr<WorkspaceSession>& session)
{
    SshFilePanelSession* panel = session ? panelOf(*session) : nullptr;
    if (!panel)
        return;
    attach(panel);
    panel->environment().spawn(panel->toggle());
}

void SshFilePanel::attach(SshFilePanelSession* session)
{
    if (session == m_session)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (m_session) {
        connect(m_session, &SshFilePanelSession::changed, this, &SshFilePanel::redraw);
        connect(m_session, &SshFilePanelSession::openChanged, this, &SessionSidePanel::openChanged);
        connect(m_session, &SshFilePanelSession::notice, this,
                [this](const QString& message) { SnackBar::show(this, message); });
        // Coming back to a session whose panel is open: a home folder not found last time is
        // looked up again.
        if (m_session->isOpen())
            m_session->environment().spawn(m_session->shown());
    }
    redraw();
}

void SshFilePanel::redraw()
{
    static const FileBrowserState empty;
    m_pane->showState(m_session ? m_session->state() : empty);
}

void SshFilePanel::enterPath()
{
    if (!m_session)
        return;
    detached(askPath(this, m_session, m_session->state().remotePath));
}

} // namespace velkor
