/*
 * One form edits both snippets and macros, with a Kind supplying the texts and deciding whether
 * there is a trigger field. The show functions create the dialog, wait for it through askDialog()
 * and return its answer. The answer is set only by a save that passes the checks, so a cancelled
 * dialog gives none. Macros travel through the same SnippetEditorResult with an empty trigger and
 * are converted at both ends.
 */
#include "vault/RunEditorDialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "vault/FormField.h"

namespace velkor {

// The values are positional and must follow the order of the fields in Kind.
const RunEditorDialog::Kind RunEditorDialog::snippet{"snippetEditor", "e.g. Restart service", true,
                                                     "Each line will be sent with Enter",
                                                     "Enter the lines to send."};
const RunEditorDialog::Kind RunEditorDialog::macro{
    "macroEditor", "e.g. Deploy", false, "Raw input will be replayed as-is", "Enter the input to replay."};

RunEditorDialog::RunEditorDialog(QWidget* parent, const QString& title, const Kind& kind,
                                 const SnippetEditorResult& initial)
    : VaultDialog(parent, title, contentWidth), m_kind(kind)
{
    setObjectName(QString::fromLatin1(kind.objectName));
    m_name = new QLineEdit(initial.name);
    m_name->setPlaceholderText(QString::fromUtf8(kind.namePlaceholder));
    m_nameField = new FormField(QStringLiteral("Name"), m_name);
    contentLayout()->addWidget(m_nameField);

    // For a macro m_trigger stays null, which save() has to allow for.
    if (kind.hasTrigger) {
        m_trigger = new QLineEdit(initial.trigger);
        m_trigger->setPlaceholderText(QStringLiteral("e.g. rs"));
        contentLayout()->addWidget(new FormField(QStringLiteral("Trigger (optional)"), m_trigger));
    }

    m_body = new QPlainTextEdit;
    m_body->setPlainText(initial.body);
    m_body->setPlaceholderText(QString::fromUtf8(kind.bodyPlaceholder));
    // Tab moves on to the next control instead of typing a tab into the body.
    m_body->setTabChangesFocus(true);
    m_body->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_bodyField = new FormField(QStringLiteral("Body"), m_body);
    contentLayout()->addWidget(m_bodyField);
    contentLayout()->addStretch(1);

    m_cancel = addAction(QStringLiteral("Cancel"), ButtonKind::Text);
    m_save = addAction(QStringLiteral("Save"), ButtonKind::Filled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &RunEditorDialog::save);
    // textEdited fires only for the user's own edits. The plain text editor has just textChanged,
    // which also fires for changes made in code.
    connect(m_name, &QLineEdit::textEdited, m_nameField, [this] { m_nameField->setError({}); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        m_bodyField->setError({});
        fitBody();
    });
    // The initial text was set before the signal was connected, so the first fit is made by hand.
    fitBody();
}

void RunEditorDialog::fitBody()
{
    // Four lines at first, growing with the text up to ten; beyond that the field scrolls.
    fitLines(m_body, bodyMinLines, bodyMaxLines);
}

// The body is trimmed only for the check: "  ls" is stored with its indent, while a body of blank
// lines is refused. A name of " Deploy " becomes "Deploy".
void RunEditorDialog::save()
{
    const QString name = m_name->text().trimmed();
    const QString body = m_body->toPlainText();
    if (!checkRequired(
            {{m_nameField, m_name, !name.isEmpty(), QStringLiteral("Enter a name.")},
             {m_bodyField, m_body, !body.trimmed().isEmpty(), QString::fromUtf8(m_kind.bodyMissing)}}))
        return;
    // Stored before accept(), so the answer is ready once the dialog finishes.
    m_answer = SnippetEditorResult{name, m_trigger ? m_trigger->text().trimmed() : QString(), body};
    accept();
}

void RunEditorDialog::showEvent(QShowEvent* event)
{
    // The focus is set after the base class has handled the event, so the name field has the last
    // word.
    VaultDialog::showEvent(event);
    m_name->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<SnippetEditorResult>> showSnippetEditor(QWidget* context, QString title,
                                                                  SnippetEditorResult initial)
{
    // Made outside the co_await: GCC 12 destroys temporaries of a conditional inside one twice.
    auto* dialog =
        new RunEditorDialog(context ? context->window() : nullptr, title, RunEditorDialog::snippet, initial);
    co_return co_await askDialog(dialog);
}

// Title and draft are taken by value because the coroutine needs them in its own frame. A null
// context gives a dialog without a parent.
QCoro::Task<std::optional<MacroDraft>> showMacroDialog(QWidget* context, QString title, MacroDraft initial)
{
    auto* dialog = new RunEditorDialog(context ? context->window() : nullptr, title, RunEditorDialog::macro,
                                       SnippetEditorResult{initial.name, {}, initial.body});
    const std::optional<SnippetEditorResult> answer = co_await askDialog(dialog);
    // No answer means the dialog was left without saving, which stays distinct from an empty
    // draft.
    if (!answer)
        co_return std::nullopt;
    co_return MacroDraft{answer->name, answer->body};
}

} // namespace velkor
