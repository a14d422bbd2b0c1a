// The socket layer: whole-buffer reads and writes with and without time limits, the 4-byte
// session header that frames each packet on a session connection (type, a flags byte whose
// lowest bit is bit 16 of the length, and the low 16 bits of the length, big-endian),
// keepalives, datagrams, listening and connecting sockets, the socket options of the
// configuration, and the cached name and address of the connected client.
//
// A failed send on the session connection and a received length past 66047 end the process
// with status 1: the servers built on this layer cannot go on with a broken session. Sends
// on sockets never raise SIGPIPE, so a peer that has gone away takes that path too instead of
// killing the process by signal.

#include "zelko/util_sock.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "genrand_internal.h"
#include "util_names_internal.h"
#include "util_sock_internal.h"
#include "zelko/debug.h"
#include "zelko/system.h"
#include "zelko/util_names.h"
#include "zelko/util_str.h"

// ---- Variables the API names. ----
int Client = -1;
int passive = 0;
int smb_read_error = RDERR_NONE;
struct in_addr lastip = {};
int lastport = 0;
// ---- End of the variables the API names. ----

namespace {

// receive_smb clears this much of the buffer first, so that the header fields of a short
// packet read as 0: the largest fixed part of a packet header the servers look at.
constexpr size_t kZeroedPrefix = 139;
static_assert(kZeroedPrefix <= RECEIVE_BUFFER_MIN);
static_assert(SESSION_LENGTH_LIMIT == SESSION_LENGTH_VALID + 512);
// The largest length the header can carry: 17 bits.
constexpr int kMaxHeaderLength = 0x1FFFF;
static_assert(SESSION_LENGTH_LIMIT < kMaxHeaderLength);
// set_socket_options reads tokens into a buffer of this size.
constexpr size_t kOptionTokenSize = 128;
// open_socket_out retries a connect in progress this often.
constexpr int kConnectRetryMs = 250;
// open_socket_in reads at most this many bytes of the host name.
constexpr size_t kHostNameMax = 254;
// open_socket_in's search for a free port.
constexpr int kFirstHighPort = 8000;
constexpr int kLowPortEnd = 1000;
constexpr int kPortSearchEnd = 9000;
constexpr int kSessionPort = 139;
constexpr int kNamePort = 137;

struct SocketOption {
  const char *name;
  int level;
  int option;
};
// On/off options and integer options alike are set as an int value.
constexpr std::array<SocketOption, 10> kSocketOptions = {{
    {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE},
    {"SO_REUSEADDR", SOL_SOCKET, SO_REUSEADDR},
    {"SO_BROADCAST", SOL_SOCKET, SO_BROADCAST},
    {"TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY},
    {"SO_SNDBUF", SOL_SOCKET, SO_SNDBUF},
    {"SO_RCVBUF", SOL_SOCKET, SO_RCVBUF},
    {"SO_SNDLOWAT", SOL_SOCKET, SO_SNDLOWAT},
    {"SO_RCVLOWAT", SOL_SOCKET, SO_RCVLOWAT},
    {"SO_SNDTIMEO", SOL_SOCKET, SO_SNDTIMEO},
    {"SO_RCVTIMEO", SOL_SOCKET, SO_RCVTIMEO},
}};

struct SocketState {
  // The client caches: each text belongs to the descriptor beside it while its flag is set.
  pstring client_name = "UNKNOWN";
  int client_name_fd = -1;
  bool global_client_name_done = false;
  fstring client_addr = "0.0.0.0";
  int client_addr_fd = -1;
  bool global_client_addr_done = false;
  zelko::sockets::PacketDump packet_dump = nullptr;
};
SocketState state;

unsigned char byte_at(const char *buf, size_t i) {
  return static_cast<unsigned char>(buf[i]);
}

// The length field of the session header at buf: 17 bits.
int session_length(const char *buf) {
  return ((byte_at(buf, 1) & 0x01) << 16) | (byte_at(buf, 2) << 8) | byte_at(buf, 3);
}

bool is_keepalive(const char *buf) {
  return byte_at(buf, 0) == SESSION_KEEPALIVE;
}

// How a read of at least mincnt bytes ended.
enum class ReadEnd {
  kDone,           // count holds the bytes read
  kBlockingEof,    // end of stream without a time limit
  kBlockingError,  // read error without a time limit
  kWaitFailed,     // the wait for data failed
  kWaitExpired,    // the wait for data expired
  kTimedEof,       // end of stream after a wait
  kTimedError,     // read error after a wait
};
struct ReadOutcome {
  ReadEnd end;
  ssize_t count;  // bytes read (kDone), or the failing call's result
};

// Reads at least mincnt and at most maxcnt bytes (maxcnt > 0). Without a time limit a
// mincnt of 0 means maxcnt; with one, every wait may last the whole limit.
ReadOutcome read_at_least(int fd, char *buf, size_t mincnt, size_t maxcnt, unsigned int ms) {
  assert(maxcnt > 0);
  size_t nread = 0;
  if (ms == 0) {
    if (mincnt == 0) mincnt = maxcnt;
    while (nread < mincnt) {
      const ssize_t ret = ::read(fd, buf + nread, maxcnt - nread);
      if (ret == 0) return {ReadEnd::kBlockingEof, 0};
      if (ret < 0) return {ReadEnd::kBlockingError, ret};
      nread += static_cast<size_t>(ret);
    }
    return {ReadEnd::kDone, static_cast<ssize_t>(nread)};
  }

  struct timeval timeout = {static_cast<time_t>(ms / 1000),
                            static_cast<suseconds_t>((ms % 1000) * 1000)};
  while (nread < mincnt) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    const int ready = sys_select(fd + 1, &fds, &timeout);
    if (ready == -1) return {ReadEnd::kWaitFailed, -1};
    if (ready == 0) return {ReadEnd::kWaitExpired, 0};
    const ssize_t ret = ::read(fd, buf + nread, maxcnt - nread);
    if (ret == 0) return {ReadEnd::kTimedEof, 0};
    if (ret < 0) return {ReadEnd::kTimedError, ret};
    nread += static_cast<size_t>(ret);
  }
  return {ReadEnd::kDone, static_cast<ssize_t>(nread)};
}

// read_with_timeout with every failure logged, coded in smb_read_error and returned as -1.
ssize_t read_socket_with_timeout(int fd, char *buf, size_t mincnt, size_t maxcnt, unsigned int ms) {
  smb_read_error = RDERR_NONE;
  if (maxcnt == 0) return 0;
  const ReadOutcome outcome = read_at_least(fd, buf, mincnt, maxcnt, ms);
  switch (outcome.end) {
    case ReadEnd::kDone:
      return outcome.count;
    case ReadEnd::kBlockingEof:
      DEBUG(5, ("read_socket_with_timeout: blocking read. EOF from client.\n"));
      smb_read_error = RDERR_EOF;
      break;
    case ReadEnd::kBlockingError:
      DEBUG(0, ("read_socket_with_timeout: read error = %s.\n", std::strerror(errno)));
      smb_read_error = RDERR_IO;
      break;
    case ReadEnd::kWaitFailed:
      DEBUG(0,
            ("read_socket_with_timeout: timeout read. select error = %s.\n", std::strerror(errno)));
      smb_read_error = RDERR_IO;
      break;
    case ReadEnd::kWaitExpired:
      DEBUG(10, ("read_socket_with_timeout: timeout read. select timed out.\n"));
      smb_read_error = RDERR_TIMEOUT;
      break;
    case ReadEnd::kTimedEof:
      DEBUG(5, ("read_socket_with_timeout: timeout read. EOF from client.\n"));
      smb_read_error = RDERR_EOF;
      break;
    case ReadEnd::kTimedError:
      DEBUG(0,
            ("read_socket_with_timeout: timeout read. read error = %s.\n", std::strerror(errno)));
      smb_read_error = RDERR_IO;
      break;
  }
  return -1;
}

// read_data for a socket: receives exactly n bytes; n, 0 at end of stream or -1.
ssize_t read_socket_data(int fd, char *buffer, size_t n) {
  smb_read_error = RDERR_NONE;
  size_t total = 0;
  while (total < n) {
    const ssize_t ret = ::recv(fd, buffer + total, n - total, 0);
    if (ret == 0) {
      DEBUG(10, ("read_socket_data: recv of %d returned 0. Error = %s\n",
                 static_cast<int>(n - total), std::strerror(errno)));
      smb_read_error = RDERR_EOF;
      return 0;
    }
    if (ret < 0) {
      DEBUG(0, ("read_socket_data: recv failure for %d. Error = %s\n", static_cast<int>(n - total),
                std::strerror(errno)));
      smb_read_error = RDERR_IO;
      return -1;
    }
    total += static_cast<size_t>(ret);
  }
  return static_cast<ssize_t>(n);
}

// Reads one session header into inbuf; its length, or -1 when 4 bytes did not arrive.
int read_smb_length_return_keepalive(int fd, char *inbuf, unsigned int timeout) {
  const ssize_t got = timeout != 0 ? read_socket_with_timeout(fd, inbuf, SESSION_HEADER_LEN,
                                                              SESSION_HEADER_LEN, timeout)
                                   : read_socket_data(fd, inbuf, SESSION_HEADER_LEN);
  if (got != SESSION_HEADER_LEN) return -1;
  const int len = session_length(inbuf);
  if (is_keepalive(inbuf)) DEBUG(5, ("Got keepalive packet\n"));
  DEBUG(10, ("got smb length of %d\n", len));
  return len;
}

// Writes all n bytes with write_socket; returns the first result of 0 or less, or n.
ssize_t write_socket_all(int fd, const char *buf, size_t n) {
  size_t written = 0;
  while (written < n) {
    const ssize_t ret = write_socket(fd, buf + written, n - written);
    if (ret <= 0) return ret;
    written += static_cast<size_t>(ret);
  }
  return static_cast<ssize_t>(n);
}

// The peer's IPv4 address; false (errno set) when the socket cannot tell one.
bool peer_address(int fd, struct in_addr *addr) {
  struct sockaddr_storage peer = {};
  socklen_t length = sizeof(peer);
  if (::getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &length) < 0) return false;
  if (peer.ss_family != AF_INET) {
    errno = EAFNOSUPPORT;
    return false;
  }
  *addr = reinterpret_cast<const struct sockaddr_in *>(&peer)->sin_addr;
  return true;
}

