#pragma once

#include <QString>

namespace velkor {

// The folders the app names: its data folder, the temporary folder, Downloads and the user's home.
class KnownFolders
{
public:
    static QString appDataFolder();
    static QString tempFolder();
    static QString downloadsFolder();
    // "USERPROFILE" on Windows, "HOME" elsewhere; the platform's idea of home when unset.
    static QString homeFolder();
};

} // namespace velkor
