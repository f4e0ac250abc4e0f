#pragma once

#include <memory>

namespace velkor {

class HomePageState;
class HomeVault;
class HomeWorkspaceEnvironment;
class NativeLib;
class PreferencesStore;
class VaultHost;
class WorkspaceState;

// The home state's workspace: the open sessions, the environment they see the home state
// through, and the connection that a tap on a host starts.
class HomeWorkspaceSlice final
{
public:
    HomeWorkspaceSlice(HomePageState& home, HomeVault& vault, NativeLib& native,
                       PreferencesStore& preferences);
    ~HomeWorkspaceSlice();

    WorkspaceState& workspace() const { return *m_workspace; }
    HomeWorkspaceEnvironment& environment() const { return *m_environment; }

    // One update raises the host's popularity, then the save of the hosts and the connection
    // start side by side, neither awaited.
    void openSession(const VaultHost& host);
    // Closes what the sessions still hold.
    void dispose();

private:
    HomePageState& m_home;
    HomeVault& m_vault;
    // The workspace goes before its environment.
    std::unique_ptr<HomeWorkspaceEnvironment> m_environment;
    std::unique_ptr<WorkspaceState> m_workspace;
};

} // namespace velkor