struct sockaddr_in ipv4_address(struct in_addr addr, int port) {
  struct sockaddr_in sock = {};
  sock.sin_family = AF_INET;
  sock.sin_port = htons(static_cast<uint16_t>(port));
  sock.sin_addr = addr;
  return sock;
}

bool connect_in_progress(int err) {
  return err == EINPROGRESS || err == EALREADY || err == EAGAIN;
}

}  // namespace

namespace zelko::sockets {

void set_packet_dump(PacketDump dump) {
  state.packet_dump = dump;
}

void reset() {
  Client = -1;
  passive = 0;
  smb_read_error = RDERR_NONE;
  lastip.s_addr = 0;
  lastport = 0;
  state = SocketState{};
}

}  // namespace zelko::sockets

extern "C" int is_a_socket(int fd) {
  int type = 0;
  socklen_t length = sizeof(type);
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 ? 1 : 0;
}

extern "C" void set_socket_options(int fd, const char *options) {
  // next_token only reads the text.
  char *cursor = const_cast<char *>(options);
  char token[kOptionTokenSize];
  while (next_token(&cursor, token, " \t,", sizeof(token))) {
    int value = 1;
    char *equals = std::strchr(token, '=');
    if (equals != nullptr) {
      *equals = '\0';
      value = std::atoi(equals + 1);
    }
    const SocketOption *found = nullptr;
    for (const SocketOption &option : kSocketOptions) {
      if (strequal(option.name, token)) {
        found = &option;
        break;
      }
    }
    if (found == nullptr) {
      DEBUG(0, ("Unknown socket option %s\n", token));
      continue;
    }
    if (::setsockopt(fd, found->level, found->option, &value, sizeof(value)) != 0) {
      DEBUG(0, ("Failed to set socket option %s (Error %s)\n", token, std::strerror(errno)));
    }
  }
}

