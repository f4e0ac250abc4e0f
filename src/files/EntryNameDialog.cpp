#include "files/EntryNameDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/RemoteCommands.h"

namespace velkor {

EntryNameDialog::EntryNameDialog(const QString& title, const QString& hint, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(hint);
    m_error = new QLabel;
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_error->hide();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* create = new QPushButton(QStringLiteral("Create"));
    create->setDefault(true);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_field);
    column->addWidget(m_error);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(create);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, &EntryNameDialog::tryAccept);
    connect(m_field, &QLineEdit::returnPressed, this, &EntryNameDialog::tryAccept);
}

QString EntryNameDialog::name() const
{
    return m_field->text().trimmed();
}

void EntryNameDialog::tryAccept()
{
    if (isValidEntryName(m_field->text())) {
        accept();
        return;
    }
    m_error->setText(QStringLiteral("Enter a valid name."));
    m_error->show();
}

} // namespace velkor
