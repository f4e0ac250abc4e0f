#include "app/HomeWorkspaceSlice.h"

#include "app/AppSessionKinds.h"
#include "app/HomeVault.h"
#include "app/HomeWorkspaceEnvironment.h"
#include "core/GuardedRun.h"
#include "core/UnhandledError.h"
#include "sessions/WorkspaceState.h"

namespace velkor {

HomeWorkspaceSlice::HomeWorkspaceSlice(HomePageState& home, HomeVault& vault, NativeLib& native,
                                       PreferencesStore& preferences)
    : m_vault(vault), m_environment(std::make_unique<HomeWorkspaceEnvironment>(home, native, preferences)),
      m_workspace(std::make_unique<WorkspaceState>(*m_environment, appSessionKinds()))
{}

HomeWorkspaceSlice::~HomeWorkspaceSlice() = default;

void HomeWorkspaceSlice::openSession(const VaultHost& shown)
{
    // A copy first: the caller's host may be an entry of the list this update replaces.
    const VaultHost host = shown;
    m_vault.raisePopularity(host.id());
    // The save and the connection run side by side; a failed save does not stop the session.
    spawn(raisingFailure(m_vault.saveHostsAndGroups()));
    // The host as passed in: its password is opened by the connection, not taken from the list.
    spawn(m_workspace->connectNewSession(host));
}

void HomeWorkspaceSlice::dispose()
{
    m_workspace->dispose();
}

} // namespace velkor
