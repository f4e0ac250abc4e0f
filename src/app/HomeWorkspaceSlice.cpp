#include "app/HomeWorkspaceSlice.h"

#include <QPointer>

#include "app/AppSessionKinds.h"
#include "app/HomePageState.h"
#include "app/HomeVault.h"
#include "app/HomeWorkspaceEnvironment.h"
#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

namespace {

// How often a host was opened is the vault's bookkeeping, not what the user asked for: a save that
// fails is only logged, and the count is saved with the next change.
QCoro::Task<void> savePopularity(QPointer<HomePageState> home, QString title)
{
    const Result<void> saved = co_await home->vault().saveHostsAndGroups();
    if (!saved && home)
        home->logError(LogKind::VaultMutation, QStringLiteral("The use count of ") + title +
                                                   QStringLiteral(" was not saved: ") +
                                                   saved.error().message);
}

} // namespace

HomeWorkspaceSlice::HomeWorkspaceSlice(HomePageState& home, HomeVault& vault, NativeLib& native,
                                       PreferencesStore& preferences)
    : m_home(home), m_vault(vault),
      m_environment(std::make_unique<HomeWorkspaceEnvironment>(home, native, preferences)),
      m_workspace(std::make_unique<WorkspaceState>(*m_environment, appSessionKinds()))
{}

HomeWorkspaceSlice::~HomeWorkspaceSlice() = default;

void HomeWorkspaceSlice::openSession(const VaultHost& shown)
{
    // A copy first: the caller's host may be an entry of the list this update replaces.
    const VaultHost host = shown;
    m_vault.raisePopularity(host.id());
    // The save and the connection run side by side; a failed save does not stop the session.
    spawn(savePopularity(&m_home, host.title()));
    // The host as passed in: its password is opened by the connection, not taken from the list.
    spawn(m_workspace->connectNewSession(host));
}

void HomeWorkspaceSlice::dispose()
{
    m_workspace->dispose();
}

} // namespace velkor
