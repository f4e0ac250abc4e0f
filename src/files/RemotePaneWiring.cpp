/*
 * Translates the signals of a remote pane into calls on the navigation and transfers of the
 * session shown. The session is looked up through `target` when a signal arrives, not when the
 * connection is made, so one pane can show different sessions in turn and a request without a
 * session is dropped. Steps that return a task are spawned; selection changes run directly. The
 * view is the context of the pane's connections, so they end with it.
 */
#include "files/RemotePaneWiring.h"

#include <QFileDialog>
#include <QPointer>

#include "core/GuardedRun.h"
#include "files/EntryPropertiesDialog.h"
#include "files/FileBrowserState.h"
#include "files/FileTransfers.h"
#include "files/RemoteFilePane.h"
#include "files/RemoteNavigation.h"
#include "platform/DialogAwait.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

// The entry is taken by value because the dialog stays open long after the signal that brought it
// has returned. The dialog is released once it has been answered.
QCoro::Task<void> showProperties(QPointer<QWidget> view, RemoteEntry entry)
{
    auto* dialog = new EntryPropertiesDialog(entry, view);
    QCoro::Task<int> waiting = openAndWait(dialog);
    co_await std::move(waiting);
    dialog->deleteLater();
}

} // namespace

void connectRemotePane(RemoteFilePane* pane, QWidget* view,
                       std::function<std::optional<RemotePaneTarget>()> target)
{
    // Looks up the target, lets `step` start its task and spawns that. `shown` lives only for this
    // call, so a step has to hand on pointers and values instead of keeping the reference it gets.
    auto run = [target](auto step) {
        if (const std::optional<RemotePaneTarget> shown = target())
            spawn(step(*shown));
    };
    QObject::connect(pane, &RemoteFilePane::toggled, view, [target](const QString& path) {
        if (const std::optional<RemotePaneTarget> shown = target())
            shown->navigation->toggleSelected(path);
    });
    QObject::connect(pane, &RemoteFilePane::selectAll, view, [target](std::optional<bool> value) {
        if (const std::optional<RemotePaneTarget> shown = target())
            shown->navigation->setAllSelected(value);
    });
    QObject::connect(pane, &RemoteFilePane::upRequested, view,
                     [run] { run([](const RemotePaneTarget& t) { return t.navigation->up(); }); });
    QObject::connect(pane, &RemoteFilePane::refreshRequested, view,
                     [run] { run([](const RemotePaneTarget& t) { return t.navigation->refresh(); }); });
    QObject::connect(pane, &RemoteFilePane::openFolderRequested, view, [run](const QString& name) {
        run([name](const RemotePaneTarget& t) { return t.navigation->openFolder(name); });
    });
    // Properties come from the entry alone, so this works without asking for a session.
    QObject::connect(pane, &RemoteFilePane::propertiesRequested, view,
                     [view](const RemoteEntry& entry) { spawn(showProperties(view, entry)); });

    QObject::connect(pane, &RemoteFilePane::newFileRequested, view, [run] {
        run([](const RemotePaneTarget& t) { return t.transfers->createRemoteFile(t.folder); });
    });
    QObject::connect(pane, &RemoteFilePane::newFolderRequested, view, [run] {
        run([](const RemotePaneTarget& t) { return t.transfers->createRemoteFolder(t.folder); });
    });
    QObject::connect(pane, &RemoteFilePane::downloadRequested, view, [run](const RemoteEntry& entry) {
        run([entry](const RemotePaneTarget& t) { return t.transfers->enqueueDownload(entry); });
    });
    QObject::connect(pane, &RemoteFilePane::deleteRequested, view, [run](const RemoteEntry& entry) {
        run([entry](const RemotePaneTarget& t) { return t.transfers->deleteRemoteEntry(entry); });
    });
    // The selection is worked out at the click, from the state of the session shown then;
    // `downloadSelected` is called directly, not spawned through `run`.
    QObject::connect(pane, &RemoteFilePane::downloadSelectedRequested, view, [target] {
        if (const std::optional<RemotePaneTarget> shown = target())
            shown->transfers->downloadSelected(selectedRemoteEntries(*shown->state));
    });
    QObject::connect(pane, &RemoteFilePane::deleteSelectedRequested, view, [run] {
        run([](const RemotePaneTarget& t) {
            return t.transfers->deleteRemoteEntries(selectedRemoteEntries(*t.state));
        });
    });
}

void showTransferNotices(FileTransfers& transfers, QWidget* view)
{
    QObject::connect(&transfers, &FileTransfers::notice, view, [view](const QString& message, bool error) {
        if (error)
            SnackBar::showError(view, message);
        else
            SnackBar::show(view, message);
    });
}

// Returns at once; the answer comes later through `chosen`. Qt emits `filesSelected` only when the
// dialog is accepted, so a cancelled picker calls nothing, while `finished` comes either way and
// frees the dialog. With `view` as the context, `chosen` is not called after the view is gone.
void pickUploadFiles(QWidget* view, std::function<void(const QStringList&)> chosen)
{
    auto* dialog = new QFileDialog(view, QStringLiteral("Upload"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QObject::connect(dialog, &QFileDialog::filesSelected, view, std::move(chosen));
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

} // namespace velkor
