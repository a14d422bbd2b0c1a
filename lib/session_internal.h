// The reset of the session facts (lib/session.cpp) that the tests and the fork reset reach.
// Not installed and not part of the C interface.
#ifndef ZELKO_LIB_SESSION_INTERNAL_H
#define ZELKO_LIB_SESSION_INTERNAL_H

namespace zelko::session {

// Returns every session fact to its value at program start: the machine names and user names
// empty, remote_arch and remote_proto "UNKNOWN", sam_logon_in_ssb off, the architecture
// ARCH_UNKNOWN.
void reset();

}  // namespace zelko::session

#endif  // ZELKO_LIB_SESSION_INTERNAL_H
