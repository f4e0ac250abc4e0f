#pragma once

#include <string>

#include <curl/curl.h>

namespace velkor::native {

// The libcurl functions the FTP sessions call. libcurl brings its TLS, LDAP, Kerberos and HTTP/2
// libraries along, megabytes of resident pages in a process that may never open an FTP host, so
// the library does not link it: it is opened with the first FTP session. The members drop the
// "curl_" of their names, which libcurl's type-checking macros would otherwise take over.
#define VELKOR_CURL_FUNCTIONS(X)                                                                             \
    X(easy_cleanup)                                                                                          \
    X(easy_getinfo)                                                                                          \
    X(easy_init)                                                                                             \
    X(easy_reset)                                                                                            \
    X(easy_setopt)                                                                                           \
    X(easy_strerror)                                                                                         \
    X(global_init)                                                                                           \
    X(multi_add_handle)                                                                                      \
    X(multi_cleanup)                                                                                         \
    X(multi_info_read)                                                                                       \
    X(multi_init)                                                                                            \
    X(multi_perform)                                                                                         \
    X(multi_poll)                                                                                            \
    X(multi_remove_handle)                                                                                   \
    X(slist_append)                                                                                          \
    X(slist_free_all)

struct CurlLibrary
{
#define VELKOR_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    VELKOR_CURL_FUNCTIONS(VELKOR_CURL_POINTER)
#undef VELKOR_CURL_POINTER

    // Opens libcurl on the first call, once for the process, keeps it and initialises it. Null
    // when it or one of the functions is missing; `error` then says which.
    static const CurlLibrary* get(std::string* error = nullptr);
};

// The functions, once CurlLibrary::get() has said they are there: a session without them never opens.
inline const CurlLibrary& curlLibrary()
{
    return *CurlLibrary::get();
}

} // namespace velkor::native
