// The home state's account actions: each asks the account service (dialog and backend), then
// applies the outcome to the state and reports it over the calling page.
#include "app/HomePageState.h"

#include <QWidget>

#include "core/logs/GuardedRun.h"
#include "core/logs/UnhandledError.h"
#include "widgets/SnackBar.h"

namespace velkor {

namespace {

const QString kSessionExpired = QStringLiteral("Session expired. Please sign in again.");

} // namespace

AccountTarget HomePageState::accountTarget() const
{
    return AccountTarget{resolveBackendUri(m_account.state().backendEndpoint),
                         m_account.state().sessionLengthDays};
}

void HomePageState::reportAccount(const QPointer<QWidget>& context, const QString& message, bool log)
{
    if (!context)
        return;
    SnackBar::show(context, message);
    if (log)
        logInfo(LogKind::SystemMaintenance, message);
}

void HomePageState::markSignedOutInState()
{
    update(Concern::Account | Concern::Shell, [&] {
        m_account.signedOut();
        m_navigation.leaveSync();
    });
}

QCoro::Task<void> HomePageState::signIn(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    if (!service.available()) {
        if (page)
            SnackBar::show(page, QStringLiteral("Accounts are not available in this build yet."));
        co_return;
    }
    const AccountTarget target = accountTarget();
    QCoro::Task<std::optional<AccountSession>> signing =
        service.signIn(context, target.backend, target.sessionLengthDays);
    std::optional<AccountSession> session = co_await std::move(signing);
    if (!mountedAfterWait(self) || !session)
        co_return;
    m_account.signedIn(*session);
    spawn(refreshProfile());
    if (page) {
        SnackBar::show(page, QStringLiteral("Signed in."));
        logInfo(LogKind::SystemMaintenance,
                QStringLiteral("Signed in (") + session->email + QStringLiteral(")."));
    }
}

QCoro::Task<void> HomePageState::signUp(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    QCoro::Task<std::optional<AccountSession>> signing = service.signUp(context, accountTarget());
    std::optional<AccountSession> session = co_await std::move(signing);
    if (!mountedAfterWait(self) || !session)
        co_return;
    m_account.signedIn(*session);
    if (page) {
        SnackBar::show(page, QStringLiteral("Account created. Signed in."));
        logInfo(LogKind::SystemMaintenance,
                QStringLiteral("Account created and signed in (") + session->email + QStringLiteral(")."));
    }
}

QCoro::Task<void> HomePageState::signOut(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    QCoro::Task<Result<void>> clearing = service.clearAccount();
    Result<void> cleared = co_await std::move(clearing);
    raiseOnError(std::move(cleared));
    if (!mountedAfterWait(self))
        co_return;
    markSignedOutInState();
    reportAccount(page, QStringLiteral("Signed out."));
}

QCoro::Task<void> HomePageState::handleSessionExpired(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    QCoro::Task<Result<void>> clearing = service.clearAccount();
    Result<void> cleared = co_await std::move(clearing);
    raiseOnError(std::move(cleared));
    if (!mountedAfterWait(self))
        co_return;
    markSignedOutInState();
    if (page) {
        SnackBar::show(page, kSessionExpired);
        logInfo(LogKind::SystemMaintenance, QStringLiteral("Session expired; user signed out locally."));
    }
}

QCoro::Task<void> HomePageState::refreshProfile()
{
    const QPointer<HomePageState> self(this);
    AccountService& service = m_accountService;
    QCoro::Task<std::optional<AccountSession>> reading = service.refreshProfile(accountTarget());
    std::optional<AccountSession> session = co_await std::move(reading);
    if (!mountedAfterWait(self) || !session || !m_account.state().signedIn)
        co_return;
    m_account.sessionChanged(session);
}

QCoro::Task<void> HomePageState::editProfile(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    QCoro::Task<AccountActionResult> acting = service.editProfile(context, accountTarget());
    const AccountActionResult result = co_await std::move(acting);
    if (!self)
        co_return;
    if (result.outcome == AccountOutcome::SessionExpired) {
        QCoro::Task<void> expiring = handleSessionExpired(page);
        co_await std::move(expiring);
        co_return;
    }
    if (result.outcome != AccountOutcome::Done)
        co_return;
    if (isMounted() && result.session)
        m_account.sessionChanged(result.session);
    reportAccount(page, QStringLiteral("Profile updated."));
}

QCoro::Task<void> HomePageState::changePassword(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    QCoro::Task<AccountActionResult> acting = service.changePassword(context, accountTarget());
    const AccountActionResult result = co_await std::move(acting);
    if (!self)
        co_return;
    switch (result.outcome) {
    case AccountOutcome::SessionExpired: {
        QCoro::Task<void> expiring = handleSessionExpired(page);
        co_await std::move(expiring);
        break;
    }
    case AccountOutcome::NoRows:
        if (page) {
            SnackBar::show(page, QStringLiteral("Current password was incorrect."));
            logInfo(LogKind::SystemMaintenance,
                    QStringLiteral("Password change attempted (current password incorrect)."));
        }
        break;
    case AccountOutcome::Done:
        reportAccount(page, QStringLiteral("Password updated."));
        break;
    case AccountOutcome::Cancelled:
        break;
    }
}

QCoro::Task<void> HomePageState::adminResetUserPassword(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    QCoro::Task<AccountActionResult> acting = service.adminResetUserPassword(context, accountTarget());
    const AccountActionResult result = co_await std::move(acting);
    if (!self)
        co_return;
    switch (result.outcome) {
    case AccountOutcome::SessionExpired: {
        QCoro::Task<void> expiring = handleSessionExpired(page);
        co_await std::move(expiring);
        break;
    }
    case AccountOutcome::NoRows:
        reportAccount(page, QStringLiteral("No user found for that email."), false);
        break;
    case AccountOutcome::Done:
        if (page) {
            SnackBar::show(page, QStringLiteral("User password reset."));
            logInfo(LogKind::SystemMaintenance,
                    QStringLiteral("Admin reset a user password (") + result.email + QStringLiteral(")."));
        }
        break;
    case AccountOutcome::Cancelled:
        break;
    }
}

QCoro::Task<void> HomePageState::adminSetUserRole(QWidget* context)
{
    const QPointer<HomePageState> self(this);
    const QPointer<QWidget> page(context);
    AccountService& service = m_accountService;
    QCoro::Task<AccountActionResult> acting = service.adminSetUserRole(context, accountTarget());
    const AccountActionResult result = co_await std::move(acting);
    if (!self)
        co_return;
    switch (result.outcome) {
    case AccountOutcome::SessionExpired: {
        QCoro::Task<void> expiring = handleSessionExpired(page);
        co_await std::move(expiring);
        break;
    }
    case AccountOutcome::NoRows:
        reportAccount(page, QStringLiteral("No user found for that email."), false);
        break;
    case AccountOutcome::Done:
        if (page) {
            SnackBar::show(page, QStringLiteral("User role updated."));
            logInfo(LogKind::SystemMaintenance, QStringLiteral("Admin set user role to ") + result.role +
                                                    QStringLiteral(" (") + result.email +
                                                    QStringLiteral(")."));
        }
        break;
    case AccountOutcome::Cancelled:
        break;
    }
}

} // namespace velkor

