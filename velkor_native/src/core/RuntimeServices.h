#pragma once

#include <filesystem>

#include "common/SessionRegistry.h"
#include "core/PanicLog.h"
#include "core/Poster.h"
#include "core/Watchdog.h"

namespace velkor::native {

// What every reply and stream handle needs, shared so that a handle kept by a session stays valid.
struct RuntimeServices
{
    explicit RuntimeServices(std::filesystem::path panicLogFile) : panicLog(std::move(panicLogFile)) {}

    Poster poster;
    Watchdog watchdog;
    PanicLog panicLog;
    // Every live session, of every kind; shutdown closes them all at once.
    SessionRegistry sessions;
};

} // namespace velkor::native