extern "C" void close_sockets(void) {
  if (Client != -1) ::close(Client);
  Client = -1;
}

extern "C" int read_udp_socket(int fd, char *buf, int len) {
  lastip.s_addr = 0;
  struct sockaddr_in sender = {};
  socklen_t length = sizeof(sender);
  const ssize_t ret = ::recvfrom(fd, buf, len > 0 ? static_cast<size_t>(len) : 0, 0,
                                 reinterpret_cast<struct sockaddr *>(&sender), &length);
  if (ret <= 0) {
    DEBUG(2, ("read socket failed. ERRNO=%s\n", std::strerror(errno)));
    return 0;
  }
  lastip = sender.sin_addr;
  lastport = ntohs(sender.sin_port);
  DEBUG(10, ("read_udp_socket: lastip %s lastport %d read: %d\n", inet_ntoa(lastip), lastport,
             static_cast<int>(ret)));
  return static_cast<int>(ret);
}

extern "C" ssize_t read_with_timeout(int fd, char *buf, size_t mincnt, size_t maxcnt,
                                     unsigned int time_out) {
  if (maxcnt == 0) return 0;
  // Every ending but a full read carries the failing call's 0 or -1.
  return read_at_least(fd, buf, mincnt, maxcnt, time_out).count;
}

extern "C" ssize_t read_data(int fd, char *buffer, size_t n) {
  smb_read_error = RDERR_NONE;
  size_t total = 0;
  while (total < n) {
    const ssize_t ret = ::read(fd, buffer + total, n - total);
    if (ret == 0) {
      DEBUG(10, ("read_data: read of %d returned 0. Error = %s\n", static_cast<int>(n - total),
                 std::strerror(errno)));
      smb_read_error = RDERR_EOF;
      return 0;
    }
    if (ret < 0) {
      DEBUG(0, ("read_data: read failure for %d. Error = %s\n", static_cast<int>(n - total),
                std::strerror(errno)));
      smb_read_error = RDERR_IO;
      return -1;
    }
    total += static_cast<size_t>(ret);
  }
  return static_cast<ssize_t>(n);
}

