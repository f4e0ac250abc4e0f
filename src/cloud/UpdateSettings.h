#pragma once

#include <QString>
#include <qcorotask.h>

#include "core/Result.h"

namespace velkor {

class PreferencesStore;

// What the build fixes for updates: the manifest's address (VELKOR_UPDATE_URL, empty when the
// build gives none) and the installed version and build number.
QString configuredUpdateUrl();
QString installedVersion();
qint64 installedBuild();

// The Ed25519 key update manifests must be signed with: "update_public_key_v1", or the key built in
// (VELKOR_UPDATE_PUBLIC_KEY) when the setting is absent or blank.
QCoro::Task<Result<QString>> loadUpdatePublicKey(PreferencesStore& preferences);

// Where update downloads make their private folders: "updates" in the app's data folder (the
// temporary folder when there is none), never the user's Downloads.
QString updateDownloadDirectory();

} // namespace velkor
