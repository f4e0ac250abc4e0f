/*
 * Names the FreeRDP and WinPR functions in one list and turns that list into a table of typed
 * pointers, filled at run time instead of by the linker. The includes supply the declarations the
 * pointer types are taken from; calls go through the table that get() hands out. A caller
 * therefore starts with get(), checks the result for null, and then calls through the members, as
 * in lib->freerdp_connect(instance). A function that is not in the list has no member, so using it
 * through the table fails to compile.
 */
#pragma once

#include <string>

#include <freerdp/client.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/codec/planar.h>
#include <freerdp/codec/region.h>
#include <freerdp/error.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/gdi/region.h>
#include <freerdp/input.h>
#include <freerdp/primitives.h>
#include <freerdp/settings.h>
#include <winpr/collections.h>
#include <winpr/synch.h>
#include <winpr/wlog.h>

namespace velkor::native {

// The FreeRDP functions the RDP session calls. FreeRDP brings a hundred libraries with it (video
// and audio codecs, printing, sound servers) whose pages cost the process megabytes once loaded,
// so the library does not link it: it is opened with the first RDP session.
#define VELKOR_FREERDP_FUNCTIONS(X)                                                                          \
    X(CloseHandle)                                                                                           \
    X(CreateEventA)                                                                                          \
    X(PubSub_Subscribe)                                                                                      \
    X(PubSub_Unsubscribe)                                                                                    \
    X(ResetEvent)                                                                                            \
    X(SetEvent)                                                                                              \
    X(WLog_GetRoot)                                                                                          \
    X(WLog_SetLogLevel)                                                                                      \
    X(WaitForMultipleObjects)                                                                                \
    X(freerdp_check_event_handles)                                                                           \
    X(freerdp_client_context_free)                                                                           \
    X(freerdp_client_context_new)                                                                            \
    X(freerdp_client_load_addins)                                                                            \
    X(freerdp_connect)                                                                                       \
    X(freerdp_disconnect)                                                                                    \
    X(freerdp_error_info)                                                                                    \
    X(freerdp_get_error_info_string)                                                                         \
    X(freerdp_get_event_handles)                                                                             \
    X(freerdp_get_last_error)                                                                                \
    X(freerdp_get_last_error_string)                                                                         \
    X(freerdp_input_send_keyboard_event)                                                                     \
    X(freerdp_input_send_mouse_event)                                                                        \
    X(freerdp_parse_username)                                                                                \
    X(freerdp_set_connection_type)                                                                           \
    X(freerdp_settings_get_string)                                                                           \
    X(freerdp_settings_get_uint32)                                                                           \
    X(freerdp_settings_set_bool)                                                                             \
    X(freerdp_settings_set_string)                                                                           \
    X(freerdp_settings_set_uint32)                                                                           \
    X(freerdp_shall_disconnect)                                                                              \
    X(gdi_InvalidateRegion)                                                                                  \
    X(gdi_free)                                                                                              \
    X(gdi_graphics_pipeline_init)                                                                            \
    X(gdi_graphics_pipeline_uninit)                                                                          \
    X(gdi_init_ex)                                                                                           \
    X(gdi_resize_ex)                                                                                         \
    X(planar_decompress)                                                                                     \
    X(primitives_get)

// One pointer per listed function, under the function's own name. They start null, and a call
// through a null one is undefined, so a table built by hand is of no use: the one from get() is
// the one to call through. It comes as const, which keeps callers from redirecting a pointer that
// the whole process shares.
struct FreeRdpLibrary
{
// decltype does not evaluate its operand, so naming a function here creates no link-time reference
// to it. The leading :: picks the global function rather than the member of the same name being
// declared. Taking the type from the headers keeps the arguments checked at each call, and a
// signature that changes there changes here too. With SetEvent the line becomes
// decltype(&::SetEvent) SetEvent = nullptr;
#define VELKOR_FREERDP_POINTER(name) decltype(&::name) name = nullptr;
    // Each expansion brings its own semicolon, so none follows here. The helper macro is dropped
    // right after, while the list stays defined and can be expanded again with another macro,
    // which keeps such a use in step with these members. A new entry needs a declaration in one of
    // the headers above, or this expansion fails to compile.
    VELKOR_FREERDP_FUNCTIONS(VELKOR_FREERDP_POINTER)
#undef VELKOR_FREERDP_POINTER

    // Opens the libraries on the first call, once for the process, and keeps them. Null when one
    // of them or of the functions is missing; `error` then says which.
    static const FreeRdpLibrary* get(std::string* error = nullptr);
};

} // namespace velkor::native
