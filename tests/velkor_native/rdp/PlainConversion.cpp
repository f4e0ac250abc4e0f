// FreeRDP times its colour conversions at first use and keeps the faster; on a loaded machine that
// can be the plain ones, which leave the fourth byte of a pixel as it was. This binary's sessions
// use those, whatever the timing would say.
#include <freerdp/primitives.h>

namespace {

const bool plainConversions = [] {
    primitives_set_hints(PRIMITIVES_PURE_SOFT);
    return true;
}();

} // namespace
