/* lwIP's platform glue for the App Tunnel. A failed assertion does not abort the process: it
 * unwinds to the stack's entry point (velkor_lwip_assertion_failed throws; lwIP is compiled with
 * unwind tables), which ends the tunnel and starts lwIP afresh for the next one. */
#ifndef VELKOR_LWIP_ARCH_CC_H
#define VELKOR_LWIP_ARCH_CC_H

#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif
__attribute__((noreturn)) void velkor_lwip_assertion_failed(const char* message, int line, const char* file);
unsigned int velkor_lwip_random(void);
#ifdef __cplusplus
}
#endif

#define LWIP_PLATFORM_ASSERT(x) velkor_lwip_assertion_failed((x), __LINE__, __FILE__)
#define LWIP_PLATFORM_DIAG(x) ((void)0)
#define LWIP_RAND() ((u32_t)velkor_lwip_random())

#endif /* VELKOR_LWIP_ARCH_CC_H */
