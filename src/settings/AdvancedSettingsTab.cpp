/*
 * Builds the advanced settings page as a column of titled sections and turns its controls into
 * calls on the shared SettingsActions. Data comes in through setValues, which fills the controls
 * and remembers the two key flags; user choices go out through the callbacks, which are tested for
 * being set before they are called. The buttons that need a dialog start coroutines, and these
 * wait for the answer before they run an action. The tab can be destroyed during such a wait, so
 * each coroutine that goes on to use the tab checks a QPointer to it first.
 */
#include "settings/AdvancedSettingsTab.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/GuardedRun.h"
#include "core/logs/LogVerbosity.h"
#include "platform/DialogAwait.h"
#include "settings/ExportSettingsDialog.h"
#include "settings/MasterKeyDialog.h"
#include "settings/SettingsControls.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsTabColumn.h"
#include "settings/TrustedHostKeysSection.h"
#include "widgets/ConfirmDialog.h"
#include "widgets/FlowLayout.h"

namespace velkor {

namespace {

// Hands back both the new widget and its layout through the out parameters, so both pointers must
// be non-null. The widget has no parent at first; the callers below give it to a SettingsSection.
QWidget* column(QWidget** out, QVBoxLayout** layout, int spacing)
{
    *out = new QWidget;
    *layout = new QVBoxLayout(*out);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return *out;
}

} // namespace

AdvancedSettingsTab::AdvancedSettingsTab(const SettingsActions& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions)
{
    auto* tab = new SettingsTabColumn(this);

    m_verbosity = new SettingsDropDown(QStringLiteral("Log verbosity"));
    // Each choice pairs a label for the user with the enum name as its value. The chosen handler
    // passes that name on as a string, and setValues selects by the same name.
    for (const LogVerbosity verbosity : allLogVerbosities())
        m_verbosity->addChoice(enumLabel(verbosity), enumName(verbosity));
    // The callback is looked up through m_actions at the moment of the choice, so one assigned
    // after this constructor ran is still used, and an unset one makes the choice do nothing.
    connect(m_verbosity, &SettingsDropDown::chosen, this, [this](const QVariant& name) {
        if (m_actions.setLogVerbosity)
            m_actions.setLogVerbosity(name.toString());
    });
    tab->addSection(new SettingsSection(QStringLiteral("Logs"), m_verbosity));

    m_concurrency = new SettingsDropDown(
        QStringLiteral("Max concurrent transfers"),
        QStringLiteral("Applies to uploads/downloads. Lower values reduce server load."));
    // The text and the number are kept apart because some labels carry a remark: choosing "4
    // (default)" sends the integer 4, and "32 (max)" sends 32.
    const struct
    {
        const char* shown;
        int value;
    } counts[] = {{"1", 1}, {"2", 2}, {"4 (default)", 4}, {"8", 8}, {"16", 16}, {"32 (max)", 32}};
    for (const auto& count : counts)
        m_concurrency->addChoice(QString::fromLatin1(count.shown), count.value);
    connect(m_concurrency, &SettingsDropDown::chosen, this, [this](const QVariant& value) {
        if (m_actions.setTransferConcurrency)
            m_actions.setTransferConcurrency(value.toInt());
    });
    tab->addSection(new SettingsSection(QStringLiteral("Transfers"), m_concurrency));

    QWidget* security = nullptr;
    QVBoxLayout* securityLayout = nullptr;
    column(&security, &securityLayout, 10);
    m_securityText = plainLabel(QString(), security);
    m_masterKey = settingsButton(QString(), ButtonKind::Filled, security);
    securityLayout->addWidget(m_securityText);
    // Left alignment keeps the button at its own width; without it the vertical layout would
    // stretch it across the section.
    securityLayout->addWidget(m_masterKey, 0, Qt::AlignLeft);
    // A slot cannot co_await, so spawn starts the coroutine. The flags that decide which dialog
    // opens are read at the click, not here.
    connect(m_masterKey, &QPushButton::clicked, this, [this] { spawn(showMasterKeyDialog()); });
    tab->addSection(new SettingsSection(QStringLiteral("Security"), security));

    m_trusted = new TrustedHostKeysSection([this](QMap<QString, QString> knownHosts) {
        if (m_actions.saveKnownHosts)
            m_actions.saveKnownHosts(std::move(knownHosts));
    });
    tab->addSection(new SettingsSection(QStringLiteral("Trusted host keys"), m_trusted));

    FlowLayout* backupRow = nullptr;
    QWidget* backup = wrappingRow(nullptr, &backupRow);
    m_exportSettings = settingsButton(QStringLiteral("Export all settings"), ButtonKind::Filled, backup);
    m_importSettings = settingsButton(QStringLiteral("Import all settings"), ButtonKind::Outlined, backup);
    m_exportHosts = settingsButton(QStringLiteral("Export hosts (plaintext)"), ButtonKind::Outlined, backup);
    m_importHosts = settingsButton(QStringLiteral("Import hosts"), ButtonKind::Outlined, backup);
    for (QPushButton* button : {m_exportSettings, m_importSettings, m_exportHosts, m_importHosts})
        backupRow->addWidget(button);
    connect(m_exportSettings, &QPushButton::clicked, this, [this] { spawn(showExportSettingsDialog()); });
    // The action is read from m_actions at the click and passed by value, so the coroutine holds
    // its own copy while the question is open. The three confirmed buttons below work the same
    // way.
    connect(m_importSettings, &QPushButton::clicked, this, [this] {
        spawn(confirmThen(
            QStringLiteral("Import settings?"),
            QStringLiteral("Import will overwrite your current settings and vault/keychain/snippets. If "
                           "the file contains a master key, you will be asked whether to import it."),
            QStringLiteral("Import"), m_actions.importSettings));
    });
    connect(m_exportHosts, &QPushButton::clicked, this, [this] {
        spawn(
            confirmThen(QStringLiteral("Export hosts with plaintext passwords?"),
                        QStringLiteral("This will export hosts with passwords in plain text. Store this file "
                                       "securely. You will be asked every time."),
                        QStringLiteral("Export plaintext"), m_actions.exportHostsPlaintext));
    });
    connect(m_importHosts, &QPushButton::clicked, this, [this] {
        spawn(confirmThen(
            QStringLiteral("Import hosts?"),
            QStringLiteral("Imports hosts/groups from a JSON file. Existing hosts will be kept and "
                           "duplicates will be skipped."),
            QStringLiteral("Import"), m_actions.importHosts));
    });
    tab->addSection(new SettingsSection(QStringLiteral("Backup"), backup));

    QWidget* diagnostics = nullptr;
    QVBoxLayout* diagnosticsLayout = nullptr;
    column(&diagnostics, &diagnosticsLayout, 10);
    diagnosticsLayout->addWidget(plainLabel(
        QStringLiteral(
            "Export a diagnostics report with logs and recent crashes. Attach it when reporting issues."),
        diagnostics));
    FlowLayout* diagnosticsRow = nullptr;
    diagnosticsLayout->addWidget(wrappingRow(diagnostics, &diagnosticsRow));
    m_reportIssue = settingsButton(QStringLiteral("Report issue"), ButtonKind::Filled, diagnostics);
    m_checkUpdates = settingsButton(QStringLiteral("Check for updates"), ButtonKind::Outlined, diagnostics);
    diagnosticsRow->addWidget(m_reportIssue);
    diagnosticsRow->addWidget(m_checkUpdates);
    connect(m_reportIssue, &QPushButton::clicked, this, [this] {
        spawn(confirmThen(
            QStringLiteral("Export diagnostics report?"),
            QStringLiteral("This report includes recent logs/crashes and may contain hostnames or "
                           "usernames. Continue?"),
            QStringLiteral("Export report"), m_actions.exportDiagnosticsReport));
    });
    // This action runs without a question, so it does not pass through confirmThen and needs its
    // own test for an unset callback.
    connect(m_checkUpdates, &QPushButton::clicked, this, [this] {
        if (m_actions.checkForUpdates)
            spawn(m_actions.checkForUpdates(this));
    });
    tab->addSection(new SettingsSection(QStringLiteral("Diagnostics"), diagnostics));
    tab->finish();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab);
}