extern "C" ssize_t write_data(int fd, const char *buffer, size_t n) {
  size_t total = 0;
  while (total < n) {
    const ssize_t ret = ::write(fd, buffer + total, n - total);
    if (ret == -1) {
      DEBUG(0, ("write_data: write failure. Error = %s\n", std::strerror(errno)));
      return -1;
    }
    if (ret == 0) break;
    total += static_cast<size_t>(ret);
  }
  return static_cast<ssize_t>(total);
}

extern "C" ssize_t write_socket_data(int fd, const char *buffer, size_t n) {
  size_t total = 0;
  while (total < n) {
    const ssize_t ret = ::send(fd, buffer + total, n - total, MSG_NOSIGNAL);
    if (ret == -1) {
      DEBUG(0, ("write_socket_data: write failure. Error = %s\n", std::strerror(errno)));
      return -1;
    }
    if (ret == 0) break;
    total += static_cast<size_t>(ret);
  }
  return static_cast<ssize_t>(total);
}

extern "C" ssize_t write_socket(int fd, const char *buf, size_t n) {
  if (passive) return static_cast<ssize_t>(n);
  DEBUG(6, ("write_socket(%d,%d)\n", fd, static_cast<int>(n)));
  const ssize_t ret = write_socket_data(fd, buf, n);
  DEBUG(6, ("write_socket(%d,%d) wrote %d\n", fd, static_cast<int>(n), static_cast<int>(ret)));
  if (ret <= 0) {
    DEBUG(0, ("write_socket: Error writing %d bytes to socket %d: ERRNO = %s\n",
              static_cast<int>(n), fd, std::strerror(errno)));
  }
  return ret;
}

extern "C" int send_keepalive(int client) {
  const char keepalive[SESSION_HEADER_LEN] = {static_cast<char>(SESSION_KEEPALIVE), 0, 0, 0};
  return write_socket_data(client, keepalive, sizeof(keepalive)) == SESSION_HEADER_LEN ? 1 : 0;
}

extern "C" int read_smb_length(int fd, char *inbuf, unsigned int timeout) {
  int len;
  do {
    len = read_smb_length_return_keepalive(fd, inbuf, timeout);
    if (len < 0) return len;
  } while (is_keepalive(inbuf));
  DEBUG(10, ("read_smb_length: got smb length of %d\n", len));
  return len;
}

extern "C" int receive_smb(int fd, char *buffer, unsigned int timeout) {
  smb_read_error = RDERR_NONE;
  std::memset(buffer, 0, kZeroedPrefix);

  const int len = read_smb_length_return_keepalive(fd, buffer, timeout);
  if (len < 0) {
    DEBUG(10, ("receive_smb: length < 0!\n"));
    return 0;
  }
  if (len > SESSION_LENGTH_VALID) {
    DEBUG(0, ("Invalid packet length! (%d bytes).\n", len));
    // Longer than any buffer the servers hand in.
    if (len > SESSION_LENGTH_LIMIT) std::exit(1);
  }
  if (len > 0) {
    const ssize_t got = read_socket_data(fd, buffer + SESSION_HEADER_LEN, static_cast<size_t>(len));
    if (got != len) {
      smb_read_error = RDERR_IO;
      return 0;
    }
  }
  return 1;
}

