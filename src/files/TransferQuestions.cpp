#include "files/TransferQuestions.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "files/EntryNameDialog.h"
#include "platform/DialogAwait.h"
#include "widgets/ConfirmDialog.h"

namespace velkor {

QCoro::Task<std::optional<bool>> askYesNo(QWidget* parent, QString title, QString message, QString no,
                                          QString yes)
{
    auto* dialog = new ConfirmDialog(title, message, yes, parent);
    dialog->cancelButton()->setText(no);
    const int code = co_await openAndWait(dialog);
    dialog->deleteLater();
    co_return ConfirmDialog::answerOf(code);
}

QCoro::Task<OverwriteAnswer> askOverwrite(QWidget* parent, QString message)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(QStringLiteral("Overwrite existing files?"));
    box->setText(message);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* once = box->addButton(QStringLiteral("Overwrite once"), QMessageBox::AcceptRole);
    QPushButton* session = box->addButton(QStringLiteral("Overwrite this session"), QMessageBox::AcceptRole);
    box->setDefaultButton(session);
    box->setEscapeButton(cancel);
    const QPointer<QMessageBox> guard(box);
    co_await openAndWait(box);
    OverwriteAnswer answer = OverwriteAnswer::Cancel;
    if (guard) {
        if (box->clickedButton() == once)
            answer = OverwriteAnswer::Once;
        else if (box->clickedButton() == session)
            answer = OverwriteAnswer::Session;
        box->deleteLater();
    }
    co_return answer;
}

QCoro::Task<std::optional<QString>> askName(QWidget* parent, QString hint, QString title)
{
    auto* dialog = new EntryNameDialog(title, hint, parent);
    const QPointer<EntryNameDialog> guard(dialog);
    const int code = co_await openAndWait(dialog);
    std::optional<QString> name;
    if (guard) {
        if (code == QDialog::Accepted && !dialog->name().isEmpty())
            name = dialog->name();
        dialog->deleteLater();
    }
    co_return name;
}

} // namespace velkor
