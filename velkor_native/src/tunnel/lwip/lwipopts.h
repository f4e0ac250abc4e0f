/* lwIP's options for the App Tunnel's own TCP/IP stack: IPv4 TCP, UDP (DNS) and ICMP on one
 * interface, driven by the tunnel's own threads under one lock (no lwIP thread, no sockets), with
 * buffers from the C heap and the bounds below on what a peer can make it hold. */
#ifndef VELKOR_LWIPOPTS_H
#define VELKOR_LWIPOPTS_H

#define NO_SYS 1
#define SYS_LIGHTWEIGHT_PROT 0
/* tcp_tmr is the only timer left with the options below; the tunnel's serving thread runs it. */
#define LWIP_TIMERS 0
#define LWIP_SOCKET 0
#define LWIP_NETCONN 0

#define LWIP_IPV4 1
#define LWIP_IPV6 0
#define LWIP_ARP 0
#define LWIP_ETHERNET 0
#define LWIP_ICMP 1
#define LWIP_RAW 0
#define LWIP_UDP 1
#define LWIP_UDPLITE 0
#define LWIP_TCP 1
#define LWIP_DHCP 0
#define LWIP_AUTOIP 0
#define LWIP_IGMP 0
#define LWIP_DNS 0
#define LWIP_NETIF_LOOPBACK 0
#define LWIP_HAVE_LOOPIF 0
/* The tunnel's filter lets no fragment, no IP option and nothing for another address through;
 * the stack neither forwards nor reassembles. */
#define IP_FORWARD 0
#define IP_REASSEMBLY 0
#define IP_FRAG 0
#define IP_OPTIONS_ALLOWED 0

#define MEM_LIBC_MALLOC 1
#define MEMP_MEM_MALLOC 1
#define MEM_ALIGNMENT 8
#define LWIP_STATS 0
#define LWIP_NETIF_TX_SINGLE_PBUF 1
#define LWIP_CHECKSUM_ON_COPY 1

/* TCP: a window of 256 KiB (announced scaled by 4) and as much to send. */
#define TCP_MSS 1460
#define LWIP_WND_SCALE 1
#define TCP_RCV_SCALE 2
#define TCP_WND (0xffffU << TCP_RCV_SCALE)
#define TCP_SND_BUF (256 * 1024)
#define TCP_SND_QUEUELEN ((4 * (TCP_SND_BUF) + (TCP_MSS - 1)) / (TCP_MSS))
/* What a sender waits for before it is told there is room again (below what 16 bits hold). */
#define TCP_SNDLOWAT (32 * 1024)
/* Segments out of order are held up to a window's worth, and in few pieces. */
#define TCP_QUEUE_OOSEQ 1
#define TCP_OOSEQ_MAX_BYTES TCP_WND
#define TCP_OOSEQ_MAX_PBUFS 256
#define LWIP_TCP_KEEPALIVE 0
#define LWIP_TCP_TIMESTAMPS 0

/* Local ports and initial sequence numbers from the system's CSPRNG (velkor_lwip_hooks.h). */
#define LWIP_RANDOMIZE_INITIAL_LOCAL_PORTS 1
#define LWIP_HOOK_FILENAME "velkor_lwip_hooks.h"
#define LWIP_HOOK_TCP_ISN velkor_lwip_tcp_isn

#endif /* VELKOR_LWIPOPTS_H */
