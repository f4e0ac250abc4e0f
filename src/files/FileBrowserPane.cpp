#include "files/FileBrowserPane.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include "widgets/DialogChrome.h"
#include "files/ConnectionLogPanel.h"
#include "files/EntryPropertiesDialog.h"
#include "files/ExternalEditing.h"
#include "files/FileBrowserSession.h"
#include "files/FileSessionDriver.h"
#include "files/LocalFilePane.h"
#include "files/RemoteFilePane.h"
#include "sessions/WorkspaceSession.h"
#include "platform/DialogAwait.h"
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

QCoro::Task<void> detachedBool(QCoro::Task<bool> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

QCoro::Task<void> askPath(QPointer<FileBrowserPane> pane, QPointer<FileBrowserSession> browser, QString start)
{
    auto* dialog = new QInputDialog(pane);
    dialog->setWindowTitle(QStringLiteral("Enter path"));
    useDialogTitleBar(dialog);
    dialog->setLabelText(QString());
    dialog->setTextValue(start);
    dialog->setOkButtonText(QStringLiteral("Go"));
    dialog->setCancelButtonText(QStringLiteral("Cancel"));
    if (auto* field = dialog->findChild<QLineEdit*>())
        field->setPlaceholderText(QStringLiteral("."));
    const int answer = co_await openAndWait(dialog);
    const QString typed = dialog->textValue().trimmed();
    dialog->deleteLater();
    if (!pane || !browser || answer != QDialog::Accepted || typed.isEmpty())
        co_return;
    co_await browser->goToRemotePath(typed);
}

QCoro::Task<void> showProperties(QPointer<FileBrowserPane> pane, RemoteEntry entry)
{
    auto* dialog = new EntryPropertiesDialog(entry, pane);
    co_await openAndWait(dialog);
    dialog->deleteLater();
}

} // namespace

FileBrowserPane::FileBrowserPane(QWidget* parent)
    : SessionPane(parent), m_local(new LocalFilePane), m_remote(new RemoteFilePane),
      m_log(new ConnectionLogPanel)
{
    auto* panes = new QHBoxLayout;
    panes->setSpacing(10);
    panes->addWidget(m_local, 1);
    panes->addWidget(m_remote, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(panes, 1);
    column->addWidget(m_log);

    auto run = [this](auto step) {
        if (m_browser)
            detached(step(m_browser.data()));
    };
    connect(m_remote, &RemoteFilePane::toggled, this, [this](const QString& path) {
        if (m_browser)
            m_browser->toggleSelected(path);
    });
    connect(m_remote, &RemoteFilePane::selectAll, this, [this](std::optional<bool> value) {
        if (m_browser)
            m_browser->setAllSelected(value);
    });
    connect(m_remote, &RemoteFilePane::upRequested, this,
            [run] { run([](FileBrowserSession* b) { return b->remoteUp(); }); });
    connect(m_remote, &RemoteFilePane::refreshRequested, this, [this] {
        if (m_browser)
            detachedBool(m_browser->listRemoteDirectory());
    });
    connect(m_remote, &RemoteFilePane::openFolderRequested, this, [run](const QString& name) {
        run([name](FileBrowserSession* b) { return b->openRemoteFolder(name); });
    });
    connect(m_remote, &RemoteFilePane::enterPathRequested, this, &FileBrowserPane::enterPath);
    connect(m_remote, &RemoteFilePane::propertiesRequested, this,
            [this](const RemoteEntry& entry) { showProperties(this, entry); });
    m_remote->setEditEnabled(true);
    connect(m_remote, &RemoteFilePane::editRequested, this, [this](const RemoteEntry& entry) {
        if (ExternalEditing* editing = m_browser ? ExternalEditing::of(*m_browser) : nullptr)
            detached(editing->editRemoteFile(entry));
    });
    connect(m_local, &LocalFilePane::upRequested, this,
            [run] { run([](FileBrowserSession* b) { return b->localUp(); }); });
    connect(m_local, &LocalFilePane::refreshRequested, this,
            [run] { run([](FileBrowserSession* b) { return b->listLocalDirectory(); }); });
    connect(m_local, &LocalFilePane::openRequested, this, [run](const QString& path) {
        run([path](FileBrowserSession* b) { return b->openLocalFolder(path); });
    });
    connect(m_local, &LocalFilePane::browseRequested, this, &FileBrowserPane::browseLocal);
}

FileBrowserPane::~FileBrowserPane()
{
    saveScroll();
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
    if (browser == m_browser)
        return;
    saveScroll();
    if (m_browser)
        disconnect(m_browser, nullptr, this, nullptr);
    m_browser = browser;
    if (m_browser) {
        connect(m_browser, &FileBrowserSession::changed, this, &FileBrowserPane::redraw);
        connect(m_browser, &FileBrowserSession::notice, this,
                [this](const QString& message) { SnackBar::show(this, message); });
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
}

void FileBrowserPane::enterPath()
{
    if (!m_browser)
        return;
    const QString path = m_browser->state().remotePath.trimmed();
    detached(askPath(this, m_browser, path.isEmpty() ? QStringLiteral(".") : path));
}

void FileBrowserPane::browseLocal()
{
    if (!m_browser)
        return;
    const QString current = m_browser->state().localPath.trimmed();
    const bool absolute = !current.isEmpty() && current != QLatin1String(".") &&
                          (current.contains(QLatin1Char(':')) || current.startsWith(QLatin1Char('/')) ||
                           current.startsWith(QLatin1Char('\\')));
    auto* dialog = new QFileDialog(this, QStringLiteral("Choose a folder"), absolute ? current : QString());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    connect(dialog, &QFileDialog::fileSelected, this, [this, browser = m_browser](const QString& folder) {
        if (browser)
            detached(browser->pickedLocalFolder(folder));
    });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

} // namespace velkor
