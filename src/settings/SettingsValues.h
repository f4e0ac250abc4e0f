#pragma once

#include <optional>

#include <QMap>
#include <QString>

#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"
#include "core/theme/TerminalColorScheme.h"

namespace velkor {

// What the settings page shows: the home state's and the root's current values, taken again on
// every rebuild. The page keeps nothing beyond one build.
struct SettingsValues
{
    // General
    QString backendEndpoint;
    int sessionLengthDays = 30;
    bool signedIn = false;
    std::optional<QString> accountEmail;
    bool isAdmin = false;
    bool sidebarCollapsed = false;
    QString externalEditorPath;
    // Appearance
    AppThemeStyle appThemeStyle = AppThemeStyle::DarkTeal;
    CustomAppTheme customDarkTheme;
    CustomAppTheme customLightTheme;
    QString appFontPath;
    double appFontSize = 14.0;
    // Why the picked font file is not in use; empty when it is (or none is picked).
    QString appFontProblem;
    // Terminal
    QString terminalThemeId = QStringLiteral("default");
    QString terminalFontPath;
    double terminalFontSize = 14.0;
    QString terminalFontProblem;
    TerminalColorScheme terminalColorScheme;
    bool smartTerminalEnabled = true;
    int autocompleteDelayMs = 200;
    QString autocompleteAcceptKey = QStringLiteral("ArrowRight");
    // Advanced
    QString logVerbosity = QStringLiteral("minimal"); // the verbosity's stored name
    int transferConcurrency = 4;
    bool hasMasterKey = false;
    // The system keychain does not answer: a master key here is the one entered for this run.
    bool keychainMissing = false;
    QMap<QString, QString> knownHosts;

    bool operator==(const SettingsValues&) const = default;
};

} // namespace velkor
