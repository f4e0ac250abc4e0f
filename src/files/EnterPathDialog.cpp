#include "files/EnterPathDialog.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>

#include "platform/DialogAwait.h"

namespace velkor {

QCoro::Task<std::optional<QString>> showEnterPathDialog(QWidget* parent, QString start)
{
    QPointer<QInputDialog> dialog = new QInputDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Enter path"));
    dialog->setLabelText(QString());
    dialog->setTextValue(start.trimmed().isEmpty() ? QStringLiteral(".") : start.trimmed());
    dialog->setOkButtonText(QStringLiteral("Go"));
    dialog->setCancelButtonText(QStringLiteral("Cancel"));
    if (auto* field = dialog->findChild<QLineEdit*>())
        field->setPlaceholderText(QStringLiteral("."));
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int answer = co_await std::move(waiting);
    if (!dialog)
        co_return std::nullopt;
    const QString typed = dialog->textValue().trimmed();
    dialog->deleteLater();
    if (answer != QDialog::Accepted || typed.isEmpty())
        co_return std::nullopt;
    co_return typed;
}

} // namespace velkor
