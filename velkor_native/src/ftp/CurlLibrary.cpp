/*
 * Loads libcurl at run time and fills a table of its functions, so callers go through that table.
 * The order is fixed: open the library, resolve each function, then initialise it; the first step
 * that fails ends the load with a message.
 */
#include "ftp/CurlLibrary.h"

#include <dlfcn.h>

#include "common/LoadedLibrary.h"

namespace velkor::native {

namespace {

using Loaded = LoadedLibrary<CurlLibrary>;

Loaded load()
{
    Loaded loaded;
    // Never closed: libcurl keeps global state for the whole process.
    void* handle = ::dlopen(VELKOR_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        loaded.error = why ? why : VELKOR_CURL_SONAME " could not be loaded";
        return loaded;
    }
// Each pointer takes its type from the curl header's declaration and its symbol from the pasted
// name, so an entry global_init resolves curl_global_init.
#define VELKOR_CURL_RESOLVE(name)                                                                            \
    loaded.functions.name = reinterpret_cast<decltype(&::curl_##name)>(::dlsym(handle, "curl_" #name));      \
    if (!loaded.functions.name) {                                                                            \
        loaded.error = "libcurl has no curl_" #name;                                                         \
        return loaded;                                                                                       \
    }
    VELKOR_CURL_FUNCTIONS(VELKOR_CURL_RESOLVE)
#undef VELKOR_CURL_RESOLVE
    // Once, before any handle exists, as libcurl asks.
    if (loaded.functions.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.error = "libcurl could not be initialised";
        return loaded;
    }
    // Reached only with every function found and libcurl initialised.
    loaded.ok = true;
    return loaded;
}

} // namespace

const CurlLibrary* CurlLibrary::get(std::string* error)
{
    // The first call loads and later ones reuse the result, a failure included; concurrent first
    // calls wait, so the initialisation runs once.
    static const Loaded loaded = load();
    return loaded.get(error);
}

} // namespace velkor::native