// Two flags give four states. With the keychain present, the button reads "Change master key" if
// there is a master key and "Set master key" if not. With the keychain missing, a key entered for
// this run leaves no button, and no key gives "Unlock". The flags are stored as well, because
// showMasterKeyDialog picks its path from them; text and path must be changed together.
void AdvancedSettingsTab::setValues(const SettingsValues& values)
{
    // Parsing the stored text and naming the result again yields the exact spelling that the
    // constructor gave to addChoice.
    m_verbosity->setCurrentValue(enumName(parseLogVerbosity(values.logVerbosity)));
    m_concurrency->setCurrentValue(values.transferConcurrency);
    m_hasMasterKey = values.hasMasterKey;
    m_keychainMissing = values.keychainMissing;
    // What is so of the stored secrets: under the master key in the keychain, under the keychain's
    // own random key, under a key entered for this run, or locked.
    QString text;
    // Stays empty in the one state that offers nothing to do, and the empty text is what hides the
    // button further down.
    QString button;
    if (!values.keychainMissing && values.hasMasterKey) {
        text =
            QStringLiteral("Master key is set. Stored passwords and SSH keys are encrypted at rest with it; "
                           "the system keychain keeps it. Use the same master key on every device.");
        button = QStringLiteral("Change master key");
    } else if (!values.keychainMissing) {
        text = QStringLiteral("No master key set. Stored passwords and SSH keys are encrypted at rest with a "
                              "random key that the system keychain of this computer keeps, so only this "
                              "computer opens them. If you already set a master key on another device, "
                              "enter that exact key here.");
        button = QStringLiteral("Set master key");
    } else if (values.hasMasterKey) {
        text =
            QStringLiteral("The system keychain does not answer. Passwords and SSH keys are encrypted with "
                           "the master key entered for this run; Velkor keeps it in memory only and asks "
                           "for it again at the next start.");
    } else {
        text = QStringLiteral("The system keychain does not answer, so Velkor cannot read the key of your "
                              "stored passwords and SSH keys: they stay encrypted and unused, and new ones "
                              "are not saved. Unlock them with the master key they were saved with, for "
                              "this run.");
        button = QStringLiteral("Unlock");
    }
    m_securityText->setText(text);
    m_masterKey->setText(button);
    m_masterKey->setVisible(!button.isEmpty());
    m_trusted->setKnownHosts(values.knownHosts);
}

