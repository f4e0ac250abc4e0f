/*
 * Asks the user modal questions and hands the answers back to coroutines. Each ask function
 * creates a dialog under the given parent, suspends in openAndWait until it closes, turns the
 * result code into a value and releases the dialog with deleteLater. OverwriteDialog keeps its
 * answer in a member that its buttons set, starting at Cancel, so a dialog that was dismissed and
 * one that was never answered come out the same.
 */
#include "files/TransferQuestions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/EntryNameDialog.h"
#include "platform/DialogAwait.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/DialogChrome.h"
#include "widgets/PlainText.h"
#include "widgets/theme/ApplyAppTheme.h"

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

OverwriteDialog::OverwriteDialog(const QString& message, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setMinimumWidth(420);
    setMaximumWidth(620);
    QLabel* headline = addDialogHeadline(this, QStringLiteral("Overwrite existing files?"));
    m_text = new QLabel(visibleMultilineText(message), this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label shows the text as visibleMultilineText returns it; the message as given is kept in
    // a property, which is what text() reads.
    m_text->setProperty("message", message);
    // All three buttons, Cancel included, store their answer and then accept. The order matters:
    // accept() ends the dialog, and askOverwrite reads answer() after that.
    const auto button = [this](const QString& label, ButtonKind kind, OverwriteAnswer answer) {
        auto* b = new QPushButton(label, this);
        setButtonKind(b, kind);
        // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would
        // then take Return. With this off, Return goes to the default button set below.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, answer] {
            m_answer = answer;
            accept();
        });
        m_buttons.append(b);
        return b;
    };
    QPushButton* cancel = button(QStringLiteral("Cancel"), ButtonKind::Text, OverwriteAnswer::Cancel);
    QPushButton* once = button(QStringLiteral("Overwrite once"), ButtonKind::Outlined, OverwriteAnswer::Once);
    QPushButton* session =
        button(QStringLiteral("Overwrite this session"), ButtonKind::Filled, OverwriteAnswer::Session);
    session->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(once);
    buttons->addWidget(session);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(headline);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
}

QString OverwriteDialog::text() const
{
    return m_text->property("message").toString();
}

QCoro::Task<OverwriteAnswer> askOverwrite(QWidget* parent, QString message)
{
    auto* dialog = new OverwriteDialog(message, parent);
    // The dialog is a child of `parent`, which may be destroyed while this coroutine is suspended.
    // The guard is then null, the dialog is not touched and the answer stays Cancel.
    const QPointer<OverwriteDialog> guard(dialog);
    const int code = co_await openAndWait(dialog);
    OverwriteAnswer answer = OverwriteAnswer::Cancel;
    if (guard) {
        if (code == QDialog::Accepted)
            answer = dialog->answer();
        dialog->deleteLater();
    }
    co_return answer;
}

QCoro::Task<std::optional<QString>> askName(QWidget* parent, QString hint, QString title)
{
    auto* dialog = new EntryNameDialog(title, hint, parent);
    const QPointer<EntryNameDialog> guard(dialog);
    const int code = co_await openAndWait(dialog);
    std::optional<QString> name;
    // A dialog destroyed during the wait leaves the name unset, the same result as cancelling.
    if (guard) {
        if (code == QDialog::Accepted && !dialog->name().isEmpty())
            name = dialog->name();
        dialog->deleteLater();
    }
    co_return name;
}

} // namespace velkor
