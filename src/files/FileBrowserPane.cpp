/*
 * Drives the two-sided file view: local and remote panes on top, connection log and transfers
 * below. Signals from the halves, drops and dialog answers become coroutines started on the
 * attached browser session; its change signals come back and redraw the halves from its state.
 * Attaching another session saves the old scroll positions, swaps the signal connections and draws
 * again, while the wiring made in the constructor stays and serves whichever session m_browser
 * points to. That pointer goes null by itself when the session is destroyed, so handlers test it
 * before use.
 */
#include "files/FileBrowserPane.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include "core/GuardedRun.h"
#include "files/ConnectionLogPanel.h"
#include "files/EnterPathDialog.h"
#include "files/ExternalEditing.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/FileTransfers.h"
#include "files/LocalFilePane.h"
#include "files/RemoteFilePane.h"
#include "files/RemoteFileSystem.h"
#include "files/RemotePaneWiring.h"
#include "files/TransfersPanel.h"
#include "files/UploadDropTarget.h"
#include "sessions/WorkspaceSession.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

// The pane or the session may be destroyed while the dialog is open, hence the QPointers and the
// test after the wait. The start text is taken by value, so it lives as long as the coroutine.
QCoro::Task<void> askPath(QPointer<FileBrowserPane> pane, QPointer<FileBrowserSession> browser, QString start)
{
    QCoro::Task<std::optional<QString>> asking = showEnterPathDialog(pane, start);
    const std::optional<QString> typed = co_await std::move(asking);
    if (!pane || !browser || !typed)
        co_return;
    QCoro::Task<void> going = browser->navigation().goToPath(*typed);
    co_await std::move(going);
}

} // namespace

