// The seams of lib/interface.cpp and lib/interfaces.cpp that the library's own tests reach:
// the probe the interface list is built from, the probe's sort, and the reset. Not installed and
// not part of the C interface.
#ifndef ZELKO_LIB_INTERFACE_INTERNAL_H
#define ZELKO_LIB_INTERFACE_INTERNAL_H

#include "zelko/interface.h"

namespace zelko::interfaces {

// The probe load_interfaces and interfaces_changed call, with get_interfaces' contract.
using Probe = int (*)(probed_iface *ifaces, int max_interfaces);

// Installs the probe; null restores get_interfaces, the system's table.
void set_probe(Probe probe);

// The probe's last step: sorts count results by name (byte-wise), then address, then netmask
// (as numbers in host order) and drops each result equal to the one before it. Returns the
// number left, at the front of ifaces.
int sort_probed(probed_iface *ifaces, int count);

// Returns the facility to its state at program start: an empty list, no stored probe, the
// multihomed answer not yet computed, the system's probe.
void reset();

}  // namespace zelko::interfaces

#endif  // ZELKO_LIB_INTERFACE_INTERNAL_H
