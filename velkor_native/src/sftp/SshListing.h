#pragma once

#include <chrono>
#include <cstdint>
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
    // How long the command may run however steadily a server trickles its output.
    static constexpr std::chrono::milliseconds defaultCommandDeadline{30000};

    static Outcome<std::vector<RemoteEntry>>
    list(const SshTarget& target, const std::string& path, const SshConnectLimits& limits = {},
         std::chrono::milliseconds commandDeadline = defaultCommandDeadline);
    // SFTP's idea of the start folder, or the login shell's when the server has no SFTP.
    static Outcome<std::string> homePath(const SshTarget& target, const SshConnectLimits& limits = {},
                                         std::chrono::milliseconds commandDeadline = defaultCommandDeadline);

    // The command line that lists a folder (links shown as what they point at, times in UTC). It
    // is the same for every folder: the path goes to it as its standard input (listInput).
    static const std::string& listCommand();
    static std::string listInput(const std::string& path);
    // What the command's output and exit status say about the folder at path.
    static Outcome<std::vector<RemoteEntry>> readListing(const std::string& out, const std::string& err,
                                                         int exitStatus, const std::string& path,
                                                         int64_t nowEpochMs);
};

} // namespace velkor::native
