#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velkor {

// The WireGuard config editor in its three forms: add, import (name and text from the file) and
// edit. "Cancel" and every other way out answer no; the filled confirm button answers yes.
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

private:
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_config = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace velkor
