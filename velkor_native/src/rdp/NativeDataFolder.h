#pragma once

#include <string>

namespace velkor::native {

// The folder where the native library keeps its files: the app's data folder as Qt names it
// (AppDataLocation for organisation and application "Velkor"), since the library has no Qt.
// Linux: $XDG_DATA_HOME (or ~/.local/share) + "/Velkor/Velkor"; Windows: %APPDATA%\Velkor\Velkor.
// VELKOR_NATIVE_DATA_DIR, when set, replaces it (tests point it at a temporary folder).
std::string nativeDataFolder();

// Creates the folder and its parents (owner-only for the ones it makes). False when it cannot.
bool makeFolders(const std::string& path);

} // namespace velkor::native
