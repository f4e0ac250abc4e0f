#pragma once

#include <optional>

#include <QMap>
#include <QString>

#include "core/theme/TerminalColorScheme.h"

namespace velkor {

// The settings in use, as the home state holds them: one value, replaced whole by each update.
struct HomeSettings
{
    // The stored master key, or where the system keychain does not answer the key entered for this run.
    QString masterKey;
    bool hasMasterKey() const { return !masterKey.isEmpty(); }
    // The system keychain did not answer this run: no key can be read from it or kept in it.
    bool keychainMissing = false;
    // Host key id ("host:port") to trusted fingerprint.
    QMap<QString, QString> knownHosts;
    QString terminalThemeId = QStringLiteral("default");
    QString appFontPath;
    double appFontSize = 14.0;
    // The registered family of appFontPath, none when no font file is in use.
    std::optional<QString> appFontFamily;
    // Why the app font file was refused at its last load; empty when it was not.
    QString appFontProblem;
    QString terminalFontPath;
    double terminalFontSize = 14.0;
    std::optional<QString> terminalFontFamily;
    QString terminalFontProblem;
    TerminalColorScheme terminalColorScheme = defaultTerminalColorScheme();
    int transferConcurrency = 4;
    QString externalEditorPath;
    bool smartTerminalEnabled = true;
    int autocompleteDelayMs = 200;
    QString autocompleteAcceptKey = QStringLiteral("ArrowRight");

    static TerminalColorScheme defaultTerminalColorScheme();
};

} // namespace velkor