// Title, message, action text and operation are taken by value because they must live in the
// coroutine frame across the wait; references to a caller's temporaries would dangle once the
// click handler returned.
QCoro::Task<void> AdvancedSettingsTab::confirmThen(QString title, QString message, QString action,
                                                   SettingsActions::ContextAction run)
{
    const QPointer<AdvancedSettingsTab> self(this);
    const bool yes = co_await confirmAction(this, title, message, action);
    // Stops without running anything if the tab is gone, the user declined or no callback is set.
    // Up to this point only the frame's own copies are read, not members of the tab.
    if (!self || !yes || !run)
        co_return;
    co_await run(this);
}

QCoro::Task<void> AdvancedSettingsTab::showExportSettingsDialog()
{
    const QPointer<AdvancedSettingsTab> self(this);
    // The dialog is a child of the tab and is destroyed with it, so it too is held by a QPointer
    // that turns null in that case.
    const QPointer<ExportSettingsDialog> dialog = new ExportSettingsDialog(this);
    const int code = co_await openAndWait(dialog);
    // The option is read before the dialog is scheduled for deletion; a dialog that is already
    // gone counts as not including the master key.
    const bool include = dialog && dialog->includeMasterKey();
    if (dialog)
        dialog->deleteLater();
    // The test of self must come first: m_actions is a member, and the short-circuit keeps it from
    // being read through a destroyed tab.
    if (!self || code != QDialog::Accepted || !m_actions.exportSettings)
        co_return;
    co_await m_actions.exportSettings(this, include);
}

// With the keychain missing, the whole job goes to unlockStoredSecrets and no key is stored.
// Otherwise it asks for a key, as a change or a first setting depending on m_hasMasterKey, and
// passes the result to setMasterKey. The new state shows on the page only after the next
// setValues.
QCoro::Task<void> AdvancedSettingsTab::showMasterKeyDialog()
{
    const QPointer<AdvancedSettingsTab> self(this);
    if (m_keychainMissing) {
        // Nowhere to keep a key: the one typed opens the stored secrets until Velkor closes.
        if (m_actions.unlockStoredSecrets)
            co_await m_actions.unlockStoredSecrets();
        co_return;
    }
    // The masterKeyOpensStoredSecrets callback is handed to the dialog helper and not called here.
    QCoro::Task<std::optional<QString>> asking =
        askMasterKey(this, m_hasMasterKey ? MasterKeyDialog::Purpose::Change : MasterKeyDialog::Purpose::Set,
                     m_actions.masterKeyOpensStoredSecrets);
    const std::optional<QString> key = co_await std::move(asking);
    // An optional without a value means no key was given, so the stored one is left as it is.
    if (!self || !key || !m_actions.setMasterKey)
        co_return;
    co_await m_actions.setMasterKey(*key);
}

} // namespace velkor
