#pragma once

#include <functional>

#include <QDialog>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkor {

// Asks for a new master key twice. A first key (none set yet) must open every secret already
// stored, so that a key typed on a second device matches the one that encrypted the data.
class MasterKeyDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MasterKeyDialog)

public:
    using Check = std::function<QCoro::Task<bool>(QString key)>;

    MasterKeyDialog(bool hasMasterKey, Check opensStoredSecrets, QWidget* parent = nullptr);

    // The key as typed (untrimmed), once the dialog was accepted.
    const QString& key() const { return m_key; }
    bool isBusy() const { return m_busy; }

    QLineEdit* keyField() const { return m_keyField; }
    QLineEdit* confirmField() const { return m_confirmField; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

    // The Save button and Enter in either field.
    void submit();
    void reject() override;

private:
    QCoro::Task<void> submitSteps();
    void setError(const QString& text);
    void setBusy(bool busy);

    bool m_hasMasterKey;
    Check m_check;
    QString m_key;
    bool m_busy = false;
    QLineEdit* m_keyField = nullptr;
    QLineEdit* m_confirmField = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace velkor
