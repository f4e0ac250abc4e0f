#pragma once

#include <optional>

#include <QString>
#include <qcorotask.h>

#include "vault/SshKeyEditorResult.h"
#include "vault/VaultDialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velkor {

class FormField;
class RevealableTextEdit;

// The modal form of one keychain key, in which a key is typed, pasted or generated. The private
// key is covered until the user reveals it. Save needs a name and a private key; a missing one is
// marked at its field and the dialog stays open.
class SshKeyEditorDialog final : public VaultDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SshKeyEditorDialog)

public:
    static constexpr int contentWidth = 640;

    SshKeyEditorDialog(QWidget* parent, const QString& title, const SshKeyEditorResult& initial,
                       SshKeyGenerator generator);

    const std::optional<SshKeyEditorResult>& answer() const { return m_answer; }
    bool isGenerating() const { return m_generating; }

    QLineEdit* nameField() const { return m_name; }
    RevealableTextEdit* privateKeyField() const { return m_privateKey; }
    QLineEdit* passphraseField() const { return m_passphrase; }
    QPlainTextEdit* publicKeyField() const { return m_publicKey; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> generate();
    void setGenerating(bool generating);
    void save();

    SshKeyGenerator m_generator;
    QLineEdit* m_name = nullptr;
    RevealableTextEdit* m_privateKey = nullptr;
    QLineEdit* m_passphrase = nullptr;
    QPlainTextEdit* m_publicKey = nullptr;
    FormField* m_nameField = nullptr;
    FormField* m_privateKeyField = nullptr;
    QPushButton* m_generate = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    bool m_generating = false;
    std::optional<SshKeyEditorResult> m_answer;
};

QCoro::Task<std::optional<SshKeyEditorResult>>
showSshKeyEditor(QWidget* context, QString title, SshKeyEditorResult initial, SshKeyGenerator generator);

} // namespace velkor