// The widgets are created without a parent and get one from the layouts: the file panes end up
// under m_paneRow, the log and the transfers under this pane once their row joins the column. They
// are deleted with it.
FileBrowserPane::FileBrowserPane(QWidget* parent)
    : SessionPane(parent), m_local(new LocalFilePane), m_remote(new RemoteFilePane),
      m_log(new ConnectionLogPanel), m_transfers(new TransfersPanel), m_paneRow(new QWidget)
{
    // Equal halves whatever the toolbars hold: a toolbar that changes with the selection never
    // moves the split under the pointer.
    for (QWidget* half : {static_cast<QWidget*>(m_local), static_cast<QWidget*>(m_remote),
                          static_cast<QWidget*>(m_log), static_cast<QWidget*>(m_transfers)})
        half->setSizePolicy(QSizePolicy::Ignored, half->sizePolicy().verticalPolicy());
    auto* panes = new QHBoxLayout(m_paneRow);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(10);
    // Equal stretch with the width hints ignored: in a row 1010 wide, the spacing of 10 leaves 500
    // for each pane, minimum widths permitting.
    panes->addWidget(m_local, 1);
    panes->addWidget(m_remote, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    bottom->addWidget(m_log, 1);
    bottom->addWidget(m_transfers, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_paneRow, 1);
    column->addLayout(bottom);
    setAcceptDrops(true);
    // A drop starts an upload even while another runs: it waits for that one.
    m_drop = new UploadDropTarget(
        this, m_paneRow, [this] { return !m_browser.isNull(); },
        [this](const QStringList& paths) {
            if (m_browser && !paths.isEmpty())
                spawn(m_browser->transfers().uploadLocalPaths(paths, m_browser->state().remotePath));
        });

    // The target is built from m_browser on each call, so attach() need not redo this wiring. The
    // pointers in it are good only while that session lives.
    connectRemotePane(m_remote, this, [this]() -> std::optional<RemotePaneTarget> {
        if (!m_browser)
            return std::nullopt;
        return RemotePaneTarget{&m_browser->navigation(), &m_browser->transfers(), &m_browser->state(),
                                m_browser->state().remotePath};
    });
    connect(m_remote, &RemoteFilePane::enterPathRequested, this, &FileBrowserPane::enterPath);
    m_remote->setEditEnabled(true);
    connect(m_remote, &RemoteFilePane::editRequested, this, [this](const RemoteEntry& entry) {
        if (ExternalEditing* editing = m_browser ? ExternalEditing::of(*m_browser) : nullptr)
            spawn(editing->editRemoteFile(entry));
    });
    // Starts a step on the session attached when the signal arrives. The steps must stay plain
    // lambdas that return the session's own coroutine: step is destroyed when run returns, so a
    // lambda that was itself a coroutine would lose its captures at the first wait.
    auto run = [this](auto step) {
        if (m_browser)
            spawn(step(m_browser.data()));
    };
    connect(m_local, &LocalFilePane::upRequested, this,
            [run] { run([](FileBrowserSession* b) { return b->localUp(); }); });
    connect(m_local, &LocalFilePane::refreshRequested, this,
            [run] { run([](FileBrowserSession* b) { return b->listLocalDirectory(); }); });
    connect(m_local, &LocalFilePane::openRequested, this, [run](const QString& path) {
        run([path](FileBrowserSession* b) { return b->openLocalFolder(path); });
    });
    connect(m_local, &LocalFilePane::browseRequested, this, &FileBrowserPane::browseLocal);

    // Uploads: each starts on its own; the steps stop when their session closes.
    connect(m_local, &LocalFilePane::transferRequested, this,
            [this](const QString& path) { upload({path}); });
    connect(m_remote, &RemoteFilePane::uploadRequested, this, &FileBrowserPane::pickUpload);
}

void FileBrowserPane::upload(const QStringList& paths)
{
    // Unlike a drop or the file picker, a transfer asked for in the local pane is ignored while
    // another is busy.
    if (!m_browser || m_browser->transfers().busyCount() > 0)
        return;
    spawn(m_browser->transfers().uploadLocalPaths(paths, m_browser->state().remotePath));
}

void FileBrowserPane::pickUpload()
{
    if (!m_browser)
        return;
    // The files go to the session that was attached when the picker opened, even if the pane has
    // moved on, and into the remote folder that session has when the answer comes.
    pickUploadFiles(this, [browser = m_browser](const QStringList& files) {
        if (browser && !files.isEmpty())
            spawn(browser->transfers().uploadLocalPaths(files, browser->state().remotePath));
    });
}

void FileBrowserPane::redrawTransfers()
{
    // Progress reports come many at a time: one redraw for all that came since the last one.
    if (m_transfersPending)
        return;
    // If 40 reports come before the timer fires, the first sets the flag and the other 39 return
    // above. The pane is the timer's context, so the call is dropped if the pane goes first.
    m_transfersPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so a change that arrives during the drawing schedules another
        // pass instead of being lost.
        m_transfersPending = false;
        static const QList<TransferEvent> none;
        static const QList<TransferBatch> noBatches;
        if (m_browser)
            m_transfers->showTransfers(m_browser->transfers().transferSource(),
                                       m_browser->transfers().transfers(),
                                       m_browser->transfers().transferChanges());
        else
            m_transfers->setTransfers(none);
        m_transfers->showBatches(m_browser ? m_browser->transfers().batches() : noBatches);
        const bool busy = m_browser && m_browser->transfers().busyCount() > 0;
        m_remote->setTransferState(busy,
                                   m_browser && m_browser->transferFileSystem().protocol().browserDeletes);
        m_local->setBusy(busy);
    });
}

FileBrowserPane::~FileBrowserPane()
{
    // The scroll bars can still be read here: child widgets are deleted by the base destructor,
    // after this body.
    saveScroll();
}

QLabel* FileBrowserPane::dropHint() const
{
    return m_drop->hint();
}

FileBrowserSession* FileBrowserPane::browser() const
{
    return m_browser;
}

