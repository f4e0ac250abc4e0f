#pragma once

#include <functional>

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velkor {

// One account dialog: a title, a column of single-line fields 420 px wide (and at most one
// drop-down), "Cancel" and a filled confirm button. Confirming with input that fails the check
// keeps the dialog open and says nothing; closing it any other way gives no result.
class AccountFormDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountFormDialog)

public:
    struct Field
    {
        QString label;
        bool hidden = false;
        QString hint; // a line under the field
        QString initial;
    };
    struct Choice
    {
        QString label;
        QStringList entries;
        QStringList values;
        int initial = 0;
    };
    using Check = std::function<bool(const AccountFormDialog&)>;

    AccountFormDialog(const QString& title, QList<Field> fields, const QString& confirmLabel, Check check,
                      QWidget* parent = nullptr, const Choice* choice = nullptr);

    // The field's text as typed.
    QString text(int field) const;
    // The chosen value of the drop-down.
    QString choice() const;
    QLineEdit* field(int index) const { return m_fields.at(index); }
    QComboBox* choiceBox() const { return m_choice; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

    static constexpr int fieldWidth = 420;

private:
    void tryConfirm();

    QList<QLineEdit*> m_fields;
    QComboBox* m_choice = nullptr;
    QStringList m_choiceValues;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    Check m_check;
};

} // namespace velkor
