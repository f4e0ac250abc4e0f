/*
 * Runs one update check: reads the public key, fetches the signed manifest, compares versions,
 * then shows a message or opens the update dialog and waits for it. Each step needs the one
 * before, so the first failure ends the run. The widget may go away during the awaits, but the
 * network and preferences objects must outlive them.
 */
#include "cloud/UpdateCheck.h"

#include <QPointer>
#include <QWidget>

#include "cloud/UpdateClient.h"
#include "cloud/UpdateDialog.h"
#include "cloud/UpdateSettings.h"
#include "cloud/UpdateVersion.h"
#include "platform/DialogAwait.h"
#include "widgets/SnackBar.h"

namespace velkor {

QCoro::Task<void> checkForUpdates(QWidget* context, UpdateCheckDependencies d)
{
    const QPointer<QWidget> shown(context);
    const std::optional<QUrl> manifestUrl = updateManifestUri(d.manifestUrl);
    if (!manifestUrl) {
        if (shown)
            SnackBar::show(shown, QStringLiteral("Update checking is not configured for this build (missing "
                                                 "VELKOR_UPDATE_URL)."));
        co_return;
    }
    auto readKey = loadUpdatePublicKey(d.preferences);
    const Result<QString> key = co_await std::move(readKey);
    UpdateClient client(d.network, d.tls);
    // A placeholder that both branches overwrite. Without a key nothing is fetched, and the key's
    // error takes the same path as a failed fetch.
    Result<UpdateManifest> manifest = Error{ErrorKind::Crypto, QString()};
    if (key) {
        auto fetch = client.fetchManifest(*manifestUrl, *key);
        manifest = co_await std::move(fetch);
    } else {
        manifest = key.error();
    }
    // A widget destroyed during the awaits ends the run here, before anything is logged or shown.
    if (!shown)
        co_return;
    // UpdateClient reports a passed manifest deadline as Cancelled, hence the time-out wording for
    // that kind.
    if (!manifest) {
        // A failure, a refused signature among them, reads as one.
        const QString told = manifest.error().kind == ErrorKind::Cancelled
                                 ? QStringLiteral("Update check timed out.")
                                 : QStringLiteral("Update check failed: ") + manifest.error().message;
        if (d.log)
            d.log(LogLevel::Error,
                  told + QStringLiteral(" (") + manifestUrl->toDisplayString() + QLatin1Char(')'));
        SnackBar::showError(shown, told);
        co_return;
    }
    if (!isUpdateAvailable(d.installedBuild, d.installedVersion, manifest->latestBuild,
                           manifest->latestVersion)) {
        SnackBar::show(shown, QStringLiteral("You’re up to date. Installed: ") + d.installedVersion +
                                  QLatin1Char('+') + QString::number(d.installedBuild));
        co_return;
    }
    auto* dialog = new UpdateDialog({.network = d.network,
                                     .preferences = d.preferences,
                                     .tls = d.tls,
                                     .downloadFolder = d.downloadFolder,
                                     .log = d.log},
                                    d.installedVersion, d.installedBuild, *manifest, shown);
    // The dialog can be destroyed while it is awaited; the guard then reads null and the delete is
    // skipped.
    const QPointer<UpdateDialog> guard(dialog);
    auto wait = openAndWait(dialog);
    co_await std::move(wait);
    if (guard)
        guard->deleteLater();
}

} // namespace velkor
