#pragma once

#include <functional>

#include <QMap>
#include <QString>
#include <qcorotask.h>

#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"
#include "core/theme/TerminalColorScheme.h"

class QWidget;

namespace velkor {

class FileDialogs;

// The operations the settings page calls; the home state and the root bind them. The page starts
// them and does not wait, except where a dialog of its own waits for the result. Each operation
// that takes a QWidget gets the calling tab, for its dialogs and messages.
struct SettingsActions
{
    using ContextAction = std::function<QCoro::Task<void>(QWidget* context)>;

    // General
    std::function<void(QString)> setBackendEndpoint;
    std::function<void(int)> setSessionLengthDays;
    ContextAction signIn, signUp, signOut, editProfile, changePassword;
    ContextAction adminResetUserPassword, adminSetUserRole;
    std::function<void(bool)> setSidebarCollapsed;
    std::function<void(QString)> setExternalEditorPath;
    // Appearance
    std::function<void(AppThemeStyle)> setAppThemeStyle;
    std::function<void(CustomAppTheme)> setCustomDarkTheme;
    std::function<void(CustomAppTheme)> setCustomLightTheme;
    std::function<void(QString)> setAppFont;
    std::function<void(double)> setAppFontSize;
    // Terminal
    std::function<void(QString)> selectTerminalThemePreset;
    std::function<void(QString)> setTerminalFont;
    std::function<void(double)> setTerminalFontSize;
    std::function<void(TerminalColorScheme)> setTerminalColorScheme;
    std::function<void(bool)> setSmartTerminalEnabled;
    std::function<void(int)> setSmartAutocompleteDelay;
    std::function<void(QString)> setSmartAutocompleteAcceptKey;
    // Advanced
    std::function<void(QString)> setLogVerbosity; // the verbosity's stored name
    std::function<void(int)> setTransferConcurrency;
    std::function<QCoro::Task<void>(QString key)> setMasterKey;
    // Whether a first master key opens every secret already stored (encrypted elsewhere).
    std::function<QCoro::Task<bool>(QString key)> masterKeyOpensStoredSecrets;
    // Without a keychain: asks for the key the stored secrets were saved with and opens them for the
    // run (or, with nothing stored encrypted, for a key to save new ones under).
    std::function<QCoro::Task<void>()> unlockStoredSecrets;
    std::function<void(QMap<QString, QString>)> saveKnownHosts;
    std::function<QCoro::Task<void>(QWidget* context, bool includeMasterKey)> exportSettings;
    ContextAction importSettings, exportHostsPlaintext, importHosts, exportDiagnosticsReport, checkForUpdates;

    // The open and save dialogs of the pickers and the theme file.
    FileDialogs* fileDialogs = nullptr;
};

} // namespace velkor