void FileBrowserPane::showSession(const std::shared_ptr<WorkspaceSession>& session)
{
    auto* driver = session ? qobject_cast<FileSessionDriver*>(&session->driver()) : nullptr;
    attach(driver ? &driver->browser() : nullptr);
}

void FileBrowserPane::attach(FileBrowserSession* browser)
{
    // Showing the same session again must stop here, or it would cut its own upload stream below.
    if (browser == m_browser)
        return;
    // Must come before m_browser changes: the bars still show the old session, and a later save
    // would write its positions, say 340 and 0, into the new one.
    saveScroll();
    if (m_browser) {
        // Leaving a session cuts the upload stream it is reading; that upload ends there.
        m_browser->transfers().cancelUploadStream();
        // Null for signal and method drops every connection from this sender to the pane, lambdas
        // included, so the old session no longer redraws a pane that shows another.
        disconnect(m_browser, nullptr, this, nullptr);
        disconnect(&m_browser->transfers(), nullptr, this, nullptr);
    }
    m_browser = browser;
    if (m_browser) {
        disconnect(&m_browser->transfers(), nullptr, this, nullptr);
        connect(m_browser, &FileBrowserSession::changed, this, &FileBrowserPane::redraw);
        connect(m_browser, &FileBrowserSession::notice, this,
                [this](const QString& message) { SnackBar::showError(this, message); });
        connect(&m_browser->transfers(), &FileTransfers::changed, this, &FileBrowserPane::redrawTransfers);
        showTransferNotices(m_browser->transfers(), this);
    }
    redraw();
    restoreScroll();
}

void FileBrowserPane::saveScroll()
{
    if (m_browser)
        m_browser->saveScrollOffsets(m_remote->list()->verticalScrollBar()->value(),
                                     m_local->list()->verticalScrollBar()->value());
}

void FileBrowserPane::restoreScroll()
{
    if (!m_browser)
        return;
    // After the rows are laid out, so the range is the real one; clamped to it.
    QTimer::singleShot(0, this, [this, browser = m_browser] {
        // The pane may have switched sessions before the timer fired; these offsets would then
        // move the wrong lists.
        if (!browser || browser != m_browser)
            return;
        if (const auto offset = browser->state().remoteScrollOffset)
            m_remote->list()->verticalScrollBar()->setValue(*offset);
        if (const auto offset = browser->state().localScrollOffset)
            m_local->list()->verticalScrollBar()->setValue(*offset);
    });
}

void FileBrowserPane::redraw()
{
    static const FileBrowserState empty;
    const FileBrowserState& state = m_browser ? m_browser->state() : empty;
    m_remote->showState(state);
    m_local->showState(state);
    m_log->setLines(state.connectionLog);
    redrawTransfers();
}

void FileBrowserPane::enterPath()
{
    if (!m_browser)
        return;
    const QString path = m_browser->state().remotePath.trimmed();
    spawn(askPath(this, m_browser, path.isEmpty() ? QStringLiteral(".") : path));
}

void FileBrowserPane::browseLocal()
{
    if (!m_browser)
        return;
    const QString current = m_browser->state().localPath.trimmed();
    // Judged by the text alone: C:\Users has a colon, /home and \\server\share begin with a slash
    // or backslash. For a blank, "." or a relative name such as docs, the dialog gets an empty
    // start folder.
    const bool absolute = !current.isEmpty() && current != QLatin1String(".") &&
                          (current.contains(QLatin1Char(':')) || current.startsWith(QLatin1Char('/')) ||
                           current.startsWith(QLatin1Char('\\')));
    auto* dialog = new QFileDialog(this, QStringLiteral("Choose a folder"), absolute ? current : QString());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    connect(dialog, &QFileDialog::fileSelected, this, [this, browser = m_browser](const QString& folder) {
        if (browser)
            spawn(browser->pickedLocalFolder(folder));
    });
    // open() returns at once, so the dialog lives on the heap and deletes itself whether a folder
    // was chosen or not.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

} // namespace velkor
