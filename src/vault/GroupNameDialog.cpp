/*
 * Asks for a group name and answers it trimmed. "Save" and Enter share save(), which either marks
 * the field and keeps the dialog open or stores the name and accepts.
 */
#include "vault/GroupNameDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "vault/FormField.h"

namespace velkor {

GroupNameDialog::GroupNameDialog(QWidget* parent, const QString& title, const QString& initialName)
    : VaultDialog(parent, title, 400)
{
    setObjectName(QStringLiteral("groupNameDialog"));
    m_name = new QLineEdit(initialName);
    m_field = new FormField(QStringLiteral("Group name"), m_name);
    contentLayout()->addWidget(m_field);
    m_cancel = addAction(QStringLiteral("Cancel"), ButtonKind::Text);
    m_save = addAction(QStringLiteral("Save"), ButtonKind::Filled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &GroupNameDialog::save);
    connect(m_name, &QLineEdit::returnPressed, this, &GroupNameDialog::save);
    // textEdited fires for the user's edits but not for setText(), so the error goes away once the
    // user starts to correct the name.
    connect(m_name, &QLineEdit::textEdited, m_field, [this] { m_field->setError({}); });
}

void GroupNameDialog::save()
{
    // "  Web  " becomes "Web", while a name of spaces alone becomes empty and gets the error.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_field->setError(QStringLiteral("Enter a group name."));
        revealField(m_name);
        return;
    }
    // Set before accept(), so the answer is there when the dialog reports that it has finished.
    m_answer = name;
    accept();
}

void GroupNameDialog::showEvent(QShowEvent* event)
{
    // The base class handles the event first, so the focus request for the name field comes after
    // it.
    VaultDialog::showEvent(event);
    m_name->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<QString>> showGroupNameDialog(QWidget* context, QString title, QString initialName)
{
    // Made outside the co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    auto* dialog = new GroupNameDialog(context ? context->window() : nullptr, title, initialName);
    co_return co_await askDialog(dialog);
}

} // namespace velkor
