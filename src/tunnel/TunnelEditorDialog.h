#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velkor {

// The WireGuard config editor in its three forms: add, import (name and text from the file) and
// edit. "Cancel" and every other way out answer no. The filled confirm button asks for a check
// (confirmRequested) and the dialog stays open with its text until the owner accepts it, so that a
// refused config is mended rather than typed again.
class TunnelEditorDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelEditorDialog)

public:
    enum class Variant
    {
        Add,
        Import,
        Edit
    };

    TunnelEditorDialog(Variant variant, const QString& name, const QString& configText,
                       QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* configField() const { return m_config; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The line under the fields that says why the last confirm was not taken; hidden when empty.
    QLabel* problemLabel() const { return m_problem; }
    void showProblem(const QString& text);
    // While the config is checked, confirming again does nothing.
    void setChecking(bool checking);

Q_SIGNALS:
    void confirmRequested();

private:
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_config = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace velkor
