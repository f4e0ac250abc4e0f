/*
 * Expands the module list twice: first to declare each registration function, then to call them in
 * list order.
 */
#include "core/OpTable.h"

namespace velkor::native {

#define VELKOR_NATIVE_MODULE(fn) void fn(OpTable& table);
#include "core/Modules.def"
#undef VELKOR_NATIVE_MODULE

void registerAllModules(OpTable& table)
{
#define VELKOR_NATIVE_MODULE(fn) fn(table);
#include "core/Modules.def"
#undef VELKOR_NATIVE_MODULE
}

} // namespace velkor::native
