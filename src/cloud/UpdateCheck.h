#pragma once

#include <functional>
#include <optional>

#include <QSslConfiguration>
#include <QString>
#include <qcorotask.h>

#include "core/logs/LogLevel.h"

class QNetworkAccessManager;
class QWidget;

namespace velkor {

class PreferencesStore;

struct UpdateCheckDependencies
{
    QNetworkAccessManager& network;
    PreferencesStore& preferences;
    QString manifestUrl; // as the build gives it
    QString installedVersion;
    qint64 installedBuild = 0;
    QString downloadFolder;
    std::optional<QSslConfiguration> tls{};
    // Where failures and the installer's start are logged; none logs nothing.
    std::function<void(LogLevel, const QString&)> log{};
};

// "Check for updates": fetches the manifest, then says the installation is current or opens the
// update dialog over the context; every outcome is told while the context is still shown.
QCoro::Task<void> checkForUpdates(QWidget* context, UpdateCheckDependencies dependencies);

} // namespace velkor
