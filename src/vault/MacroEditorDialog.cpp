/*
 * Asks for a macro's name and body and hands them back as a draft. The constructor fills the
 * fields from the initial draft; save() checks them, stores the answer and accepts, while Cancel
 * rejects without storing one. showMacroDialog() wraps this in a coroutine that yields the draft
 * or nothing.
 */
#include "vault/MacroEditorDialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "vault/FormField.h"

namespace velkor {

MacroEditorDialog::MacroEditorDialog(QWidget* parent, const QString& title, const MacroDraft& initial)
    : VaultDialog(parent, title, contentWidth)
{
    setObjectName(QStringLiteral("macroEditor"));
    m_name = new QLineEdit(initial.name);
    m_name->setPlaceholderText(QStringLiteral("e.g. Deploy"));
    m_nameField = new FormField(QStringLiteral("Name"), m_name);
    contentLayout()->addWidget(m_nameField);

    m_body = new QPlainTextEdit;
    m_body->setPlainText(initial.body);
    m_body->setPlaceholderText(QStringLiteral("Raw input will be replayed as-is"));
    // Tab moves on to the next control, so it types no tab character; tabs in pasted or initial
    // text stay.
    m_body->setTabChangesFocus(true);
    m_body->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_bodyField = new FormField(QStringLiteral("Body"), m_body);
    contentLayout()->addWidget(m_bodyField);
    contentLayout()->addStretch(1);

    m_cancel = addAction(QStringLiteral("Cancel"), ButtonKind::Text);
    m_save = addAction(QStringLiteral("Save"), ButtonKind::Filled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &MacroEditorDialog::save);
    // An edit clears the field's error at once, without waiting for the next save.
    connect(m_name, &QLineEdit::textEdited, m_nameField, [this] { m_nameField->setError({}); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        m_bodyField->setError({});
        fitBody();
    });
    // The initial text was set before textChanged was connected, so the first fit has to be made
    // by hand.
    fitBody();
}

void MacroEditorDialog::fitBody()
{
    // Four lines at first, growing with the text up to ten; beyond that the field scrolls.
    fitLines(m_body, bodyMinLines, bodyMaxLines);
}

void MacroEditorDialog::save()
{
    const QString name = m_name->text().trimmed();
    // The body is trimmed only for the check below and kept whole otherwise: "ls" with a line
    // break after it keeps the break, while blanks alone are refused. The name is stored trimmed.
    const QString body = m_body->toPlainText();
    if (!checkRequired(
            {{m_nameField, m_name, !name.isEmpty(), QStringLiteral("Enter a name.")},
             {m_bodyField, m_body, !body.trimmed().isEmpty(), QStringLiteral("Enter the input to replay.")}}))
        return;
    // Stored before accept(), which ends the dialog, so the answer is there for whoever waits on
    // it.
    m_answer = MacroDraft{name, body};
    accept();
}

void MacroEditorDialog::showEvent(QShowEvent* event)
{
    VaultDialog::showEvent(event);
    m_name->setFocus(Qt::OtherFocusReason);
}

// Title and draft are taken by value so that they live in the coroutine's own frame while it is
// suspended. A null context gives a dialog without a parent.
QCoro::Task<std::optional<MacroDraft>> showMacroDialog(QWidget* context, QString title, MacroDraft initial)
{
    // Made outside the co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    auto* dialog = new MacroEditorDialog(context ? context->window() : nullptr, title, initial);
    co_return co_await askDialog(dialog);
}

} // namespace velkor
