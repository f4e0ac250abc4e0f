/*
 * Deletes remote entries, singly or in bulk, from the confirmation to the refreshed listing. Both
 * entry points ask first, pass the tunnel gate, show a progress dialog and hand each entry to
 * deleteOne, which opens the delete and has readDeleteStream wait for its outcome. These are
 * coroutines, and the transfer context can go away during a wait; a QPointer to it is therefore
 * tested after such waits, before the context is used again. A single delete can be cut short
 * while it runs, whereas the bulk one stops between requests.
 */
#include "files/RemoteDeletes.h"

#include <QPointer>
#include <QPushButton>
#include <qcorotimer.h>

#include "files/BulkDeleteDialog.h"
#include "files/OneShot.h"
#include "files/RemoteCommands.h"
#include "files/RemoteFileSystem.h"
#include "files/TransferContext.h"
#include "files/TransferEvent.h"
#include "files/TransferProgressDialog.h"
#include "files/TransferQuestions.h"
#include "native/NativeApi.h"
#include "platform/DialogAwait.h"
#include "sessions/WorkspaceState.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/PlainText.h"

namespace velkor {

namespace {

// A missing text and one of blanks count alike.
bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

// Runs in two stages: opening the delete, then reading its reports. An opening that fails is kept
// in lastTransferError and one that succeeds clears it; an error that comes later in the stream is
// just returned to the caller.
QCoro::Task<Result<void>> RemoteDeletes::deleteOne(RemoteEntry entry, std::shared_ptr<OneShot> cancel,
                                                   std::function<void(const TransferEvent&)> progress)
{
    const QPointer<TransferContext> self(&m_ctx);
    QCoro::Task<Result<ProgressStream>> opening =
        m_ctx.site().transferFileSystem().remove(entry.path, entry.isDir);
    Result<ProgressStream> opened = co_await std::move(opening);
    // Once the context is gone m_ctx refers to nothing, so the answer is made without touching it.
    if (!self)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    if (!opened) {
        m_ctx.site().transferState().lastTransferError = opened.error();
        co_return opened.error();
    }
    m_ctx.site().transferState().lastTransferError.reset();
    QCoro::Task<Result<void>> reading =
        readDeleteStream(std::move(opened).value(), std::move(cancel), std::move(progress));
    co_return co_await std::move(reading);
}

// Turns a stream of reports into one result. Four things can end the wait by firing the same
// OneShot: a done report, a stream error, the end of the stream and the caller's cancel. The
// arguments are taken by value, so the coroutine's frame keeps them alive throughout.
QCoro::Task<Result<void>> RemoteDeletes::readDeleteStream(NativeStreamPtr<wire::TransferProgressEvent> stream,
                                                          std::shared_ptr<OneShot> cancel,
                                                          std::function<void(const TransferEvent&)> progress)
{
    const QPointer<TransferContext> self(&m_ctx);
    auto finished = std::make_shared<OneShot>();
    // Listed with the context while the wait lasts and taken off again after it.
    m_ctx.cutOnClose().append(finished);
    // Deleted only when the server confirmed it: a done report with success.
    auto outcome = std::make_shared<std::optional<Error>>(
        Error{ErrorKind::Protocol, QStringLiteral("The server did not confirm the delete.")});
    if (cancel) {
        // The cancel may have fired while the delete was still being opened. Its signal is then
        // already spent, and the connection below alone would never end the wait.
        if (cancel->hasFired())
            finished->fire();
        QObject::connect(cancel.get(), &OneShot::fired, finished.get(), [finished] { finished->fire(); });
    }
    // The callbacks share outcome and finished by pointer, so both outlive this coroutine if a
    // callback still holds them. A stream that ends without a done report leaves the first outcome
    // in place, and the delete counts as not confirmed.
    stream->listen(
        &m_ctx,
        [outcome, finished, progress](const wire::TransferProgressEvent& raw) {
            const std::optional<TransferEvent> event = parseTransferEvent(raw);
            if (event && progress)
                progress(*event);
            // Reports that cannot be parsed, and those not marked done, leave the outcome as it
            // is.
            if (!event || !event->done)
                return;
            if (event->success)
                outcome->reset();
            else
                *outcome =
                    Error{event->errorKind,
                          blank(event->error) ? QStringLiteral("The server gave no reason.") : *event->error};
            finished->fire();
        },
        [outcome, finished](const Error& error) {
            *outcome = error;
            finished->fire();
        },
        [finished] { finished->fire(); });
    QCoro::Task<void> waiting = finished->wait();
    co_await std::move(waiting);
    if (!self)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("The session has closed."));
    m_ctx.cutOnClose().removeAll(finished);
    // After a cancel the stream may still be running, so it is ended here and not left to go on
    // reporting.
    stream->cancel();
    // A cancel counts only while there is no confirmation: if success was reported first, the
    // outcome is empty and the delete is returned as done.
    if (cancel && cancel->hasFired() && *outcome)
        co_return makeError(ErrorKind::Cancelled, QStringLiteral("Delete cancelled."));
    if (*outcome)
        co_return **outcome;
    co_return Result<void>{};
}

void RemoteDeletes::logDeleted(const RemoteEntry& entry)
{
    m_ctx.site().transferEnvironment().logInfo(
        LogKind::SystemMaintenance,
        (entry.isDir ? QStringLiteral("Deleted folder: ") : QStringLiteral("Deleted file: ")) +
            visibleText(entry.path));
}

// Deletes one entry with its own dialog. The question comes before the tunnel gate, so a declined
// delete never gets as far as the gate.
QCoro::Task<void> RemoteDeletes::deleteRemoteEntry(RemoteEntry entry)
{
    const QPointer<TransferContext> self(&m_ctx);
    // The browser of an SFTP session offers no delete; a request that comes anyway is answered so,
    // before anything is asked.
    if (!m_ctx.site().transferFileSystem().protocol().browserDeletes &&
        !m_ctx.site().transfersBesideTerminal()) {
        m_ctx.say(QStringLiteral("Delete is not supported for this protocol."), true);
        co_return;
    }
    QCoro::Task<std::optional<bool>> asking =
        askYesNo(m_ctx.dialogParent(),
                 QStringLiteral("Delete ") +
                     (entry.isDir ? QStringLiteral("folder") : QStringLiteral("file")) + QLatin1Char('?'),
                 entry.path, QStringLiteral("Cancel"), QStringLiteral("Delete"));
    const std::optional<bool> answer = co_await std::move(asking);
    // An empty answer stops the delete just as a "no" does. The pointer is tested first because
    // alive() is a call on the context itself.
    if (!self || !m_ctx.alive() || answer != true)
        co_return;
    QCoro::Task<bool> gate = m_ctx.passTunnelGate();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    auto* dialog = new TransferProgressDialog(QStringLiteral("Deleting…"), m_ctx.dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing, which may happen while the delete runs; later uses go
    // through this pointer and skip a dialog that is gone.
    const QPointer<TransferProgressDialog> shown(dialog);
    dialog->setStatus(QStringLiteral("Removed: 0"));
    dialog->setFraction(std::nullopt);
    // "Cancel" (and Escape) stop the wait at once; the server may still finish the delete.
    auto cancel = std::make_shared<OneShot>();
    QObject::connect(dialog->cancelButton(), &QPushButton::clicked, &m_ctx, [cancel, shown] {
        cancel->fire();
        if (shown)
            shown->finish();
    });
    dialog->open();
    QCoro::Task<Result<void>> deleting = deleteOne(entry, cancel, [shown](const TransferEvent& event) {
        if (!shown)
            return;
        // In a delete's reports transferredBytes is shown as the number of removed items, not as a
        // size.
        shown->setStatus(QStringLiteral("Removed: ") + QString::number(event.transferredBytes));
        shown->setFigures(event.name);
    });
    Result<void> deleted = co_await std::move(deleting);
    if (shown)
        shown->finish();
    if (!self || !m_ctx.alive())
        co_return;
    // Both conditions are needed: an error of kind Cancelled that came without a click on the
    // button is reported as a failure below.
    if (!deleted && deleted.error().kind == ErrorKind::Cancelled && cancel->hasFired()) {
        m_ctx.say(QStringLiteral("Delete cancelled (operation may still complete on the server)."), true);
        co_return;
    }
    if (!deleted) {
        const QString prefix = m_ctx.site().transfersBesideTerminal() ? QStringLiteral("SSH delete failed: ")
                                                                      : QStringLiteral("Delete failed: ");
        m_ctx.site().transferEnvironment().logError(LogKind::SshError, prefix + deleted.error().message);
        m_ctx.sayError(deleted.error(), FileActivity::Delete);
    } else {
        logDeleted(entry);
    }
    m_ctx.site().transferState().remoteSelection.remove(entry.path);
    QCoro::Task<void> step = m_ctx.refresh(QStringLiteral("Delete completed, but listing refresh failed."));
    co_await std::move(step);
}

// Deletes the entries one request after another and goes on past failures, which are counted and
// logged, then sums up in a single message. An empty list returns before anything is asked.
QCoro::Task<void> RemoteDeletes::deleteRemoteEntries(QList<RemoteEntry> entries)
{
    const QPointer<TransferContext> self(&m_ctx);
    if (entries.isEmpty())
        co_return;
    const qsizetype n = entries.size();
    // The confirmation: the first ten names, and how many more.
    auto* confirm = new BulkDeleteDialog(entries, m_ctx.dialogParent());
    const int code = co_await openAndWait(confirm);
    confirm->deleteLater();
    if (!self || !m_ctx.alive() || ConfirmDialog::answerOf(code) != true)
        co_return;
    QCoro::Task<bool> gate = m_ctx.passTunnelGate();
    const bool open = co_await std::move(gate);
    if (!open)
        co_return;
    const VaultHost host = m_ctx.site().transferHost();

    auto* dialog = new TransferProgressDialog(QStringLiteral("Deleting..."), m_ctx.dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<TransferProgressDialog> shown(dialog);
    // Shared with the click handler, whose connection may outlast this coroutine. The click just
    // sets the flag and the loops read it between steps, so a request already under way is waited
    // for.
    auto cancelled = std::make_shared<bool>(false);
    QObject::connect(dialog->cancelButton(), &QPushButton::clicked, &m_ctx,
                     [cancelled] { *cancelled = true; });
    dialog->setFraction(0.0);
    dialog->open();
    int deletedCount = 0;
    int failedCount = 0;
    QSet<QString> deleted;
    const bool besideTerminal = m_ctx.site().transfersBesideTerminal();
    const bool deletes = besideTerminal || m_ctx.site().transferFileSystem().protocol().browserDeletes;
    // The references hold because the closure and what it captures live in this coroutine's frame,
    // which waits for each call to end. False means the context is gone and the caller must return
    // at once; a failed delete still gives true.
    const auto deleteEntry = [&](const RemoteEntry& e) -> QCoro::Task<bool> {
        // Stands as the outcome when the protocol offers no delete: the entry is then logged and
        // counted as failed with no request sent.
        Result<void> outcome =
            makeError(ErrorKind::State,
                      QStringLiteral("Delete not supported for ConnectionKind.") + enumName(host.kind()));
        if (deletes) {
            QCoro::Task<Result<void>> deleting = deleteOne(e);
            outcome = co_await std::move(deleting);
            if (!self)
                co_return false;
        }
        if (outcome) {
            deleted.insert(e.path);
            ++deletedCount;
            logDeleted(e);
        } else {
            ++failedCount;
            m_ctx.site().transferEnvironment().logError(
                LogKind::SshError, (besideTerminal ? QStringLiteral("Batch SSH delete failed: ")
                                                   : QStringLiteral("Batch delete failed for ")) +
                                       e.path + QStringLiteral(": ") + outcome.error().message);
        }
        co_return true;
    };
    if (besideTerminal) {
        // Steps of up to chunkEntries entries, each entry its own request.
        for (qsizetype first = 0; first < n; first += chunkEntries) {
            // Tested once per step, so a cancel in the middle of a step lets the rest of its
            // entries be deleted first.
            if (*cancelled || !m_ctx.alive())
                break;
            const QList<RemoteEntry> chunk = entries.mid(first, chunkEntries);
            // If chunkEntries were 2, five entries would be announced as 1-2, 3-4 and 5-5, since
            // mid() cuts the last step short.
            if (shown)
                shown->setStatus(QStringLiteral("Deleting ") + QString::number(chunk.size()) +
                                 QStringLiteral(" items (") + QString::number(first + 1) + QLatin1Char('-') +
                                 QString::number(first + chunk.size()) + QStringLiteral(")..."));
            for (const RemoteEntry& e : chunk) {
                QCoro::Task<bool> step = deleteEntry(e);
                if (!co_await std::move(step))
                    co_return;
            }
            // Failures move the bar as well: 3 deleted and 1 failed out of 8 make 0.5.
            if (shown)
                shown->setFraction(static_cast<double>(deletedCount + failedCount) / static_cast<double>(n));
            // A sleep of zero goes back to the event loop, so that a waiting click on "Cancel" and
            // repaints get their turn before the next step. The context may go away in it, hence
            // the test after it.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self)
                co_return;
        }
    }
    // Empty when the steps above have done the work. Otherwise the entries go one by one, and a
    // cancel takes effect before the next one.
    for (const RemoteEntry& e : besideTerminal ? QList<RemoteEntry>{} : entries) {
        if (*cancelled || !m_ctx.alive())
            break;
        if (shown)
            shown->setStatus(QStringLiteral("Deleting ") + e.name + QStringLiteral("..."));
        QCoro::Task<bool> step = deleteEntry(e);
        if (!co_await std::move(step))
            co_return;
        if (shown) {
            shown->setStatus(QStringLiteral("Processed ") + QString::number(deletedCount) +
                             QStringLiteral(" / ") + QString::number(n));
            shown->setFraction(static_cast<double>(deletedCount + failedCount) / static_cast<double>(n));
        }
    }
    if (shown)
        shown->finish();
    // The loops returned if the context was gone, so it can be asked here whether it is still
    // alive; if not, the state and the messages are left alone.
    if (!m_ctx.alive())
        co_return;
    // Entries that failed are not taken out of the selection here, nor are those a cancel left
    // untouched.
    for (const QString& path : deleted)
        m_ctx.site().transferState().remoteSelection.remove(path);
    m_ctx.site().transferStateChanged();
    Q_EMIT m_ctx.changed();
    // A cancel outranks the counts: the message is the same whether or not some entries were
    // deleted or failed before it.
    if (*cancelled)
        m_ctx.say(QStringLiteral("Batch delete cancelled."), true);
    else if (failedCount == 0)
        m_ctx.say(QStringLiteral("Deleted ") + QString::number(deletedCount) + QStringLiteral(" items."));
    else
        m_ctx.say(QStringLiteral("Finished with errors. Failed to delete ") + QString::number(failedCount) +
                      QStringLiteral(" items."),
                  true);
    // The listing is refreshed after a cancel or failures too, since part of the entries may be
    // gone.
    QCoro::Task<void> step = m_ctx.refresh(QStringLiteral("Delete completed, but listing refresh failed."));
    co_await std::move(step);
}

} // namespace velkor
