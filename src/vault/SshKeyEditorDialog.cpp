#include "vault/SshKeyEditorDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "vault/FormField.h"
#include "vault/GenerateSshKeyDialog.h"
#include "vault/RevealableTextEdit.h"
#include "widgets/SnackBar.h"

namespace velkor {

SshKeyEditorDialog::SshKeyEditorDialog(QWidget* parent, const QString& title,
                                       const SshKeyEditorResult& initial, SshKeyGenerator generator)
    : VaultDialog(parent, title, contentWidth), m_generator(std::move(generator))
{
    setObjectName(QStringLiteral("sshKeyEditor"));
    QVBoxLayout* form = contentLayout();

    m_name = new QLineEdit(initial.name);
    m_nameField = new FormField(QStringLiteral("Name"), m_name, QStringLiteral("Example: Ondrel Laptop Key"));
    form->addWidget(m_nameField);

    m_privateKey = new RevealableTextEdit(10, this);
    m_privateKey->setText(initial.privateKeyPem);
    m_privateKeyField = new FormField(
        QStringLiteral("Private key (PEM/OpenSSH)"), m_privateKey,
        QStringLiteral("Paste the full private key block, e.g. -----BEGIN OPENSSH PRIVATE KEY-----"));
    m_privateKey->editor()->setAccessibleName(QStringLiteral("Private key (PEM/OpenSSH)"));
    form->addWidget(m_privateKeyField);

    auto* keyActions = new QHBoxLayout;
    keyActions->addWidget(m_privateKey->toggleButton());
    keyActions->addStretch(1);
    m_generate = new QPushButton(QStringLiteral("Generate"));
    setButtonKind(m_generate, ButtonKind::Text);
    m_generate->setAutoDefault(false);
    keyActions->addWidget(m_generate);
    form->addLayout(keyActions);

    m_passphrase = makeSecretField();
    m_passphrase->setText(initial.passphrase);
    form->addWidget(new FormField(QStringLiteral("Passphrase (optional)"), m_passphrase));

    m_publicKey = new QPlainTextEdit(initial.publicKeyOpenSsh);
    m_publicKey->setTabChangesFocus(true);
    m_publicKey->setFixedHeight(3 * m_publicKey->fontMetrics().lineSpacing() + 24);
    form->addWidget(
        new FormField(QStringLiteral("Public key (optional)"), m_publicKey,
                      QStringLiteral("Optional; paste the ssh-ed25519/ssh-rsa line for easy copy/paste.\n"
                                     "Tip: generate it with: ssh-keygen -y -f <private_key_file>")));
    form->addStretch(1);

    m_cancel = addAction(QStringLiteral("Cancel"), ButtonKind::Text);
    m_save = addAction(QStringLiteral("Save"), ButtonKind::Filled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &SshKeyEditorDialog::save);
    connect(m_generate, &QPushButton::clicked, this, [this] { spawn(generate()); });
    connect(m_name, &QLineEdit::textEdited, m_nameField, [this] { m_nameField->setError({}); });
    connect(m_privateKey, &RevealableTextEdit::textChanged, m_privateKeyField,
            [this] { m_privateKeyField->setError({}); });
}

void SshKeyEditorDialog::setGenerating(bool generating)
{
    m_generating = generating;
    m_generate->setText(generating ? QStringLiteral("Generating…") : QStringLiteral("Generate"));
    m_generate->setEnabled(!generating);
    m_save->setEnabled(!generating);
}

QCoro::Task<void> SshKeyEditorDialog::generate()
{
    const QPointer<SshKeyEditorDialog> self(this);
    const std::optional<KeyGenerationRequest> request =
        co_await showGenerateSshKeyDialog(this, m_passphrase->text());
    if (!request || !self || !self->isVisible())
        co_return;
    setGenerating(true);
    // A copy, so the generator outlives this dialog while it runs.
    const SshKeyGenerator generator = m_generator;
    Result<GeneratedSshKey> key = makeError(ErrorKind::State, QStringLiteral("not available"));
    if (generator)
        key = co_await generator(request->algorithm, request->rsaBits, request->passphrase);
    // A key that arrives after the editor closed is dropped.
    if (!self || !self->isVisible())
        co_return;
    if (key) {
        m_privateKey->setText(key->privateKey.trimmed());
        m_publicKey->setPlainText(key->publicKey.trimmed());
        m_passphrase->setText(request->passphrase);
    } else {
        SnackBar::show(this, QStringLiteral("Failed to generate SSH key: ") + key.error().message);
    }
    setGenerating(false);
}

void SshKeyEditorDialog::save()
{
    if (m_generating)
        return;
    const QString name = m_name->text().trimmed();
    const QString privateKey = m_privateKey->text().trimmed();
    m_nameField->setError(name.isEmpty() ? QStringLiteral("Enter a name.") : QString());
    m_privateKeyField->setError(privateKey.isEmpty() ? QStringLiteral("Paste or generate a private key.")
                                                     : QString());
    if (name.isEmpty()) {
        revealField(m_name);
        return;
    }
    if (privateKey.isEmpty()) {
        revealField(m_privateKey->editor());
        return;
    }
    m_answer =
        SshKeyEditorResult{name, privateKey, m_passphrase->text(), m_publicKey->toPlainText().trimmed()};
    accept();
}

void SshKeyEditorDialog::showEvent(QShowEvent* event)
{
    VaultDialog::showEvent(event);
    m_name->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<SshKeyEditorResult>>
showSshKeyEditor(QWidget* context, QString title, SshKeyEditorResult initial, SshKeyGenerator generator)
{
    QWidget* parent = context ? context->window() : nullptr;
    co_return co_await askDialog(new SshKeyEditorDialog(parent, title, initial, std::move(generator)));
}

} // namespace velkor
