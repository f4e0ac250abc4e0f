/*
 * A modal form for one snippet: name, optional trigger and body. showSnippetEditor() creates the
 * dialog and waits for it through askDialog(). Save checks the fields, stores the answer and only
 * then accepts, while Cancel rejects and leaves the answer empty. Editing a field clears its error
 * mark, and the body is resized after each change.
 */
#include "vault/SnippetEditorDialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "vault/FormField.h"

namespace velkor {

SnippetEditorDialog::SnippetEditorDialog(QWidget* parent, const QString& title,
                                         const SnippetEditorResult& initial)
    : VaultDialog(parent, title, contentWidth)
{
    setObjectName(QStringLiteral("snippetEditor"));
    m_name = new QLineEdit(initial.name);
    m_name->setPlaceholderText(QStringLiteral("e.g. Restart service"));
    m_nameField = new FormField(QStringLiteral("Name"), m_name);
    contentLayout()->addWidget(m_nameField);

    m_trigger = new QLineEdit(initial.trigger);
    m_trigger->setPlaceholderText(QStringLiteral("e.g. rs"));
    // This field is not kept in a member because an optional trigger never gets an error mark.
    contentLayout()->addWidget(new FormField(QStringLiteral("Trigger (optional)"), m_trigger));

    m_body = new QPlainTextEdit;
    m_body->setPlainText(initial.body);
    m_body->setPlaceholderText(QStringLiteral("Each line will be sent with Enter"));
    // Tab leaves the body for the next control instead of being typed into it.
    m_body->setTabChangesFocus(true);
    // Each typed line stays one line on screen, so line breaks seen are the ones in the text.
    m_body->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_bodyField = new FormField(QStringLiteral("Body"), m_body);
    contentLayout()->addWidget(m_bodyField);
    contentLayout()->addStretch(1);

    m_cancel = addAction(QStringLiteral("Cancel"), ButtonKind::Text);
    m_save = addAction(QStringLiteral("Save"), ButtonKind::Filled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &SnippetEditorDialog::save);
    // Reacts only to the user's typing, not to text set in code.
    connect(m_name, &QLineEdit::textEdited, m_nameField, [this] { m_nameField->setError({}); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        m_bodyField->setError({});
        fitBody();
    });
    // The body got its initial text before textChanged was connected, so it needs this first fit.
    fitBody();
}

void SnippetEditorDialog::fitBody()
{
    // Four lines at first, growing with the text up to ten; beyond that the field scrolls.
    fitLines(m_body, bodyMinLines, bodyMaxLines);
}

// Both fields are judged on trimmed text, but only the name and trigger are stored trimmed. A body
// of "  ls" keeps its indent, and one with only spaces or line breaks is refused.
void SnippetEditorDialog::save()
{
    const QString name = m_name->text().trimmed();
    const QString body = m_body->toPlainText();
    if (!checkRequired(
            {{m_nameField, m_name, !name.isEmpty(), QStringLiteral("Enter a name.")},
             {m_bodyField, m_body, !body.trimmed().isEmpty(), QStringLiteral("Enter the lines to send.")}}))
        return;
    // The answer must be in place before accept() ends the dialog. A blank trigger is stored as an
    // empty string.
    m_answer = SnippetEditorResult{name, m_trigger->text().trimmed(), body};
    accept();
}

void SnippetEditorDialog::showEvent(QShowEvent* event)
{
    VaultDialog::showEvent(event);
    // Comes after the base class's handling so that typing starts in the name field.
    m_name->setFocus(Qt::OtherFocusReason);
}

// The parameters are values, not references, so they remain valid in the coroutine's frame.
// Without a context the dialog has no parent window.
QCoro::Task<std::optional<SnippetEditorResult>> showSnippetEditor(QWidget* context, QString title,
                                                                  SnippetEditorResult initial)
{
    // Made outside the co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    auto* dialog = new SnippetEditorDialog(context ? context->window() : nullptr, title, initial);
    co_return co_await askDialog(dialog);
}

} // namespace velkor
