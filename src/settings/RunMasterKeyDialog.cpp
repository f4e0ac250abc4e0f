/*
 * Asks for a master key to use during this run, either a new one typed twice or the one that opens
 * what is already stored. Both the accept button and Enter reach submit(), which starts the
 * coroutine submitSteps(); that validates the input, awaits the check for stored data, then
 * records the key and accepts. While the check runs, m_busy holds off further submits and closing.
 * The wording equals that of the RunNewKey and OpenStored purposes in MasterKeyDialog, so a change
 * of words has to be made in both places to keep them alike.
 */
#include "settings/RunMasterKeyDialog.h"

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

namespace {

// Shared by the constructor and setBusy(), so the button gets back the label it started with after
// a check.
QString acceptText(RunMasterKeyDialog::Purpose purpose)
{
    return purpose == RunMasterKeyDialog::Purpose::NewKey ? QStringLiteral("Use key")
                                                          : QStringLiteral("Open");
}

} // namespace

RunMasterKeyDialog::RunMasterKeyDialog(Purpose purpose, Check opens, QWidget* parent)
    : QDialog(parent), m_purpose(purpose), m_opens(std::move(opens))
{
    const bool newKey = purpose == Purpose::NewKey;
    setModal(true);
    setMinimumWidth(460);

    QLabel* headline = addDialogHeadline(this, newKey ? QStringLiteral("Master key for this run")
                                                      : QStringLiteral("Open stored passwords and keys"));
    QLabel* reason = plainLabel(
        newKey ? QStringLiteral("The system keychain does not answer, so Velkor has nowhere safe to keep a "
                                "master key. Enter one to encrypt the passwords and keys you save. It is "
                                "kept in memory until Velkor closes and asked for again at the next start. "
                                "Velkor cannot recover it if you forget it.")
               : QStringLiteral("The system keychain does not answer, so Velkor cannot read the key of your "
                                "stored passwords and keys. Enter the master key they were saved with to use "
                                "them until Velkor closes. Skipped, they stay encrypted and are not used."),
        this);
    // Wrapping lets the long explanation run over several lines instead of widening the dialog.
    reason->setWordWrap(true);

    // The label is set as the accessible name too, because a placeholder disappears once something
    // is typed.
    auto passwordField = [this](const QString& label) {
        auto* field = new QLineEdit(this);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(label);
        field->setAccessibleName(label);
        connect(field, &QLineEdit::returnPressed, this, &RunMasterKeyDialog::submit);
        return field;
    };
    m_keyField = passwordField(QStringLiteral("Master key"));
    // Later steps test this pointer rather than the purpose, so the field must exist exactly when
    // the key is to be typed twice.
    if (newKey)
        m_confirmField = passwordField(QStringLiteral("Confirm master key"));
    m_error = plainLabel(QString(), this, TextRole::Error);
    m_error->setWordWrap(true);
    // Hidden until setError() gets a text, so an empty label takes no room in the layout.
    m_error->hide();

    m_cancel =
        settingsButton(newKey ? QStringLiteral("Cancel") : QStringLiteral("Skip"), ButtonKind::Text, this);
    m_accept = settingsButton(acceptText(purpose), ButtonKind::Filled, this);
    // Connected to the QDialog slot, which is virtual, so the click still arrives at the override
    // below.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_accept, &QPushButton::clicked, this, &RunMasterKeyDialog::submit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(headline);
    layout->addWidget(reason);
    layout->addWidget(plainLabel(QStringLiteral("Master key"), this, TextRole::Muted));
    layout->addWidget(m_keyField);
    if (m_confirmField) {
        layout->addWidget(plainLabel(QStringLiteral("Confirm master key"), this, TextRole::Muted));
        layout->addWidget(m_confirmField);
    }
    layout->addWidget(m_error);
    layout->addLayout(buttons);
    m_keyField->setFocus();
}

void RunMasterKeyDialog::submit()
{
    // Stops a second Enter from starting another check while one is pending.
    if (m_busy)
        return;
    spawn(submitSteps());
}

QCoro::Task<void> RunMasterKeyDialog::submitSteps()
{
    // A copy taken before the wait: the field can still be edited during the check, and the
    // checked key is the one to store.
    const QString key = m_keyField->text();
    // Only the test ignores surrounding spaces; the key itself is kept as typed.
    if (key.trimmed().isEmpty()) {
        setError(QStringLiteral("Master key cannot be empty."));
        co_return;
    }
    if (m_confirmField && key != m_confirmField->text()) {
        setError(QStringLiteral("Master keys do not match."));
        co_return;
    }
    // A new key has nothing to be compared with, so it goes straight to accept().
    if (m_purpose == Purpose::OpenStored && m_opens) {
        setError(QString());
        setBusy(true);
        // Guards against the dialog being destroyed during the wait; after it, members are used
        // only if this is still set.
        const QPointer<RunMasterKeyDialog> self(this);
        const bool opens = co_await m_opens(key);
        if (!self)
            co_return;
        // Buttons are enabled again before the result is handled, so after a refusal the user can
        // retry or skip.
        setBusy(false);
        if (!opens) {
            setError(QStringLiteral("This master key does not open the stored passwords and keys. Try "
                                    "again, or skip to leave them encrypted."));
            // The refused key is selected, so typing replaces it at once.
            m_keyField->selectAll();
            m_keyField->setFocus();
            co_return;
        }
    }
    // Must precede accept(), which ends the dialog and lets its result be read.
    m_key = key;
    accept();
}

void RunMasterKeyDialog::setError(const QString& text)
{
    m_error->setText(text);
    // An empty text hides the label, so setError(QString()) clears an earlier message.
    m_error->setVisible(!text.isEmpty());
}

void RunMasterKeyDialog::setBusy(bool busy)
{
    // The flag and the buttons change together: the buttons stop clicks, the flag stops Enter and
    // Escape.
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_accept->setEnabled(!busy);
    m_accept->setText(busy ? QStringLiteral("Verifying…") : acceptText(m_purpose));
}

// The window's close button ends up here as well, since QDialog's close event calls reject().
void RunMasterKeyDialog::reject()
{
    // While the check runs neither button closes it; Escape waits too.
    if (!m_busy)
        QDialog::reject();
}

} // namespace velkor