extern "C" int client_receive_smb(int fd, char *buffer, unsigned int timeout) {
  int ret;
  do {
    ret = receive_smb(fd, buffer, timeout);
    if (!ret) {
      DEBUG(10, ("client_receive_smb failed\n"));
      break;
    }
  } while (is_keepalive(buffer));
  if (state.packet_dump != nullptr) {
    const size_t received =
        ret ? SESSION_HEADER_LEN + static_cast<size_t>(session_length(buffer)) : kZeroedPrefix;
    state.packet_dump(buffer, received);
  }
  return ret;
}

extern "C" int send_smb(int fd, const char *buffer) {
  const size_t len = static_cast<size_t>(session_length(buffer)) + SESSION_HEADER_LEN;
  const ssize_t ret = write_socket_all(fd, buffer, len);
  if (ret <= 0) {
    DEBUG(0, ("Error writing %d bytes to client. %d. Exiting\n", static_cast<int>(len),
              static_cast<int>(ret)));
    close_sockets();
    std::exit(1);
  }
  return 1;
}

extern "C" int send_null_session_msg(int fd) {
  const char null_message[SESSION_HEADER_LEN] = {SESSION_MESSAGE, 0, 0, 0};
  const ssize_t ret = write_socket_all(fd, null_message, sizeof(null_message));
  if (ret <= 0) {
    DEBUG(0, ("send_null_session_msg: Error writing %d bytes to client. %d. Exiting\n",
              static_cast<int>(sizeof(null_message)), static_cast<int>(ret)));
    close_sockets();
    std::exit(1);
  }
  DEBUG(10, ("send_null_session_msg: sent 4 null bytes to client.\n"));
  return 1;
}

extern "C" int send_one_packet(const char *buf, int len, struct in_addr ip, int port, int type) {
  if (passive) return 1;
  const int out_fd = ::socket(AF_INET, type, 0);
  if (out_fd == -1) {
    DEBUG(0, ("socket failed"));
    return 0;
  }
  const struct sockaddr_in to = ipv4_address(ip, port);
  DEBUG(3, ("sending a packet of len %d to (%s) on port %d of type %s\n", len, inet_ntoa(ip), port,
            type == SOCK_DGRAM ? "DGRAM" : "STREAM"));
  const bool sent = ::sendto(out_fd, buf, len > 0 ? static_cast<size_t>(len) : 0, MSG_NOSIGNAL,
                             reinterpret_cast<const struct sockaddr *>(&to), sizeof(to)) >= 0;
  if (!sent) {
    DEBUG(0,
          ("Packet send to %s(%d) failed ERRNO=%s\n", inet_ntoa(ip), port, std::strerror(errno)));
  }
  ::close(out_fd);
  return sent ? 1 : 0;
}

extern "C" int open_socket_in(int type, int port, int dlevel, uint32_t socket_addr, int rebind) {
  // Each failed bind repeats the whole procedure on the next port of the search.
  for (;;) {
    char host_name[kHostNameMax + 1];
    if (!zelko::names::read_host_name(host_name, sizeof(host_name))) {
      DEBUG(0, ("gethostname failed\n"));
      return -1;
    }
    const struct hostent *hp = Get_Hostbyname(host_name);
    if (hp == nullptr) {
      DEBUG(0, ("Get_Hostbyname: Unknown host %s\n", host_name));
      return -1;
    }

    struct in_addr bind_addr = {};
    bind_addr.s_addr = socket_addr;
    struct sockaddr_in sock = ipv4_address(bind_addr, port);
    sock.sin_family = static_cast<sa_family_t>(hp->h_addrtype);

    const int res = ::socket(hp->h_addrtype, type, 0);
    if (res == -1) {
      DEBUG(0, ("socket failed\n"));
      return -1;
    }
    const int reuse = rebind ? 1 : 0;
    if (::setsockopt(res, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) == -1) {
      DEBUG(dlevel, ("setsockopt: SO_REUSEADDR=%d on port %d failed with error = %s\n", reuse, port,
                     std::strerror(errno)));
    }
    if (::bind(res, reinterpret_cast<const struct sockaddr *>(&sock), sizeof(sock)) == 0) {
      DEBUG(3, ("bind succeeded on port %d\n", port));
      return res;
    }
    const int bind_errno = errno;
    ::close(res);
    if (port == 0) return -1;
    if (port == kSessionPort || port == kNamePort) {
      DEBUG(dlevel, ("bind failed on port %d socket_addr=%s (%s)\n", port, inet_ntoa(sock.sin_addr),
                     std::strerror(bind_errno)));
    }
    if (dlevel > 0 && port < kLowPortEnd) {
      port = kFirstHighPort;
    } else if (port >= kLowPortEnd && port < kPortSearchEnd) {
      port++;
    } else {
      return -1;
    }
  }
}

