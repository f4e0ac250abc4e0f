/*
 * Loads the FreeRDP libraries at run time and fills a table of function pointers from them. The
 * first call to get runs load, which opens each listed library, resolves each listed function and
 * sets the log level; later calls share that one result, whether it succeeded or failed.
 */
#include "rdp/FreeRdpLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/LoadedLibrary.h"

namespace velkor::native {

namespace {

using Loaded = LoadedLibrary<FreeRdpLibrary>;

// The libraries the build was configured against, by their sonames, ':' between them.
constexpr std::string_view sonames = VELKOR_FREERDP_SONAMES;

Loaded load()
{
    Loaded loaded;
    std::vector<void*> handles;
    // For "a:bb" the names are cut at 0 to 1 and 2 to 4; at then becomes 5, past the size of 4,
    // and the loop ends. Empty pieces, as after a trailing colon, are skipped.
    for (std::size_t at = 0; at <= sonames.size();) {
        std::size_t end = sonames.find(':', at);
        if (end == std::string_view::npos)
            end = sonames.size();
        const std::string name(sonames.substr(at, end - at));
        at = end + 1;
        if (name.empty())
            continue;
        // Never closed: FreeRDP's threads and callbacks may outlive any one session.
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            loaded.error = why ? why : name + " could not be loaded";
            return loaded;
        }
        handles.push_back(handle);
    }
    // Asks the libraries in list order and takes the first match. RTLD_LOCAL keeps their symbols
    // out of the global scope, so the lookup needs the handles.
    const auto find = [&](const char* symbol) -> void* {
        for (void* handle : handles)
            if (void* address = ::dlsym(handle, symbol))
                return address;
        return nullptr;
    };
#define VELKOR_FREERDP_RESOLVE(name)                                                                         \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(find(#name));                                \
    if (!loaded.functions.name) {                                                                            \
        loaded.error = "FreeRDP has no " #name;                                                              \
        return loaded;                                                                                       \
    }
    // Expands to one lookup per listed function; the first one missing returns with its name in
    // the error, before ok is set.
    VELKOR_FREERDP_FUNCTIONS(VELKOR_FREERDP_RESOLVE)
#undef VELKOR_FREERDP_RESOLVE
    // FreeRDP logs to stdout by default; the app's console is no place for it unless asked for.
    if (!std::getenv("WLOG_LEVEL"))
        loaded.functions.WLog_SetLogLevel(loaded.functions.WLog_GetRoot(), WLOG_OFF);
    loaded.ok = true;
    return loaded;
}

} // namespace

const FreeRdpLibrary* FreeRdpLibrary::get(std::string* error)
{
    // The language runs this initialiser once, even when threads race to it. A failed load is kept
    // as well and is not tried again.
    static const Loaded loaded = load();
    return loaded.get(error);
}

} // namespace velkor::native
