/*
 * Asks for one file path with a Qt dialog and answers it in the system's notation. Both public
 * methods hand their request to run(), which configures the dialog, awaits its answer, reads the
 * choice and then schedules the dialog's deletion.
 */
#include "platform/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include "platform/DialogAwait.h"
#include "platform/KnownFolders.h"

namespace velkor {

namespace {

// {"png", "jpg"} gives "PNG, JPG (*.png *.jpg)", one filter that matches either.
QString nameFilter(const QStringList& extensions)
{
    if (extensions.isEmpty())
        return QStringLiteral("All files (*)");
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return extensions.join(QStringLiteral(", ")).toUpper() + QStringLiteral(" (") +
           patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> run(QWidget* parent, FileDialogs::Request request, bool save)
{
    const QPointer<QFileDialog> dialog = new QFileDialog(parent, request.title);
    // Closing must not delete the dialog, since its selected files are read after it has finished.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // A dialog of the window: a title and a close button, no minimise or maximise of its own.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(request.extensions));
    dialog->setDirectory(KnownFolders::homeFolder());
    if (save && !request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    // Resumes with Rejected when the dialog goes with its parent before an answer.
    const int code = co_await openAndWait(dialog.data());
    // The guarded pointer is null when the parent took the dialog with it; then there is nothing
    // left to read or delete.
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    // This comes before the answer is judged, so a cancelled dialog is removed too and doesn't
    // stay with its parent.
    dialog->deleteLater();
    if (code != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return QDir::toNativeSeparators(chosen.first());
}

} // namespace

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(QWidget* parent, Request request)
{
    return run(parent, std::move(request), true);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(QWidget* parent, Request request)
{
    return run(parent, std::move(request), false);
}

} // namespace velkor
