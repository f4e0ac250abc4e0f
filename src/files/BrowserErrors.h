#pragma once

#include <QString>

#include "core/Result.h"

namespace velkor {

// What was running when an error came: the words of what did not happen.
enum class FileActivity
{
    Upload,
    Download,
    Listing,
    Delete,
    CreateFolder,
    Edit,
    Other
};

// What the file browser tells the user of a failure: what did not happen, chosen by the error's
// kind, with the server's or the system's own reason kept, and what to do where the kind says it.
// Never a class name and never a bare "Operation failed".
QString friendlyErrorMessage(const Error& error, FileActivity activity);
// The same with the words of what did not happen given ("Could not open \"/srv\"").
QString friendlyErrorMessage(const Error& error, const QString& failed);

// What the user is told of an App Tunnel policy block: its reason and the way out.
QString tunnelBlockMessage(const QString& block);

} // namespace velkor
