#include "files/SshFilePanel.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "files/EnterPathDialog.h"
#include "files/ExternalEditing.h"
#include "files/FileBrowserState.h"
#include "files/FileTransfers.h"
#include "files/RemoteEntry.h"
#include "files/RemoteFilePane.h"
#include "files/RemotePaneWiring.h"
#include "files/SshFilePanelSession.h"
#include "files/TransferStrip.h"
#include "files/UploadDropTarget.h"
#include "platform/DialogAwait.h"
#include "sessions/SessionDriver.h"
#include "sessions/WorkspaceEnvironment.h"
#include "sessions/WorkspaceSession.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

QCoro::Task<void> askPath(QPointer<SshFilePanel> panel, QPointer<SshFilePanelSession> session, QString start)
{
    QCoro::Task<std::optional<QString>> asking = showEnterPathDialog(panel, start);
    const std::optional<QString> typed = co_await std::move(asking);
    if (!panel || !session || !typed)
        co_return;
    QCoro::Task<void> going = session->navigation().goToPath(*typed);
    co_await std::move(going);
}

} // namespace

SshFilePanel::SshFilePanel(QWidget* parent)
    : SessionSidePanel(parent), m_pane(new RemoteFilePane), m_strip(new TransferStrip)
{
    setObjectName(QStringLiteral("sshFilePanel"));
    setFixedWidth(panelWidth);
    setAcceptDrops(true);
    // A drop while another upload runs waits for it.
    m_drop = new UploadDropTarget(
        this, this, [this] { return !m_session.isNull(); },
        [this](const QStringList& paths) { uploadPaths(paths); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_pane, 1);
    column->addWidget(m_strip);

    connectRemotePane(m_pane, this, [this]() -> std::optional<RemotePaneTarget> {
        if (!m_session)
            return std::nullopt;
        return RemotePaneTarget{&m_session->navigation(), &m_session->transfers(), &m_session->state(),
                                targetFolder()};
    });
    connect(m_pane, &RemoteFilePane::enterPathRequested, this, &SshFilePanel::enterPath);
    m_pane->setEditEnabled(true);
    m_pane->setCompact(true);
    connect(m_pane, &RemoteFilePane::editRequested, this, [this](const RemoteEntry& entry) {
        if (!m_session)
            return;
        if (ExternalEditing* editing = ExternalEditing::of(*m_session))
            m_session->environment().spawn(editing->editRemoteFile(entry));
    });
    connect(m_pane, &RemoteFilePane::uploadRequested, this, &SshFilePanel::pickUpload);
}

QString SshFilePanel::targetFolder() const
{
    const QString path = m_session ? m_session->state().remotePath.trimmed() : QString();
    return path.isEmpty() ? QStringLiteral(".") : path;
}

void SshFilePanel::uploadPaths(const QStringList& paths)
{
    if (m_session && !paths.isEmpty())
        spawn(m_session->transfers().uploadLocalPaths(paths, targetFolder()));
}

void SshFilePanel::pickUpload()
{
    if (!m_session)
        return;
    pickUploadFiles(this, [this, session = m_session](const QStringList& files) {
        if (session && session == m_session)
            uploadPaths(files);
    });
}

SshFilePanel::~SshFilePanel() = default;

void SshFilePanel::paintEvent(QPaintEvent*)
{
    // The panel lies on the terminal card, whose colour is the terminal scheme's and not the
    // app theme's: its controls are drawn in the theme's colours, so they get the theme's surface
    // under them (it follows a theme switch through the palette).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, palette().color(QPalette::Window));
}

QLabel* SshFilePanel::dropHint() const
{
    return m_drop->hint();
}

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
    if (m_session) {
        // Leaving a session cuts the upload stream it is reading; that upload ends there.
        m_session->transfers().cancelUploadStream();
        disconnect(m_session, nullptr, this, nullptr);
        disconnect(&m_session->transfers(), nullptr, this, nullptr);
    }
    m_session = session;
    if (m_session) {
        connect(m_session, &SshFilePanelSession::changed, this, &SshFilePanel::redraw);
        connect(m_session, &SshFilePanelSession::openChanged, this, &SessionSidePanel::openChanged);
        connect(m_session, &SshFilePanelSession::notice, this,
                [this](const QString& message) { SnackBar::showError(this, message); });
        connect(&m_session->transfers(), &FileTransfers::changed, this, &SshFilePanel::redrawTransfers);
        showTransferNotices(m_session->transfers(), this);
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
    // Beside a terminal an upload never holds the panel busy; the shell deletes what it is given.
    m_pane->setTransferState(false, m_session != nullptr);
    m_strip->setTransfers(m_session ? m_session->transfers().transfers() : QList<TransferEvent>{});
}

void SshFilePanel::redrawTransfers()
{
    // Progress reports come many at a time: one redraw for all that came since the last one.
    if (m_transfersPending)
        return;
    m_transfersPending = true;
    QTimer::singleShot(0, this, [this] {
        m_transfersPending = false;
        m_strip->setTransfers(m_session ? m_session->transfers().transfers() : QList<TransferEvent>{});
    });
}

void SshFilePanel::enterPath()
{
    if (!m_session)
        return;
    spawn(askPath(this, m_session, m_session->state().remotePath));
}

} // namespace velkor
