/*
 * Builds a modal prompt for a path, suspends until it is closed and returns what was typed. The
 * coroutine owns the dialog's cleanup, yet the parent may delete the dialog during the wait, so it
 * is held through a QPointer.
 */
#include "files/EnterPathDialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/DialogAwait.h"
#include "widgets/DialogChrome.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

QCoro::Task<std::optional<QString>> showEnterPathDialog(QWidget* parent, QString start)
{
    // An in-app card like the app's other questions: "Cancel", then the filled "Go".
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setModal(true);
    dialog->setMinimumWidth(420);
    QLabel* headline = addDialogHeadline(dialog.data(), QStringLiteral("Enter path"));
    // A blank start shows ".", so pressing "Go" at once returns "."; "  /var/log " is shown as
    // "/var/log".
    auto* field = new QLineEdit(start.trimmed().isEmpty() ? QStringLiteral(".") : start.trimmed(), dialog);
    field->setPlaceholderText(QStringLiteral("."));
    field->setAccessibleName(QStringLiteral("Path"));
    field->selectAll();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    setButtonKind(cancel, ButtonKind::Text);
    // Without this, "Cancel" would become the default button while it has the focus, and Enter
    // would press it.
    cancel->setAutoDefault(false);
    auto* go = new QPushButton(QStringLiteral("Go"), dialog);
    setButtonKind(go, ButtonKind::Filled);
    go->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    QObject::connect(go, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    QObject::connect(field, &QLineEdit::returnPressed, dialog.data(), &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(headline);
    layout->addWidget(field);
    layout->addLayout(buttons);
    field->setFocus(Qt::OtherFocusReason);
    QCoro::Task<int> waiting = openAndWait(dialog.data());
    const int answer = co_await std::move(waiting);
    // The field is a child of the dialog, so once the dialog is gone the field must not be read
    // either.
    if (!dialog)
        co_return std::nullopt;
    const QString typed = field->text().trimmed();
    dialog->deleteLater();
    // An accepted but blank field gives the same result as cancelling.
    if (answer != QDialog::Accepted || typed.isEmpty())
        co_return std::nullopt;
    co_return typed;
}

} // namespace velkor
