#include "settings/MasterKeyDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/logs/GuardedRun.h"
#include "settings/SettingsControls.h"
#include "widgets/DialogChrome.h"

namespace velkor {

MasterKeyDialog::MasterKeyDialog(bool hasMasterKey, Check opensStoredSecrets, QWidget* parent)
    : QDialog(parent), m_hasMasterKey(hasMasterKey), m_check(std::move(opensStoredSecrets))
{
    const QString title =
        hasMasterKey ? QStringLiteral("Change master key") : QStringLiteral("Set master key");
    setModal(true);
    setMinimumWidth(420);

    QLabel* headline = addDialogHeadline(this, title);

    auto passwordField = [this](const QString& label) {
        auto* field = new QLineEdit(this);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(label);
        field->setAccessibleName(label);
        connect(field, &QLineEdit::returnPressed, this, &MasterKeyDialog::submit);
        return field;
    };
    m_keyField = passwordField(QStringLiteral("Master key"));
    m_confirmField = passwordField(QStringLiteral("Confirm master key"));
    m_error = plainLabel(QString(), this, TextRole::Error);
    m_error->hide();

    m_cancel = settingsButton(QStringLiteral("Cancel"), ButtonKind::Text, this);
    m_save = settingsButton(QStringLiteral("Save"), ButtonKind::Filled, this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &MasterKeyDialog::submit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(headline);
    layout->addWidget(plainLabel(
        QStringLiteral(
            "Keep this master key the same across devices. Velkor cannot recover it if you forget it."),
        this));
    layout->addWidget(plainLabel(QStringLiteral("Master key"), this, TextRole::Muted));
    layout->addWidget(m_keyField);
    layout->addWidget(plainLabel(QStringLiteral("Confirm master key"), this, TextRole::Muted));
    layout->addWidget(m_confirmField);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
}

void MasterKeyDialog::submit()
{
    if (m_busy)
        return;
    spawn(submitSteps());
}

QCoro::Task<void> MasterKeyDialog::submitSteps()
{
    const QString key = m_keyField->text();
    const QString confirm = m_confirmField->text();
    if (key.trimmed().isEmpty()) {
        setError(QStringLiteral("Master key cannot be empty."));
        co_return;
    }
    if (key != confirm) {
        setError(QStringLiteral("Master keys do not match."));
        co_return;
    }
    if (!m_hasMasterKey && m_check) {
        setError(QString());
        setBusy(true);
        const QPointer<MasterKeyDialog> self(this);
        const bool ok = co_await m_check(key);
        if (!self)
            co_return;
        setBusy(false);
        if (!ok) {
            setError(
                QStringLiteral("This master key does not match your existing encrypted data.\n"
                               "If you already use Velkor on another device, enter the same master key."));
            co_return;
        }
    }
    m_key = key;
    accept();
}

void MasterKeyDialog::setError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void MasterKeyDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_save->setEnabled(!busy);
    m_save->setText(busy ? QStringLiteral("Verifying…") : QStringLiteral("Save"));
}

void MasterKeyDialog::reject()
{
    // While the check runs neither button closes it; Escape waits too.
    if (!m_busy)
        QDialog::reject();
}

} // namespace velkor
