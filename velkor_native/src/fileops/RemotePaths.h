#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileops/Outcome.h"

namespace velkor::native {

// A name of one entry of a remote folder: not empty, not "." or "..", and free of "/" and NUL.
// Listings drop every other name, so no later step can climb out of a folder. A backslash is a
// plain character of a POSIX name and is kept; the app makes a name safe where it becomes a local
// path.
bool isSafeRemoteName(std::string_view name);

// The path of an entry of a listed folder, by the browser's rules: "." or "" give "./name".
std::string joinRemoteChild(std::string_view folder, std::string_view name);

// The last "/"-separated part of a path, ignoring trailing "/".
std::string remoteBaseName(std::string_view path);

// The parent of a remote path; "/" and "." are their own parents.
std::string remoteParent(std::string_view path);

// Where an upload to remotePath is written before it is renamed over remotePath: a hidden name in
// the same folder (a rename never crosses file systems there), from the base name cut to fit
// NAME_MAX, and `tag` (random, so that two uploads never share one).
std::string uploadTempPath(std::string_view remotePath, std::string_view tag);

// True when a path holds a byte that would end or split an FTP command (CR, LF, NUL).
bool hasCommandBreak(std::string_view path);

// A name whose bytes are not UTF-8 on the server reaches the app with U+FFFD in place of those
// bytes, so a path holding U+FFFD names no file there, or another one: every file op refuses it,
// before any request goes out, with a message saying why.
bool holdsReplacedBytes(std::string_view path);
std::optional<Failure> refuseReplacedName(std::string_view path);
std::optional<Failure> refuseReplacedNames(const std::vector<std::string>& paths);

} // namespace velkor::native
