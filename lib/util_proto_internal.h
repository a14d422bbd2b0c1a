// The protocol helpers' reset and the packet dump they hand the socket layer. Internal: not
// installed.
#ifndef ZELKO_LIB_UTIL_PROTO_INTERNAL_H
#define ZELKO_LIB_UTIL_PROTO_INTERNAL_H

namespace zelko::protocol {

// Makes show_msg the socket layer's dump of every received packet; done when the program
// starts.
void install_packet_dump();

// Frees transfer_file's buffer and forgets its size, so that the next transfer reads "read
// size" again.
void reset();

}  // namespace zelko::protocol

#endif  // ZELKO_LIB_UTIL_PROTO_INTERNAL_H
