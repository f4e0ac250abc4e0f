#pragma once

#include <memory>

#include "app/HomePageState.h"

namespace velkor {

class AccountService;
class AppTunnelBackend;
class AppTunnelService;
class CrashReporter;
class IdGenerator;
class JsonPreferencesStore;
class LogBook;
class SecureStore;
class SystemClock;

// What main makes for the whole run, in order: the stores, the clock and ids, the log, and the
// crash path (its crash store and the reporter, installed as the guarded run's sink), then the
// services the home state reads. Destroying it uninstalls the sink and flushes the preferences.
class AppRuntime final
{
public:
    AppRuntime();
    ~AppRuntime();
    AppRuntime(const AppRuntime&) = delete;
    AppRuntime& operator=(const AppRuntime&) = delete;

    HomePageState::Dependencies dependencies();
    JsonPreferencesStore& preferences() { return *m_preferences; }
    LogBook& log() { return *m_log; }
    CrashReporter& crashReporter() { return *m_crashReporter; }

private:
    std::unique_ptr<JsonPreferencesStore> m_preferences;
    std::unique_ptr<SecureStore> m_secureStore;
    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<IdGenerator> m_ids;
    std::unique_ptr<LogBook> m_log;
    std::unique_ptr<CrashReporter> m_crashReporter;
    std::unique_ptr<AppTunnelBackend> m_appTunnelBackend;
    std::unique_ptr<AppTunnelService> m_appTunnel;
    std::unique_ptr<AccountService> m_account;
};

} // namespace velkor
