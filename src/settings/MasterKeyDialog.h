#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkor {

// Asks for a master key. Settings set or change it (typed twice); a run whose system keychain does
// not answer asks for a key kept in memory only: a new one (typed twice) to seal what is saved this
// run, or the one that opens what is stored, which may be skipped. A key with a check to pass (the
// first key set, the key that opens what is stored) is checked before the dialog closes.
class MasterKeyDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MasterKeyDialog)

public:
    enum class Purpose
    {
        // None set yet: the key must open every secret already stored, so that a key typed on a
        // second device matches the one that encrypted the data.
        Set,
        Change,
        // The keychain does not answer.
        RunNewKey,
        OpenStored,
    };
    using Check = std::function<QCoro::Task<bool>(QString key)>;

    // check: Set's and OpenStored's; a key it refuses keeps the dialog open with the error.
    MasterKeyDialog(Purpose purpose, Check check, QWidget* parent = nullptr);

    // The key as typed (untrimmed), once the dialog was accepted.
    const QString& key() const { return m_key; }
    bool isBusy() const { return m_busy; }

    QLineEdit* keyField() const { return m_keyField; }
    // None for OpenStored.
    QLineEdit* confirmField() const { return m_confirmField; }
    QLabel* errorLabel() const { return m_error; }
    // "Skip" for OpenStored, else "Cancel".
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* acceptButton() const { return m_accept; }

    // The accept button and Enter in a field.
    void submit();
    void reject() override;

private:
    QCoro::Task<void> submitSteps();
    void setError(const QString& text);
    void setBusy(bool busy);

    Purpose m_purpose;
    Check m_check;
    QString m_key;
    bool m_busy = false;
    QLineEdit* m_keyField = nullptr;
    QLineEdit* m_confirmField = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_accept = nullptr;
};

// Shows the dialog over parent and gives the key once accepted; nothing when it was cancelled or
// skipped, or parent is gone.
QCoro::Task<std::optional<QString>> askMasterKey(QPointer<QWidget> parent, MasterKeyDialog::Purpose purpose,
                                                 MasterKeyDialog::Check check);

} // namespace velkor
