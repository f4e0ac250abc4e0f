/*
 * Collects the settings for a new SSH key pair and hands them back as a request; the key itself
 * isn't made here. Both combo boxes carry their values as item data, so the handlers never parse
 * the labels shown. A change of algorithm shows or hides the RSA size, and "Generate" packs the
 * current choices into the answer before it accepts.
 */
#include "vault/GenerateSshKeyDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "vault/FormField.h"

namespace velkor {

namespace {

// The text shown in the list and the string that goes into the request. The constructor compares
// the value "rsa" in two places, so it can't be changed here alone.
struct AlgorithmChoice
{
    const char* label;
    const char* value;
};
// The first entry is the one selected at the start, because a combo box selects the first item it
// is given.
constexpr AlgorithmChoice kAlgorithms[] = {
    {"Ed25519 (recommended)", "ed25519"}, {"RSA", "rsa"},
    {"ECDSA P-256", "ecdsa-p256"},        {"ECDSA P-384", "ecdsa-p384"},
    {"ECDSA P-521", "ecdsa-p521"},
};
constexpr quint32 kRsaSizes[] = {2048, 3072, 4096};

} // namespace

GenerateSshKeyDialog::GenerateSshKeyDialog(QWidget* parent, const QString& initialPassphrase)
    : VaultDialog(parent, QStringLiteral("Generate SSH key"), contentWidth)
{
    setObjectName(QStringLiteral("generateSshKeyDialog"));
    m_algorithm = new QComboBox;
    for (const AlgorithmChoice& choice : kAlgorithms)
        m_algorithm->addItem(QString::fromLatin1(choice.label), QString::fromLatin1(choice.value));
    contentLayout()->addWidget(new FormField(QStringLiteral("Algorithm"), m_algorithm));

    m_rsaSize = new QComboBox;
    for (quint32 bits : kRsaSizes)
        m_rsaSize->addItem(QString::number(bits) + QStringLiteral(" bits"), bits);
    // Finds 3072 at index 1. A default that isn't in kRsaSizes would give -1, which leaves nothing
    // selected and a size of 0 in the request.
    m_rsaSize->setCurrentIndex(m_rsaSize->findData(defaultRsaBits));
    m_rsaField = new FormField(QStringLiteral("RSA key size"), m_rsaSize);
    contentLayout()->addWidget(m_rsaField);

    m_passphrase = makeSecretField();
    m_passphrase->setText(initialPassphrase);
    contentLayout()->addWidget(
        new FormField(QStringLiteral("Passphrase (optional)"), m_passphrase,
                      QStringLiteral("If set, the private key will be encrypted (OpenSSH).")));
    contentLayout()->addStretch(1);

    m_cancel = addAction(QStringLiteral("Cancel"), ButtonKind::Text);
    m_generate = addAction(QStringLiteral("Generate"), ButtonKind::Filled);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_generate, &QPushButton::clicked, this, [this] {
        const QString algorithm = m_algorithm->currentData().toString();
        // The hidden size box keeps its selection, so it must be ignored for other algorithms:
        // 4096 followed by Ed25519 gives 0.
        const quint32 bits = algorithm == QLatin1String("rsa") ? m_rsaSize->currentData().toUInt() : 0;
        m_answer = KeyGenerationRequest{algorithm, bits, m_passphrase->text()};
        accept();
    });
    // The size stays chosen while another algorithm is shown.
    const auto showRsaSize = [this] {
        m_rsaField->setVisible(m_algorithm->currentData().toString() == QLatin1String("rsa"));
        // The call from the constructor only sets the field's visibility; a refit is needed only
        // once the dialog is on screen.
        if (isVisible())
            refit();
    };
    connect(m_algorithm, &QComboBox::currentIndexChanged, this, showRsaSize);
    showRsaSize();
}

QCoro::Task<std::optional<KeyGenerationRequest>> showGenerateSshKeyDialog(QWidget* context,
                                                                          QString initialPassphrase)
{
    QWidget* parent = context ? context->window() : nullptr;
    co_return co_await askDialog(new GenerateSshKeyDialog(parent, initialPassphrase));
}

} // namespace velkor
