#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <qcorotask.h>

#include "settings/SettingsActions.h"
#include "settings/SettingsValues.h"

class QWidget;

namespace velkor {

class FileDialogs;
class HomePageState;
class RootAppState;

// The home state's operations behind the settings page: the setters of the settings tabs, the
// master key, and the backups (settings and hosts files, the diagnostics report). It binds them
// into the page's actions and reads the page's values from the two states.
class SettingsOperations final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsOperations)

public:
    SettingsOperations(HomePageState& state, RootAppState& root, FileDialogs& dialogs,
                       QObject* parent = nullptr);

    SettingsValues values() const;
    SettingsActions actions();

    // The setters of the tabs: the state first (the page redraws at once), then the save.
    QCoro::Task<void> setExternalEditorPath(QString path);
    QCoro::Task<void> setAppFont(QString path);
    QCoro::Task<void> setAppFontSize(double size);
    QCoro::Task<void> setTransferConcurrency(int count);
    QCoro::Task<void> selectTerminalThemePreset(QString id);
    QCoro::Task<void> setTerminalFont(QString path);
    QCoro::Task<void> setTerminalFontSize(double size);
    QCoro::Task<void> setTerminalColorScheme(TerminalColorScheme scheme);
    QCoro::Task<void> setSmartTerminalEnabled(bool enabled);
    QCoro::Task<void> setSmartAutocompleteDelay(int ms);
    QCoro::Task<void> setSmartAutocompleteAcceptKey(QString key);
    QCoro::Task<void> setBackendEndpoint(QString endpoint);
    QCoro::Task<void> setSessionLengthDays(int days);

    // Sets or changes the master key and re-encrypts every stored secret under it; a failure is told.
    QCoro::Task<void> setMasterKey(QString key);
    QCoro::Task<void> saveKnownHosts(QMap<QString, QString> knownHosts);
    QCoro::Task<bool> masterKeyOpensStoredSecrets(QString key);

    QCoro::Task<void> exportSettings(QWidget* context, bool includeMasterKey);
    QCoro::Task<void> importSettings(QWidget* context);
    QCoro::Task<void> exportHostsPlaintext(QWidget* context);
    QCoro::Task<void> importHosts(QWidget* context);
    QCoro::Task<void> exportDiagnosticsReport(QWidget* context);

private:
    // A failure of a backup the user started: logged, and shown over the context while it is there.
    void tell(const QPointer<QWidget>& context, const QString& message);

    HomePageState& m_state;
    RootAppState& m_root;
    FileDialogs& m_dialogs;
};

} // namespace velkor