namespace velkor {

QCoro::Task<Result<SyncCounts>> HomePageState::runSync()
{
    const QPointer<HomePageState> self(this);
    const AsyncMutex::Guard running = co_await m_syncRun.lock();
    const SyncService service(m_preferences, m_secureStore, m_native, m_clock);
    QCoro::Task<Result<SyncCounts>> syncing = service.run();
    Result<SyncCounts> counts = co_await std::move(syncing);
    if (!counts || !mountedAfterWait(self))
        co_return counts;
    // The run saved the merged lists; what it pulled joins the lists here.
    const HostStore hostStore = m_hostStore;
    const SshKeyStore keyStore = m_sshKeyStore;
    Result<QList<VaultHost>> storedHosts = co_await hostStore.loadHostsRaw();
    Result<QList<SshKey>> storedKeys = co_await keyStore.loadKeys();
    if (!mountedAfterWait(self))
        co_return counts;
    if (storedHosts && m_hostsState.loaded) {
        QList<VaultHost> hosts = m_hosts;
        QSet<QString> known;
        for (const VaultHost& h : std::as_const(hosts))
            known.insert(h.id());
        for (const VaultHost& h : std::as_const(*storedHosts)) {
            if (!known.contains(h.id()))
                hosts.append(h);
        }
        update(Concern::Hosts, [&] { m_hosts = std::move(hosts); });
    }
    if (storedKeys && m_sshKeysState.loaded) {
        QList<SshKey> keys = m_sshKeys;
        QSet<QString> known;
        for (const SshKey& k : std::as_const(keys))
            known.insert(k.id());
        for (const SshKey& k : std::as_const(*storedKeys)) {
            if (!known.contains(k.id()))
                keys.append(k);
        }
        update(Concern::SshKeys, [&] { m_sshKeys = std::move(keys); });
    }
    co_return counts;
}

} // namespace velkor
