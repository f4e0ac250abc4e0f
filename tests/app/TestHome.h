#pragma once

#include <memory>

#include "app/HomePageState.h"
#include "cloud/AccountService.h"
#include "core/GuardedRun.h"
#include "core/IdGenerator.h"
#include "core/ManualClock.h"
#include "core/logs/CrashReporter.h"
#include "core/logs/LogBook.h"
#include "native/NativeLib.h"
#include "platform/MemorySecureStore.h"
#include "support/MemoryPreferencesStore.h"
#include "tunnel/AppTunnelService.h"

namespace velkor::test {

// An account service with a scripted stored account and sign-in answer; the sign-in dialog
// opens as in the app.
class ScriptedAccountService final : public AccountService
{
public:
    QCoro::Task<Result<std::optional<AccountSession>>> loadAccount() override
    {
        ++loads;
        co_return stored;
    }
    QCoro::Task<Result<AccountSession>> signIn(AccountTarget target, SignInRequest request) override
    {
        signInBackend = target.backend;
        signInDays = target.sessionLengthDays;
        signInEmail = request.email;
        if (!signInAnswer)
            co_return makeError(ErrorKind::Auth, QStringLiteral("Surreal auth failed (401): refused"));
        co_return *signInAnswer;
    }

    Result<std::optional<AccountSession>> stored = std::optional<AccountSession>();
    std::optional<AccountSession> signInAnswer;
    int loads = 0;
    QUrl signInBackend;
    int signInDays = 0;
    QString signInEmail;
};

// The home state's world in memory: stores, a clock that moves when told, the log and the crash
// path wired as in the app.
struct TestHome
{
    TestHome()
    {
        previousSink =
            setCrashSink([this](const QString& kind, const QString& message, const QString& stack) {
                crashReports.append(kind + QStringLiteral(": ") + message);
                reporter.reportCrash(kind, message, stack);
            });
    }
    ~TestHome() { setCrashSink(std::move(previousSink)); }

    HomePageState::Dependencies dependencies() { return dependencies(account); }
    // The same world over another account side.
    HomePageState::Dependencies dependencies(AccountService& accountSide)
    {
        return {.preferences = preferences,
                .secureStore = secureStore,
                .clock = clock,
                .ids = ids,
                .log = log,
                .appTunnel = appTunnel,
                .account = accountSide,
                .native = native};
    }

    MemoryPreferencesStore preferences;
    MemorySecureStore secureStore;
    ManualClock clock;
    IdGenerator ids{clock};
    LogBook log{LogStore(preferences), clock, ids};
    CrashReporter reporter{CrashStore(preferences), log, clock};
    AppTunnelService appTunnel;
    ScriptedAccountService account;
    // Not opened unless a test opens it: every native call then fails as before start-up.
    NativeLib native;
    QStringList crashReports;
    CrashSink previousSink;
};

} // namespace velkor::test
