#include "app/AppRuntime.h"

#include "cloud/BackendAccountService.h"
#include "core/Clock.h"
#include "core/GuardedRun.h"
#include "core/IdGenerator.h"
#include "core/StackTrace.h"
#include "core/logs/CrashReporter.h"
#include "core/logs/LogBook.h"
#include "core/storage/HostStore.h"
#include "native/NativeLib.h"
#include "native/NativePorts.h"
#include "platform/JsonPreferencesStore.h"
#include "platform/KeychainSecureStore.h"
#include "tunnel/AppTunnelService.h"
#include "tunnel/NativeAppTunnelBackend.h"

namespace velkor {

AppRuntime::AppRuntime()
    : m_preferences(std::make_unique<JsonPreferencesStore>()),
      m_secureStore(std::make_unique<KeychainSecureStore>()), m_clock(std::make_unique<SystemClock>()),
      m_ids(std::make_unique<IdGenerator>(*m_clock)),
      m_log(std::make_unique<LogBook>(LogStore(*m_preferences), *m_clock, *m_ids)),
      m_crashReporter(std::make_unique<CrashReporter>(CrashStore(*m_preferences), *m_log, *m_clock)),
      m_appTunnelBackend(std::make_unique<NativeAppTunnelBackend>(NativeLib::instance().api())),
      m_appTunnel(std::make_unique<AppTunnelService>(*m_appTunnelBackend, *m_clock)),
      m_account(
          std::make_unique<BackendAccountService>(*m_preferences, *m_secureStore, NativeLib::instance()))
{
    // The vault lists are the first thing the home page waits for: read and decode the host
    // lists while it is built.
    m_preferences->preload();
    HostStore::decodeAhead(*m_preferences);
    setCrashSink([reporter = m_crashReporter.get()](const QString& kind, const QString& message,
                                                    const QString& stack) {
        reporter->reportCrash(kind, message, stack);
    });
    // What escapes a native message's delivery arrives as its text, caught in the dispatcher.
    NativePorts::setFailureHandler([](const QString& what) {
        reportUnhandled(kCrashKindPlatform, what, StackTrace::capture(1).toText());
    });
}

AppRuntime::~AppRuntime()
{
    NativePorts::setFailureHandler({});
    setCrashSink({});
    // The event loop has stopped; what the last saves handed over is written now.
    m_preferences->flushNow();
}

HomePageState::Dependencies AppRuntime::dependencies()
{
    return {.preferences = *m_preferences,
            .secureStore = *m_secureStore,
            .clock = *m_clock,
            .ids = *m_ids,
            .log = *m_log,
            .appTunnel = *m_appTunnel,
            .account = *m_account,
            .native = NativeLib::instance()};
}

} // namespace velkor
