#pragma once

#include <cstdint>
#include <string>

namespace velkor::native {

// One entry of a remote folder as the SFTP and FTP engines report it.
struct RemoteEntry
{
    std::string name;
    std::string path;
    bool isDir = false;
    int64_t sizeBytes = 0;
    int64_t modifiedEpochMs = 0; // 0 when the server gives no time
};

} // namespace velkor::native
