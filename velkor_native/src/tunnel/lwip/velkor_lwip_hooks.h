/* Hooks lwIP calls (lwipopts.h names them). */
#ifndef VELKOR_LWIP_HOOKS_H
#define VELKOR_LWIP_HOOKS_H

#include "lwip/ip_addr.h"

#ifdef __cplusplus
extern "C" {
#endif
/* RFC 6528: a clock plus a keyed hash of the connection's addresses and ports. */
u32_t velkor_lwip_tcp_isn(const ip_addr_t* local, u16_t localPort, const ip_addr_t* remote, u16_t remotePort);
#ifdef __cplusplus
}
#endif

#endif /* VELKOR_LWIP_HOOKS_H */
