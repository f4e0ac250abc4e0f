// The update dialog in a real window, for looking at it (not run by ctest): a manifest with notes
// whose installer address answers nothing, so "Download & Install" ends in the error state.
#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>

#include "cloud/UpdateDialog.h"
#include "support/MemoryPreferencesStore.h"
#include "widgets/theme/ApplyAppTheme.h"
#include "widgets/theme/BuildAppTheme.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    velkor::applyAppTheme(app, velkor::buildAppTheme(velkor::AppThemeStyle::DarkTeal));
    QNetworkAccessManager network;
    velkor::test::MemoryPreferencesStore prefs;
    velkor::UpdateManifest manifest;
    manifest.latestVersion = QStringLiteral("0.2.0");
    manifest.latestBuild = 14;
    manifest.downloadUrl = QUrl(QStringLiteral("https://127.0.0.1:9/releases/velkor-setup-0.2.0.exe"));
    manifest.sha256 = QByteArray(32, '\x5a');
    manifest.notes =
        QStringLiteral("App Tunnel: routing policy and kill switch.\nUpdate check with signed installers.");
    velkor::UpdateDialog dialog(
        {.network = network, .preferences = prefs, .tls = std::nullopt, .downloadFolder = QDir::tempPath()},
        QStringLiteral("0.1.0"), 3, manifest);
    dialog.show();
    return app.exec();
}
