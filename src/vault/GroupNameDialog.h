#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

#include "vault/VaultDialog.h"

class QLineEdit;
class QPushButton;

namespace velkor {

class FormField;

// Asks for a group's name. Enter in the field or "Save" answers the trimmed name; a blank one is
// marked at the field and the dialog stays open.
class GroupNameDialog final : public VaultDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GroupNameDialog)

public:
    GroupNameDialog(QWidget* parent, const QString& title, const QString& initialName);

    const std::optional<QString>& answer() const { return m_answer; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void save();

    QLineEdit* m_name = nullptr;
    FormField* m_field = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    std::optional<QString> m_answer;
};

// The trimmed name, or none when the dialog was cancelled or dismissed.
QCoro::Task<std::optional<QString>> showGroupNameDialog(QWidget* context, QString title,
                                                        QString initialName = {});

} // namespace velkor
