#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include "core/Result.h"
#include "core/model/HostGroup.h"
#include "core/model/Snippet.h"
#include "core/model/SshKey.h"
#include "core/model/VaultHost.h"
#include "core/theme/AppThemeStyle.h"
#include "core/theme/CustomAppTheme.h"
#include "core/theme/TerminalColorScheme.h"

namespace velkor {

// The settings file ("velkor-settings.json"): a full backup of the look and terminal settings,
// the trusted host keys, the vault, the keychain and the snippets, secrets as they are given
// (encrypted when a master key is set), and the master key only when asked for.
namespace SettingsFile {

inline QString defaultFileName()
{
    return QStringLiteral("velkor-settings.json");
}

// The "settings" object, as the export writes it.
struct Settings
{
    AppThemeStyle appThemeStyle = AppThemeStyle::DarkTeal;
    CustomAppTheme customThemeDark;
    CustomAppTheme customThemeLight;
    QString terminalThemeId;
    QString logVerbosity; // the verbosity's name
    int transferConcurrency = 4;
    bool sidebarCollapsed = false;
    QString masterKey; // "" unless the user asked for it
    QMap<QString, QString> knownHosts;
    QString customFontPath;
    double fontSize = 14.0;
    QString terminalFont;
    double terminalFontSize = 14.0;
    TerminalColorScheme terminalTheme;
};

struct Contents
{
    Settings settings;
    QList<HostGroup> groups;
    QList<VaultHost> hosts;
    QList<SshKey> sshKeys;
    QList<Snippet> snippets;
};

// The compact UTF-8 file; reals always carry a fraction part so that they read back as reals.
QByteArray write(const Contents& contents, qint64 exportedAtMs);

// What an import applies: each member that the file holds, already checked. Absent members (and
// null ones) stay none and leave the current value alone.
struct Import
{
    AppThemeStyle appThemeStyle = AppThemeStyle::DarkTeal; // always applied
    std::optional<CustomAppTheme> customThemeDark;
    std::optional<CustomAppTheme> customThemeLight;
    std::optional<QString> terminalThemeId;
    std::optional<QString> logVerbosity;
    std::optional<int> transferConcurrency; // clamped to 1..32
    std::optional<bool> sidebarCollapsed;
    QString masterKey; // as the file holds it; blank: none
    std::optional<QMap<QString, QString>> knownHosts;
    std::optional<QString> customFontPath;
    std::optional<double> fontSize;
    std::optional<QString> terminalFont;
    std::optional<double> terminalFontSize;
    std::optional<TerminalColorScheme> terminalTheme;

    bool hasVault = false; // a "vault" object: groups and hosts are saved, replaced or not
    std::optional<QList<HostGroup>> groups;
    std::optional<QList<VaultHost>> hosts;
    std::optional<QList<SshKey>> sshKeys;
    std::optional<QList<Snippet>> snippets;
};

// Reads the whole file before anything is applied, so that an import is all or nothing. Fails with
// a message for a file that is not UTF-8 JSON, not an object, has no "settings" object, or holds
// a member of the wrong type (a real written without its fraction part counts as one).
Result<Import> read(const QByteArray& bytes);

} // namespace SettingsFile

} // namespace velkor
