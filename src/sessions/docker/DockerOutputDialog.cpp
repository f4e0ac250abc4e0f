/*
 * Shows a finished command's output as read-only text that can be selected and copied. The text is
 * set once in the constructor, and the dialog frees itself on closing.
 */
#include "sessions/docker/DockerOutputDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/DialogChrome.h"
#include "widgets/PlainText.h"

namespace velkor {

DockerOutputDialog::DockerOutputDialog(const QString& output, QWidget* parent) : QDialog(parent)
{
    QLabel* headline = addDialogHeadline(this, QStringLiteral("Output"));
    // Closing deletes the dialog, so it must be created with new, and a plain pointer to it must
    // not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(headline);
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("dockerOutputText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Escape sequences and other controls of remote output are shown, never acted on.
    m_text->setPlainText(visibleMultilineText(output));
    layout->addWidget(m_text);
    auto* buttons = new QDialogButtonBox;
    // The reject role makes the button box emit rejected, which is connected to reject() below, so
    // the button ends the dialog just as Escape does.
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("dockerOutputClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString DockerOutputDialog::text() const
{
    // Gives the text as displayed, after visibleMultilineText(), which can differ from the raw
    // output.
    return m_text->toPlainText();
}

} // namespace velkor
