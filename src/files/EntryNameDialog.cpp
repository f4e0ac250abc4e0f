/*
 * Prompts for an entry name and closes as accepted only once the name passes isValidEntryName. The
 * button and the Enter key both lead to tryAccept, not to QDialog::accept, so neither gets around
 * the check. The caller reads name() after the dialog has been accepted.
 */
#include "files/EntryNameDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/RemoteCommands.h"
#include "widgets/DialogChrome.h"
#include "widgets/theme/ApplyAppTheme.h"

namespace velkor {

EntryNameDialog::EntryNameDialog(const QString& title, const QString& hint, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setMinimumWidth(380);
    QLabel* headline = addDialogHeadline(this, title);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(hint);
    m_field->setAccessibleName(hint);
    m_error = new QLabel;
    m_error->setTextFormat(Qt::PlainText);
    setTextRole(m_error, TextRole::Error);
    // Hidden until the first rejected name, so the layout gives it no room before then.
    m_error->hide();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    setButtonKind(cancel, ButtonKind::Text);
    cancel->setAutoDefault(false);
    auto* create = new QPushButton(QStringLiteral("Create"));
    setButtonKind(create, ButtonKind::Filled);
    create->setDefault(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    column->addWidget(headline);
    column->addWidget(m_field);
    column->addWidget(m_error);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(create);
    // The buttons were made without a parent; adding their row to the dialog's column is what
    // makes the dialog own them.
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, &EntryNameDialog::tryAccept);
    connect(m_field, &QLineEdit::returnPressed, this, &EntryNameDialog::tryAccept);
}

QString EntryNameDialog::name() const
{
    // Reads the field itself, so the answer stays available for as long as the dialog exists, also
    // after it has closed.
    return m_field->text().trimmed();
}

void EntryNameDialog::tryAccept()
{
    if (isValidEntryName(m_field->text())) {
        accept();
        return;
    }
    // The dialog stays open with the typed text untouched, so the user can correct it.
    m_error->setText(QStringLiteral("Enter a valid name."));
    m_error->show();
}

} // namespace velkor
