#pragma once

#include <string>
#include <vector>

#include "fileops/Outcome.h"
#include "fileops/RemoteEntry.h"
#include "ssh/SshConnector.h"

namespace velkor::native {

// The SSH side panel's second way to see a folder: "ls" over an exec channel, for servers whose
// SFTP listing came back empty or has no SFTP at all; and the user's home folder.
class SshListing
{
public:
    static Outcome<std::vector<RemoteEntry>> list(const SshTarget& target, const std::string& path,
                                                  const SshConnectLimits& limits = {});
    // SFTP's idea of the start folder, or the login shell's when the server has no SFTP.
    static Outcome<std::string> homePath(const SshTarget& target, const SshConnectLimits& limits = {});

    // The command line that lists path (quoted; links shown as what they point at, times in UTC).
    static std::string listCommand(const std::string& path);
};

} // namespace velkor::native
