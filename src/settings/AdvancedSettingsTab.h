/*
 * Declares the advanced page, which is filled by setValues and reports back only through
 * SettingsActions. The accessors expose its controls, and the two public coroutines are the same
 * ones that the master key and export buttons start.
 */
#pragma once

#include <QWidget>

#include "settings/SettingsActions.h"
#include "settings/SettingsValues.h"

class QLabel;
class QPushButton;

namespace velkor {

class SettingsDropDown;
class TrustedHostKeysSection;

// Log verbosity, concurrent transfers, the master key, trusted host keys, backups, diagnostics.
class AdvancedSettingsTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdvancedSettingsTab)

public:
    // Keeps a reference to the actions, not a copy, so the object passed in must outlive the tab.
    AdvancedSettingsTab(const SettingsActions& actions, QWidget* parent = nullptr);

    // Call it after construction and again after each change: until the first call the security
    // text and the master key button are blank.
    void setValues(const SettingsValues& values);

    SettingsDropDown* logVerbosity() const { return m_verbosity; }
    SettingsDropDown* transferConcurrency() const { return m_concurrency; }
    QLabel* securityText() const { return m_securityText; }
    QPushButton* masterKeyButton() const { return m_masterKey; }
    TrustedHostKeysSection* trustedHostKeys() const { return m_trusted; }
    QPushButton* exportSettingsButton() const { return m_exportSettings; }
    QPushButton* importSettingsButton() const { return m_importSettings; }
    QPushButton* exportHostsButton() const { return m_exportHosts; }
    QPushButton* importHostsButton() const { return m_importHosts; }
    QPushButton* reportIssueButton() const { return m_reportIssue; }
    QPushButton* checkUpdatesButton() const { return m_checkUpdates; }

    QCoro::Task<void> showMasterKeyDialog();
    QCoro::Task<void> showExportSettingsDialog();

private:
    // Confirms with the title, message and action, then runs the operation with this tab.
    QCoro::Task<void> confirmThen(QString title, QString message, QString action,
                                  SettingsActions::ContextAction run);

    const SettingsActions& m_actions;
    // Both flags mirror the last setValues call and decide what showMasterKeyDialog does.
    bool m_hasMasterKey = false;
    bool m_keychainMissing = false;
    // The control pointers are set once in the constructor and not reassigned, so the accessors
    // return the same objects for the tab's whole life.
    SettingsDropDown* m_verbosity = nullptr;
    SettingsDropDown* m_concurrency = nullptr;
    QLabel* m_securityText = nullptr;
    QPushButton* m_masterKey = nullptr;
    TrustedHostKeysSection* m_trusted = nullptr;
    QPushButton* m_exportSettings = nullptr;
    QPushButton* m_importSettings = nullptr;
    QPushButton* m_exportHosts = nullptr;
    QPushButton* m_importHosts = nullptr;
    QPushButton* m_reportIssue = nullptr;
    QPushButton* m_checkUpdates = nullptr;
};

} // namespace velkor
