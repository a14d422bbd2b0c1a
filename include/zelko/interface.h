/*
 * The list of local IPv4 interfaces the servers work on (address, netmask, broadcast), built
 * from the "interfaces" setting and a probe of the system's interface table, and the probe.
 *
 * All addresses and masks are struct in_addr values in network byte order. Truth values are
 * 1 and 0. The list and its entries belong to the library: an entry or an address pointer
 * handed out stays valid until the next load_interfaces.
 *
 * The "interfaces" setting is a list of tokens separated by spaces, tabs and line ends, each
 * at most 127 characters:
 *   eth*            a shell pattern: every probed interface whose name matches, as probed
 *   192.168.1.5     (or a host name) the probed interface with exactly this address
 *   10.0.0.7/8      an address with a prefix length 0 to 32, or 10.0.0.7/255.0.0.0 with a
 *                   dotted mask; when the address is the network's own address or broadcast
 *                   address it names the network: the first probed interface on it, with the
 *                   given mask
 * An interface on a network already listed is not added again, nor one whose mask is
 * 255.255.255.255.
 */
#ifndef ZELKO_INTERFACE_H
#define ZELKO_INTERFACE_H

#include <netinet/in.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The longest interface name the probe keeps, without its terminating zero. */
#define IFACE_NAME_MAX 15
/* The most interfaces load_interfaces and interfaces_changed take from the probe. */
#define MAX_INTERFACES 128

/* One entry of the interface list. The list runs from the most recently added entry (number
 * 0) through next to the first one added; prev points back toward the newest. */
typedef struct local_iface {
  struct local_iface *next;
  struct local_iface *prev;
  struct in_addr ip;
  struct in_addr bcast; /* ip OR NOT nmask */
  struct in_addr nmask;
} local_iface;

/* One interface found by the probe. The bytes of name after its terminating zero are zero,
 * so two results compare equal byte for byte exactly when they describe the same interface. */
typedef struct probed_iface {
  char name[IFACE_NAME_MAX + 1];
  struct in_addr ip;
  struct in_addr netmask;
} probed_iface;

/* Rebuilds the interface list: probes the system and adds what the "interfaces" setting names
 * or, when the setting is empty, every probed interface except the loopback address and those
 * with mask 255.255.255.255. With an empty setting and no interface found it logs at level 0
 * and ends the process with status 1; a setting that yields nothing leaves the list empty
 * (logged at level 0). Invalidates every entry and pointer handed out before. */
void load_interfaces(void);

/* Probes again: 1 when the result differs from the probe of the last load_interfaces (a failed
 * probe counts as none), else 0. */
int interfaces_changed(void);

/* 1 when an interface of the list has exactly the address ip. */
int ismyip(struct in_addr ip);

/* 1 when from lies on the network of some interface of the list. */
int is_local_net(struct in_addr from);

/* The number of interfaces in the list. */
int iface_count(void);

/* 1 when the list holds more than one interface. Computed on the first call and kept, also
 * across later load_interfaces. */
int we_are_multihomed(void);

/* The n-th entry of the list (0: the newest), or null when n is negative or past the end. */
struct local_iface *get_interface(int n);

/* The address / broadcast address of the n-th entry, or null as for get_interface. */
struct in_addr *iface_n_ip(int n);
struct in_addr *iface_n_bcast(int n);

/* The address / broadcast address of the interface whose network holds ip (for 0.0.0.0, and
 * when no network holds it, entry 0); null only when the list is empty. */
struct in_addr *iface_ip(struct in_addr ip);
struct in_addr *iface_bcast(struct in_addr ip);

/* A checksum of every address and mask in the list, which changes whenever one does: a cheap
 * way to notice a new interface configuration. 0 for an empty list. */
unsigned iface_hash(void);

/* Probes the system's interface table for the IPv4 interfaces that are up, at most
 * max_interfaces of them, into ifaces (caller's array of that many records): name, address
 * and netmask, sorted by name, then address, then netmask, without duplicates. Returns the
 * number stored, or -1 when the table cannot be read. */
int get_interfaces(struct probed_iface *ifaces, int max_interfaces);

ZELKO_END_DECLS

#endif /* ZELKO_INTERFACE_H */
