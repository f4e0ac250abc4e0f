#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

#include "vault/VaultDialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velkor {

class FormField;

// What the snippet editor answers: the name and trigger trimmed, the body exactly as typed.
struct SnippetEditorResult
{
    QString name;
    QString trigger;
    QString body;
};

// What the macro editor answers: the name trimmed, the body exactly as typed.
struct MacroDraft
{
    QString name;
    QString body;
};

// The modal form of one snippet or macro: a name, for a snippet an optional trigger, and the body.
// Save needs a name and a body with more than blanks; a missing one is marked at its field and the
// dialog stays open with everything as typed.
class RunEditorDialog final : public VaultDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunEditorDialog)

public:
    // What tells the two apart.
    struct Kind
    {
        const char* objectName;
        const char* namePlaceholder;
        bool hasTrigger;
        const char* bodyPlaceholder;
        const char* bodyMissing; // the body field's error when it is left blank
    };
    static const Kind snippet;
    static const Kind macro;

    static constexpr int contentWidth = 560;
    static constexpr int bodyMinLines = 4;
    static constexpr int bodyMaxLines = 10;

    RunEditorDialog(QWidget* parent, const QString& title, const Kind& kind,
                    const SnippetEditorResult& initial);

    const std::optional<SnippetEditorResult>& answer() const { return m_answer; }
    QLineEdit* nameField() const { return m_name; }
    // None for a macro.
    QLineEdit* triggerField() const { return m_trigger; }
    QPlainTextEdit* bodyField() const { return m_body; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitBody();
    void save();

    const Kind& m_kind;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_trigger = nullptr;
    QPlainTextEdit* m_body = nullptr;
    FormField* m_nameField = nullptr;
    FormField* m_bodyField = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    std::optional<SnippetEditorResult> m_answer;
};

// None after Cancel or a dismissal.
QCoro::Task<std::optional<SnippetEditorResult>> showSnippetEditor(QWidget* context, QString title,
                                                                  SnippetEditorResult initial = {});
QCoro::Task<std::optional<MacroDraft>> showMacroDialog(QWidget* context, QString title,
                                                       MacroDraft initial = {});

} // namespace velkor
