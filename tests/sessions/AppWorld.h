#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include "app/HomePageState.h"
#include "cloud/AccountService.h"
#include "core/Clock.h"
#include "core/GuardedRun.h"
#include "core/IdGenerator.h"
#include "core/logs/LogBook.h"
#include "core/storage/SettingsStore.h"
#include "native/NativeLib.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/MemorySecureStore.h"
#include "tunnel/AppTunnelService.h"

namespace velkor::test {

// What main makes for the home state, with the preferences in a folder of its own, the native
// library not yet opened, and the crash path recording what reaches it.
struct AppWorld
{
    AppWorld() : AppWorld(QString(), systemClock) {}
    // Over the preferences in dir, which outlives the world (the next world over it is the app's
    // next start), on the time of timeSource.
    AppWorld(const QString& dir, Clock& timeSource)
        : preferences(dir.isEmpty() ? folder.path() : dir), clock(timeSource)
    {
        previousSink = setCrashSink([this](const QString& kind, const QString& message, const QString&) {
            crashReports.append(kind + QStringLiteral(": ") + message);
        });
    }
    ~AppWorld() { setCrashSink(std::move(previousSink)); }
    AppWorld(const AppWorld&) = delete;
    AppWorld& operator=(const AppWorld&) = delete;

    HomePageState::Dependencies dependencies()
    {
        return {.preferences = preferences,
                .secureStore = secureOverride ? *secureOverride : secureStore,
                .clock = clock,
                .ids = ids,
                .log = log,
                .appTunnel = appTunnel,
                .account = account,
                .native = native};
    }
    SettingsStore settingsStore() { return SettingsStore(preferences, secureStore); }

    QTemporaryDir folder;
    JsonPreferencesStore preferences;
    MemorySecureStore secureStore;
    // The secure store the app is given instead, when set (the real keychain, say).
    SecureStore* secureOverride = nullptr;
    SystemClock systemClock;
    Clock& clock;
    IdGenerator ids{clock};
    LogBook log{LogStore(preferences), clock, ids};
    AppTunnelService appTunnel;
    OfflineAccountService account;
    NativeLib native;
    QStringList crashReports;
    CrashSink previousSink;
};

} // namespace velkor::test
