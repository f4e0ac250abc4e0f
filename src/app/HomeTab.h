#pragma once

namespace velkor {

// The two tabs of the home page: the selected section's page, and the workspace of open sessions.
enum class HomeTab
{
    Hosts,
    Workspace,
};

} // namespace velkor
