/*
 * Asks for a master key in a modal dialog whose wording, number of fields and need for a check all
 * follow from its purpose. askMasterKey() opens it and waits; the accept button and Enter lead to
 * submit(), which starts submitSteps() to test the input, await the check where one applies, store
 * the key and accept. m_busy spans the wait and blocks both a second submit and closing. Because
 * the dialog can be destroyed during either wait, the coroutines hold it through a QPointer and
 * test that before going on.
 */
#include "settings/MasterKeyDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "platform/DialogAwait.h"
#include "settings/SettingsControls.h"
#include "widgets/DialogChrome.h"

namespace velkor {

namespace {

using Purpose = MasterKeyDialog::Purpose;

// One row of wording and behaviour per purpose. confirmed decides whether the second field exists,
// and refused also acts as the switch for the check.
struct Texts
{
    int minimumWidth;
    const char* headline;
    const char* reason;
    const char* cancel;
    const char* accept;
    bool confirmed;      // the key is typed twice
    const char* refused; // the check's refusal; null where no check is made
};

// The returned reference stays valid because the rows are function statics.
const Texts& textsFor(Purpose purpose)
{
    static const Texts set{
        420,
        "Set master key",
        "Keep this master key the same across devices. Velkor cannot recover it if you forget it.",
        "Cancel",
        "Save",
        true,
        "This master key does not match your existing encrypted data.\n"
        "If you already use Velkor on another device, enter the same master key."};
    // Borrows the reason from set, so it has to be defined after it.
    static const Texts change{420, "Change master key", set.reason, "Cancel", "Save", true, nullptr};
    static const Texts runNewKey{
        460,
        "Master key for this run",
        "The system keychain does not answer, so Velkor has nowhere safe to keep a master key. Enter "
        "one to encrypt the passwords and keys you save. It is kept in memory until Velkor closes and "
        "asked for again at the next start. Velkor cannot recover it if you forget it.",
        "Cancel",
        "Use key",
        true,
        nullptr};
    static const Texts openStored{
        460,
        "Open stored passwords and keys",
        "The system keychain does not answer, so Velkor cannot read the key of your stored passwords "
        "and keys. Enter the master key they were saved with to use them until Velkor closes. Skipped, "
        "they stay encrypted and are not used.",
        "Skip",
        "Open",
        false,
        "This master key does not open the stored passwords and keys. Try again, or skip to leave them "
        "encrypted."};
    switch (purpose) {
    case Purpose::Set:
        return set;
    case Purpose::Change:
        return change;
    case Purpose::RunNewKey:
        return runNewKey;
    case Purpose::OpenStored:
        break;
    }
    return openStored;
}

QString tableText(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

MasterKeyDialog::MasterKeyDialog(Purpose purpose, Check check, QWidget* parent)
    : QDialog(parent), m_purpose(purpose), m_check(std::move(check))
{
    const Texts& texts = textsFor(purpose);
    setModal(true);
    setMinimumWidth(texts.minimumWidth);

    QLabel* headline = addDialogHeadline(this, tableText(texts.headline));
    QLabel* reason = plainLabel(tableText(texts.reason), this);

    auto passwordField = [this](const QString& label) {
        auto* field = new QLineEdit(this);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(label);
        field->setAccessibleName(label);
        // Enter in either field takes the same path as the accept button.
        connect(field, &QLineEdit::returnPressed, this, &MasterKeyDialog::submit);
        return field;
    };
    m_keyField = passwordField(QStringLiteral("Master key"));
    // Without this field m_confirmField stays null, which the layout and submitSteps() read as a
    // key typed once.
    if (texts.confirmed)
        m_confirmField = passwordField(QStringLiteral("Confirm master key"));
    m_error = plainLabel(QString(), this, TextRole::Error);
    m_error->hide();

    m_cancel = settingsButton(tableText(texts.cancel), ButtonKind::Text, this);
    m_accept = settingsButton(tableText(texts.accept), ButtonKind::Filled, this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_accept, &QPushButton::clicked, this, &MasterKeyDialog::submit);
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

void MasterKeyDialog::submit()
{
    // A second Enter while a check is pending would otherwise start another one; the fields stay
    // enabled during the wait.
    if (m_busy)
        return;
    spawn(submitSteps());
}

QCoro::Task<void> MasterKeyDialog::submitSteps()
{
    // Copied before the wait, so the key that was checked is the one stored even if the field is
    // edited meanwhile.
    const QString key = m_keyField->text();
    // Trimming serves this test only: three spaces are refused, while " abc " is kept with its
    // spaces.
    if (key.trimmed().isEmpty()) {
        setError(QStringLiteral("Master key cannot be empty."));
        co_return;
    }
    // An exact comparison, so a trailing space in one field alone counts as a mismatch.
    if (m_confirmField && key != m_confirmField->text()) {
        setError(QStringLiteral("Master keys do not match."));
        co_return;
    }
    const char* refused = textsFor(m_purpose).refused;
    // Change and RunNewKey have no refusal text, so their key is accepted here even if a check was
    // passed in.
    if (refused && m_check) {
        // Removes the message of an earlier attempt while the new key is being checked.
        setError(QString());
        setBusy(true);
        const QPointer<MasterKeyDialog> self(this);
        const bool passes = co_await m_check(key);
        // The dialog may have been destroyed during the wait; no member may be touched before this
        // test.
        if (!self)
            co_return;
        setBusy(false);
        if (!passes) {
            setError(tableText(refused));
            // A key typed once is selected to be typed again.
            if (!m_confirmField) {
                m_keyField->selectAll();
                m_keyField->setFocus();
            }
            co_return;
        }
    }
    // Stored before accept(), since whoever waits for the dialog reads key() once it has finished.
    m_key = key;
    accept();
}

void MasterKeyDialog::setError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    m_error->setWordWrap(true);
    // Comes last, when the label has its text, visibility and wrapping.
    growToContent(this);
}

void MasterKeyDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_accept->setEnabled(!busy);
    // The label returns to the purpose's own word afterwards, such as "Save" or "Open".
    m_accept->setText(busy ? QStringLiteral("Verifying…") : tableText(textsFor(m_purpose).accept));
}

// QDialog sends Escape and the window's close button through here, so both are ignored during a
// check.
void MasterKeyDialog::reject()
{
    // While the check runs neither button closes it; Escape waits too.
    if (!m_busy)
        QDialog::reject();
}

QCoro::Task<std::optional<QString>> askMasterKey(QPointer<QWidget> parent, MasterKeyDialog::Purpose purpose,
                                                 MasterKeyDialog::Check check)
{
    if (!parent)
        co_return std::nullopt;
    // The dialog is a child of parent and goes with it if parent is destroyed while it is open;
    // the QPointer then turns null.
    const QPointer<MasterKeyDialog> dialog = new MasterKeyDialog(purpose, std::move(check), parent);
    const int code = co_await openAndWait(dialog);
    // No conditional expression in a coroutine: GCC 12 may destroy its temporary twice.
    QString key;
    if (dialog)
        key = dialog->key();
    // Deletion waits for the event loop, so calls still running in the dialog can return first.
    // The key has been copied out by now.
    if (dialog)
        dialog->deleteLater();
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return key;
}

} // namespace velkor
