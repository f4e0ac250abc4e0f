#pragma once

#include <functional>

#include <QDialog>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkor {

// The master key of a run whose system keychain does not answer. NewKey asks for a key twice, to
// seal the passwords and keys saved this run; OpenStored asks once for the key that opens what is
// stored, checked before the dialog closes, and may be skipped. Either way the key is kept in
// memory only, so the text says it is asked for again at the next start.
class RunMasterKeyDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunMasterKeyDialog)

public:
    enum class Purpose
    {
        NewKey,
        OpenStored,
    };
    using Check = std::function<QCoro::Task<bool>(QString key)>;

    // opens: OpenStored's check; a key it refuses keeps the dialog open with the error.
    RunMasterKeyDialog(Purpose purpose, Check opens, QWidget* parent = nullptr);

    // The key as typed, once the dialog was accepted.
    const QString& key() const { return m_key; }
    bool isBusy() const { return m_busy; }

    QLineEdit* keyField() const { return m_keyField; }
    // None for OpenStored.
    QLineEdit* confirmField() const { return m_confirmField; }
    QLabel* errorLabel() const { return m_error; }
    // "Cancel" for NewKey, "Skip" for OpenStored.
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* acceptButton() const { return m_accept; }

    void submit();
    void reject() override;

private:
    QCoro::Task<void> submitSteps();
    void setError(const QString& text);
    void setBusy(bool busy);

    Purpose m_purpose;
    Check m_opens;
    QString m_key;
    bool m_busy = false;
    QLineEdit* m_keyField = nullptr;
    QLineEdit* m_confirmField = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_accept = nullptr;
};

} // namespace velkor
