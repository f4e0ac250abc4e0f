#pragma once

#include <QWidget>

#include "settings/SettingsActions.h"
#include "settings/SettingsValues.h"
#include "widgets/theme/ApplyAppTheme.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkor {

class SettingsDropDown;
class SettingsSwitchRow;

// True for a plain http endpoint whose host is not this machine (localhost, 127.0.0.0/8, ::1): only
// then do the password and tokens cross a network unencrypted.
bool plainHttpLeavesTheMachine(const QString& endpoint);

// Account (backend endpoint, session length, sign-in state and actions), layout and the external
// editor.
class GeneralSettingsTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeneralSettingsTab)

public:
    GeneralSettingsTab(const SettingsActions& actions, QWidget* parent = nullptr);

    // Shows the values; the endpoint field keeps what the user typed into it.
    void setValues(const SettingsValues& values);

    QLineEdit* endpointField() const { return m_endpoint; }
    // Shown while the endpoint names plain http.
    QLabel* plainHttpWarning() const { return m_plainHttpWarning; }
    SettingsDropDown* sessionLength() const { return m_sessionLength; }
    QLabel* accountStatus() const { return m_accountStatus; }
    SettingsSwitchRow* collapseSidebar() const { return m_collapse; }
    QLabel* editorLine() const { return m_editorLine; }
    QPushButton* chooseEditorButton() const { return m_chooseEditor; }
    QPushButton* defaultEditorButton() const { return m_defaultEditor; }
    // The account buttons shown for the current state, in order.
    QList<QPushButton*> accountButtons() const;

    QCoro::Task<void> pickExternalEditor();

private:
    QPushButton* accountButton(const QString& text, ButtonKind kind, SettingsActions::ContextAction action);

    const SettingsActions& m_actions;
    QLineEdit* m_endpoint = nullptr;
    QLabel* m_plainHttpWarning = nullptr;
    bool m_endpointEdited = false;
    // The endpoint as last shown or set, so that finishing without a change sets nothing.
    QString m_endpointSent;
    SettingsDropDown* m_sessionLength = nullptr;
    QLabel* m_accountStatus = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_signUp = nullptr;
    QPushButton* m_signOut = nullptr;
    QPushButton* m_editProfile = nullptr;
    QPushButton* m_changePassword = nullptr;
    QPushButton* m_adminReset = nullptr;
    QPushButton* m_adminRole = nullptr;
    SettingsSwitchRow* m_collapse = nullptr;
    QLabel* m_editorLine = nullptr;
    QPushButton* m_chooseEditor = nullptr;
    QPushButton* m_defaultEditor = nullptr;
};

} // namespace velkor
