#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velkor {

// One account dialog: a title, a column of single-line fields 420 px wide (and at most one
// drop-down), "Cancel" and a filled confirm button. Confirming with input that fails the check
// keeps the dialog open, marks the field and says what it needs; closing it any other way gives no
// result. With a submit step the dialog stays open while the step runs and shows the reason it
// gives back.
class AccountFormDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountFormDialog)

public:
    struct Field
    {
        QString label;
        bool hidden = false;
        QString hint{}; // a line under the field
        QString initial{};
    };
    struct Choice
    {
        QString label;
        QStringList entries;
        QStringList values;
        int initial = 0;
    };
    // What keeps the input from being sent: the field to mend and what it needs.
    struct Problem
    {
        int field = 0;
        QString text;
    };
    using Check = std::function<std::optional<Problem>(const AccountFormDialog&)>;
    // Runs once the check passes, with the buttons off: none closes the dialog as confirmed; a
    // text is shown under the fields in the error colour and the dialog stays open.
    using Submit = std::function<QCoro::Task<std::optional<QString>>(const AccountFormDialog&)>;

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
    QLabel* errorLabel() const { return m_error; }
    // The label above a field; in the error colour while the field is the one to mend.
    QLabel* fieldLabel(int index) const { return m_labels.at(index); }
    // The field the last failed check marked, or -1.
    int markedField() const { return m_marked; }
    void setSubmit(Submit submit) { m_submit = std::move(submit); }
    bool submitting() const { return m_submitting; }
    // Closing is ignored while the submit step runs: its outcome must reach the caller.
    void reject() override;

    static constexpr int fieldWidth = 420;

private:
    void tryConfirm();
    QCoro::Task<void> submitNow();
    void setBusy(bool busy);

    void mark(int field);

    QList<QLineEdit*> m_fields;
    QList<QLabel*> m_labels;
    int m_marked = -1;
    QComboBox* m_choice = nullptr;
    QStringList m_choiceValues;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_error = nullptr;
    Check m_check;
    Submit m_submit;
    bool m_submitting = false;
};

} // namespace velkor