extern "C" int open_socket_out(int type, struct in_addr *addr, int port, int timeout) {
  const int res = ::socket(PF_INET, type, 0);
  if (res == -1) {
    DEBUG(0, ("socket error\n"));
    return -1;
  }
  if (type != SOCK_STREAM) return res;

  const struct sockaddr_in to = ipv4_address(*addr, port);
  set_blocking(res, 0);
  DEBUG(3, ("Connecting to %s at port %d\n", inet_ntoa(*addr), port));

  int retries = timeout / kConnectRetryMs;
  int ret = ::connect(res, reinterpret_cast<const struct sockaddr *>(&to), sizeof(to));
  while (ret < 0 && connect_in_progress(errno) && retries > 0) {
    retries--;
    msleep(kConnectRetryMs);
    ret = ::connect(res, reinterpret_cast<const struct sockaddr *>(&to), sizeof(to));
  }
  if (ret < 0 && connect_in_progress(errno)) {
    DEBUG(1, ("timeout connecting to %s:%d\n", inet_ntoa(*addr), port));
    ::close(res);
    return -1;
  }
  if (ret < 0 && errno != EISCONN) {
    DEBUG(1, ("error connecting to %s:%d (%s)\n", inet_ntoa(*addr), port, std::strerror(errno)));
    ::close(res);
    return -1;
  }
  set_blocking(res, 1);
  return res;
}

extern "C" void reset_globals_after_fork(void) {
  state.global_client_name_done = false;
  state.global_client_addr_done = false;
  zelko::random::reseed();
}

extern "C" char *client_addr(int fd) {
  if (state.global_client_addr_done && fd == state.client_addr_fd) return state.client_addr;
  state.client_addr_fd = fd;
  state.global_client_addr_done = false;
  safe_strcpy(state.client_addr, "0.0.0.0", sizeof(fstring) - 1);
  if (fd == -1) return state.client_addr;

  struct in_addr addr = {};
  if (!peer_address(fd, &addr)) {
    DEBUG(0, ("getpeername failed. Error was %s\n", std::strerror(errno)));
    return state.client_addr;
  }
  safe_strcpy(state.client_addr, inet_ntoa(addr), sizeof(fstring) - 1);
  state.global_client_addr_done = true;
  return state.client_addr;
}

extern "C" char *client_name(int fd) {
  if (state.global_client_name_done && fd == state.client_name_fd) return state.client_name;
  state.client_name_fd = fd;
  state.global_client_name_done = false;
  safe_strcpy(state.client_name, "UNKNOWN", sizeof(pstring) - 1);
  if (fd == -1) return state.client_name;

  struct in_addr addr = {};
  if (!peer_address(fd, &addr)) {
    DEBUG(0, ("getpeername failed. Error was %s\n", std::strerror(errno)));
    return state.client_name;
  }
  const struct hostent *hp = zelko::names::reverse_lookup(addr);
  if (hp == nullptr || hp->h_name == nullptr) {
    DEBUG(1, ("Gethostbyaddr failed for %s\n", client_addr(fd)));
    safe_strcpy(state.client_name, client_addr(fd), sizeof(pstring) - 1);
  } else {
    // Copied first: the forward lookup reuses the resolver's storage that h_name lives in.
    safe_strcpy(state.client_name, hp->h_name, sizeof(pstring) - 1);
    if (!matchname(state.client_name, addr)) {
      DEBUG(0, ("Matchname failed on %s %s\n", state.client_name, client_addr(fd)));
      safe_strcpy(state.client_name, "UNKNOWN", sizeof(pstring) - 1);
    }
  }
  state.global_client_name_done = true;
  return state.client_name;
}
