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

// What the macro dialog answers: the name trimmed, the body exactly as typed.
struct MacroDraft
{
    QString name;
    QString body;
};

// The modal form of one macro. Save needs a name and a body with more than blanks; a missing one is
// marked at its field and the dialog stays open with everything as typed.
class MacroEditorDialog final : public VaultDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacroEditorDialog)

public:
    static constexpr int contentWidth = 560;
    static constexpr int bodyMinLines = 4;
    static constexpr int bodyMaxLines = 10;

    MacroEditorDialog(QWidget* parent, const QString& title, const MacroDraft& initial);

    const std::optional<MacroDraft>& answer() const { return m_answer; }
    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* bodyField() const { return m_body; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitBody();
    void save();

    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_body = nullptr;
    FormField* m_nameField = nullptr;
    FormField* m_bodyField = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    std::optional<MacroDraft> m_answer;
};

// None after Cancel or a dismissal.
QCoro::Task<std::optional<MacroDraft>> showMacroDialog(QWidget* context, QString title,
                                                       MacroDraft initial = {});

} // namespace velkor
