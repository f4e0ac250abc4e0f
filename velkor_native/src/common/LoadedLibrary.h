#pragma once

#include <string>

namespace velkor::native {

// A library opened at run time: its function table, or why it could not be had.
template<typename Functions> struct LoadedLibrary
{
    Functions functions;
    bool ok = false;
    std::string error;

    // The table, or null with the reason in `why` when asked for.
    const Functions* get(std::string* why) const
    {
        if (ok)
            return &functions;
        if (why)
            *why = error;
        return nullptr;
    }
};

} // namespace velkor::native
