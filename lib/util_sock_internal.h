// The socket layer's reset and the packet dump it hands received packets to, reachable from
// the layers above and from the library's tests. Internal: not installed.
#ifndef ZELKO_LIB_UTIL_SOCK_INTERNAL_H
#define ZELKO_LIB_UTIL_SOCK_INTERNAL_H

#include <cstddef>

namespace zelko::sockets {

// The dump of a received packet that client_receive_smb calls (the protocol layer's
// show_msg, which sits above this layer and installs itself). None until installed. It must
// not change the buffer, nor read beyond its first length bytes: the whole packet when one
// arrived, else the start of the buffer that the failed receive cleared.
using PacketDump = void (*)(const char *buffer, size_t length);
void set_packet_dump(PacketDump dump);

// Returns the layer to its state at program start: Client -1 (not closed), passive off,
// smb_read_error, lastip and lastport 0, both client caches invalid, no packet dump.
void reset();

}  // namespace zelko::sockets

#endif  // ZELKO_LIB_UTIL_SOCK_INTERNAL_H
