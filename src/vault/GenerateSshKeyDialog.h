/*
 * Declares the dialog that gathers key generation settings and the coroutine that shows it and
 * awaits its answer.
 */
#pragma once

#include <optional>

#include <qcorotask.h>

#include "vault/SshKeyEditorResult.h"
#include "vault/VaultDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velkor {

class FormField;

// Chooses how a new key pair is made: the algorithm, the RSA size (only shown for RSA) and the
// passphrase the private key is encrypted with.
class GenerateSshKeyDialog final : public VaultDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GenerateSshKeyDialog)

public:
    static constexpr int contentWidth = 520;
    // Has to be one of the sizes the dialog offers, since the constructor selects it by searching
    // the list.
    static constexpr quint32 defaultRsaBits = 3072;

    GenerateSshKeyDialog(QWidget* parent, const QString& initialPassphrase);

    // Empty until "Generate" is clicked, and still empty after "Cancel".
    const std::optional<KeyGenerationRequest>& answer() const { return m_answer; }
    QComboBox* algorithmChoice() const { return m_algorithm; }
    QComboBox* rsaSizeChoice() const { return m_rsaSize; }
    FormField* rsaSizeField() const { return m_rsaField; }
    QLineEdit* passphraseField() const { return m_passphrase; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QComboBox* m_algorithm = nullptr;
    QComboBox* m_rsaSize = nullptr;
    // Wraps m_rsaSize with its label, so hiding this hides both and keeps the chosen size.
    FormField* m_rsaField = nullptr;
    QLineEdit* m_passphrase = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_generate = nullptr;
    std::optional<KeyGenerationRequest> m_answer;
};

// The passphrase is passed by value, so the coroutine keeps its own copy; it prefills the field. A
// null context gives a dialog without a parent.
QCoro::Task<std::optional<KeyGenerationRequest>> showGenerateSshKeyDialog(QWidget* context,
                                                                          QString initialPassphrase);

} // namespace velkor
