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

// The modal form of one snippet. Save needs a name and a body with more than blanks; a missing one
// is marked at its field and the dialog stays open with everything as typed.
class SnippetEditorDialog final : public VaultDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnippetEditorDialog)

public:
    static constexpr int contentWidth = 560;
    static constexpr int bodyMinLines = 4;
    static constexpr int bodyMaxLines = 10;

    SnippetEditorDialog(QWidget* parent, const QString& title, const SnippetEditorResult& initial);

    const std::optional<SnippetEditorResult>& answer() const { return m_answer; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* triggerField() const { return m_trigger; }
    QPlainTextEdit* bodyField() const { return m_body; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitBody();
    void save();

    QLineEdit* m_name = nullptr;
    QLineEdit* m_trigger = nullptr;
    QPlainTextEdit* m_body = nullptr;
    FormField* m_nameField = nullptr;
    FormField* m_bodyField = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    std::optional<SnippetEditorResult> m_answer;
};

QCoro::Task<std::optional<SnippetEditorResult>> showSnippetEditor(QWidget* context, QString title,
                                                                  SnippetEditorResult initial = {});

} // namespace velkor
