/*
 * Shows an entry's properties as one block of plain text, built once in the constructor and kept
 * for text(), so label and accessor agree.
 */
#include "files/EntryPropertiesDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/EntryText.h"
#include "files/RemoteEntry.h"
#include "widgets/DialogChrome.h"
#include "widgets/PlainText.h"

namespace velkor {

EntryPropertiesDialog::EntryPropertiesDialog(const RemoteEntry& entry, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Properties"));
    useDialogTitleBar(this);
    // A copy is changed, so the caller's entry keeps the real name and path, while the text holds
    // only their displayed forms.
    RemoteEntry shown = entry;
    shown.name = visibleText(entry.name);
    shown.path = visibleText(entry.path);
    m_text = remoteEntryProperties(shown);
    auto* label = new QLabel(m_text);
    label->setObjectName(QStringLiteral("propertiesText"));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    // The button's own click closes the dialog; the box's accepted signal is not connected.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* column = new QVBoxLayout(this);
    column->addWidget(label);
    column->addWidget(buttons);
    setMinimumWidth(360);
}

} // namespace velkor
