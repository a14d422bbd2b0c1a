// The socket layer on real loopback connections: peers that send in one-byte pieces, close
// early, stall past the time limit or send keepalives between packets; session lengths of 17
// bits and past the limit; sends that fail; socket options, datagrams, listening and
// connecting sockets; the client's name and address; and the reset after a fork.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lib/child.h"
#include "lib/genrand_internal.h"
#include "lib/util_names_internal.h"
#include "lib/util_sock_internal.h"
#include "support/capture.h"
#include "support/loopback.h"
#include "zelko/debug.h"
#include "zelko/genrand.h"
#include "zelko/util_names.h"
#include "zelko/util_sock.h"

namespace {

using zelko_test::exit_code;
using zelko_test::LogCapture;
using zelko_test::run_in_child;
using Connection = zelko_test::LoopbackConnection;

class Sockets : public ::testing::Test {
 protected:
  // Socket-layer and name-layer state (caches, hooks, resolver) is reset before and after each
  // test, so one test's lookups or settings cannot reach the next.
  void SetUp() override {
    zelko::sockets::reset();
    zelko::names::reset();
  }
  void TearDown() override {
    zelko::sockets::reset();
    zelko::names::reset();
  }
};

sockaddr_in loopback(int port) {
  // Port 0 asks the kernel for any free port. htons and htonl put the port and address in network
  // order.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Reads back the port the kernel chose when the socket was bound with port 0.
int bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A listening TCP socket on 127.0.0.1 and a free port.
int listening_socket() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopback(0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

// The four bytes are the type, then a 17-bit length with bit 16 in the low bit of byte 1 and the
// rest big-endian. 65552 (0x10010) gives 0x01 0x00 0x10. Higher bits are dropped, so 0x1FFFF is
// the largest length a header can carry.
std::string header(unsigned char type, int length) {
  return {static_cast<char>(type), static_cast<char>((length >> 16) & 1),
          static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

// The body is overwritten with a repeating a-to-z pattern, so a byte read from the wrong offset
// shows up in comparisons.
std::string packet(int length, char fill = 'x') {
  std::string body(static_cast<size_t>(length), fill);
  for (size_t i = 0; i < body.size(); i++)
    body[i] = static_cast<char>('a' + i % 26);
  return header(SESSION_MESSAGE, length) + body;
}

// A keepalive is a header with no body.
const std::string kKeepalive = header(SESSION_KEEPALIVE, 0);

void send_all(int fd, const std::string &bytes) {
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. The whole string must go
  // out in one call.
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What a peer does: send pieces of bytes with pauses, then stay open or close.
struct Piece {
  std::string bytes;
  int pause_ms = 0;  // before the piece
};
enum class PeerEnd { kStayOpen, kClose };

// Plays the peer's part on a thread of its own while the test reads.
class Peer {
 public:
  // The thread keeps its own copy of the pieces but refers to the connection, so the Connection
  // must outlive the Peer.
  Peer(Connection &conn, std::vector<Piece> pieces, PeerEnd end)
      : thread_([&conn, pieces = std::move(pieces), end] {
          for (const Piece &piece : pieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(piece.pause_ms));
            // Send results are not checked: the peer only plays its part, and the test judges by
            // what the reader gets.
            send(conn.peer, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
          }
          // Shutting down only the writing side gives the reader end of stream while the
          // descriptor stays open.
          if (end == PeerEnd::kClose) shutdown(conn.peer, SHUT_WR);
        }) {}
  // Joining in the destructor means that leaving the Peer's scope waits until every piece has been
  // sent.
  ~Peer() { thread_.join(); }

 private:
  std::thread thread_;
};

std::vector<Piece> one_byte_pieces(const std::string &bytes) {
  std::vector<Piece> pieces;
  for (char c : bytes)
    pieces.push_back({std::string(1, c), 1});
  return pieces;
}

// ---------------------------------------------------------------------------------------------
// Receiving session packets

TEST_F(Sockets, ReceiveSmbFromPeers) {
  const std::string small = packet(100);
  const std::string large = packet(65552);  // 0x00 0x01 0x00 0x10: bit 16 set
  // SESSION_LENGTH_LIMIT is the largest length accepted; it is read whole into a buffer of
  // RECEIVE_BUFFER_MIN bytes.
  const std::string largest = packet(SESSION_LENGTH_LIMIT);
  struct Case {
    const char *what;
    std::vector<Piece> pieces;
    PeerEnd end;
    unsigned timeout;
    int result;
    int error;
    std::string received;  // header and body, when result is 1
  };
  // A timeout of 0 waits without limit. A keepalive is returned on its own, and the packet behind
  // it is left unread. A close before any byte or inside the header is end of stream, a close
  // inside the body is an I/O error, and a stall past the limit is a timeout.
  const std::vector<Case> cases = {
      {"whole packet", {{small}}, PeerEnd::kStayOpen, 0, 1, RDERR_NONE, small},
      {"one-byte pieces", one_byte_pieces(small), PeerEnd::kStayOpen, 0, 1, RDERR_NONE, small},
      {"one-byte pieces, timed", one_byte_pieces(small), PeerEnd::kStayOpen, 2000, 1, RDERR_NONE,
       small},
      {"keepalive", {{kKeepalive + small}}, PeerEnd::kStayOpen, 0, 1, RDERR_NONE, kKeepalive},
      {"other session type",
       {{header(0x82, 0)}},
       PeerEnd::kStayOpen,
       0,
       1,
       RDERR_NONE,
       header(0x82, 0)},
      {"17-bit length", {{large}}, PeerEnd::kStayOpen, 0, 1, RDERR_NONE, large},
      {"longest length read", {{largest}}, PeerEnd::kStayOpen, 1000, 1, RDERR_NONE, largest},
      {"empty message", {{header(0, 0)}}, PeerEnd::kStayOpen, 0, 1, RDERR_NONE, header(0, 0)},
      {"close before anything", {}, PeerEnd::kClose, 0, 0, RDERR_EOF, ""},
      {"close before anything, timed", {}, PeerEnd::kClose, 1000, 0, RDERR_EOF, ""},
      {"close inside the header", {{small.substr(0, 2)}}, PeerEnd::kClose, 0, 0, RDERR_EOF, ""},
      {"close inside the body", {{small.substr(0, 50)}}, PeerEnd::kClose, 0, 0, RDERR_IO, ""},
      {"close inside the body, timed",
       {{small.substr(0, 50)}},
       PeerEnd::kClose,
       1000,
       0,
       RDERR_IO,
       ""},
      {"stall before the header", {}, PeerEnd::kStayOpen, 200, 0, RDERR_TIMEOUT, ""},
      {"stall inside the header",
       {{small.substr(0, 3)}},
       PeerEnd::kStayOpen,
       200,
       0,
       RDERR_TIMEOUT,
       ""},
  };
  for (const Case &c : cases) {
    Connection conn;
    // The 0x55 fill marks the bytes receive_smb does not write.
    std::vector<char> buf(RECEIVE_BUFFER_MIN, '\x55');
    int result;
    {
      Peer peer(conn, c.pieces, c.end);
      result = receive_smb(conn.server, buf.data(), c.timeout);
    }
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(smb_read_error, c.error) << c.what;
    if (c.result == 1) {
      // Only as many bytes as the expected packet are compared.
      EXPECT_EQ(std::string(buf.data(), c.received.size()), c.received) << c.what;
    }
  }
}

TEST_F(Sockets, ReceiveSmbClearsTheHeaderFieldsOfAShortPacket) {
  Connection conn;
  send_all(conn.peer, packet(10));
  std::vector<char> buf(RECEIVE_BUFFER_MIN, '\x55');
  // After a 14-byte packet (4 header + 10 body), receive_smb zeroes the buffer from offset 14 up
  // to 139, while byte 139 keeps the 0x55 fill.
  ASSERT_EQ(receive_smb(conn.server, buf.data(), 0), 1);
  EXPECT_EQ(std::string(buf.data() + 14, 139 - 14), std::string(139 - 14, '\0'));
  EXPECT_EQ(buf[139], '\x55');
}

TEST_F(Sockets, LengthsPastTheValidRangeAreLogged) {
  Connection conn;
  // 65552 is within the session limit but outside the valid range. receive_smb logs it, yet still
  // reads the packet and returns 1.
  send_all(conn.peer, packet(65552));
  std::vector<char> buf(RECEIVE_BUFFER_MIN);
  LogCapture log(0);
  EXPECT_EQ(receive_smb(conn.server, buf.data(), 0), 1);
  EXPECT_EQ(log.bodies(), "Invalid packet length! (65552 bytes).\n");
}

TEST_F(Sockets, ALengthPastTheLimitEndsTheProcessWithStatusOne) {
  // Both lengths fit in 17 bits and exceed the limit; the second is the largest a header can hold.
  for (int length : {SESSION_LENGTH_LIMIT + 1, 0x1FFFF}) {
    Connection conn;
    send_all(conn.peer, header(SESSION_MESSAGE, length));
    LogCapture log(0);
    // The receive ends the process, so it runs in a child; the parent's capture still receives the
    // child's message.
    const int status = run_in_child([&conn] {
      std::vector<char> buf(RECEIVE_BUFFER_MIN);
      receive_smb(conn.server, buf.data(), 0);
      return 0;
    });
    EXPECT_EQ(exit_code(status), 1) << length;
    EXPECT_EQ(log.bodies(), "Invalid packet length! (" + std::to_string(length) + " bytes).\n");
  }
}

TEST_F(Sockets, KeepalivesBetweenPackets) {
  Connection conn;
  const std::string first = packet(20);
  const std::string second = packet(30);
  {
    // Keepalives come before, between and after the two packets, in pieces 20 ms apart.
    Peer peer(conn,
              {{kKeepalive + kKeepalive + first}, {kKeepalive, 20}, {kKeepalive + second, 20}},
              PeerEnd::kStayOpen);
    std::vector<char> buf(RECEIVE_BUFFER_MIN);
    // client_receive_smb skips the two leading keepalives and returns the first real packet.
    ASSERT_EQ(client_receive_smb(conn.server, buf.data(), 2000), 1);
    EXPECT_EQ(std::string(buf.data(), first.size()), first);
    // read_smb_length skips the lone keepalive too and returns the next body length, 30. It leaves
    // that packet's header in buf and its body in the socket.
    EXPECT_EQ(read_smb_length(conn.server, buf.data(), 2000), 30);
    EXPECT_EQ(std::string(buf.data(), 4), second.substr(0, 4));
  }
  // The body of the second packet is still there, unread.
  std::vector<char> body(30);
  EXPECT_EQ(read_data(conn.server, body.data(), body.size()), 30);
  EXPECT_EQ(std::string(body.data(), body.size()), second.substr(4));
}

TEST_F(Sockets, ClientReceiveSmbReportsFailureAndDumpsEitherWay) {
  // The vector is static so that the lambda, which captures nothing and is passed as a plain
  // function, can still record the lengths.
  static std::vector<size_t> dumped;
  dumped.clear();
  zelko::sockets::set_packet_dump([](const char *, size_t length) { dumped.push_back(length); });
  Connection conn;
  send_all(conn.peer, kKeepalive + packet(5));
  std::vector<char> buf(RECEIVE_BUFFER_MIN);
  EXPECT_EQ(client_receive_smb(conn.server, buf.data(), 0), 1);
  // With the peer closed, the next receive hits end of stream.
  conn.close_peer();
  LogCapture log(10);
  EXPECT_EQ(client_receive_smb(conn.server, buf.data(), 0), 0);
  EXPECT_EQ(smb_read_error, RDERR_EOF);
  EXPECT_NE(log.bodies().find("client_receive_smb failed\n"), std::string::npos);
  // The dump sees the packet that arrived (header and 5 bytes), then the cleared start of the
  // buffer after the failure: never more than the receive vouches for.
  EXPECT_EQ(dumped, (std::vector<size_t>{4 + 5, 139}));
}

TEST_F(Sockets, ReadSmbLengthReturnsFailuresAtOnce) {
  Connection conn;
  send_all(conn.peer, kKeepalive + kKeepalive);
  std::vector<char> buf(4);
  // Both keepalives are consumed, then nothing more arrives within 100 ms. The result is -1 with a
  // timeout, without waiting for a further packet.
  EXPECT_EQ(read_smb_length(conn.server, buf.data(), 100), -1);
  EXPECT_EQ(smb_read_error, RDERR_TIMEOUT);
}

// ---------------------------------------------------------------------------------------------
// Plain reads and writes

TEST_F(Sockets, ReadWithTimeout) {
  struct Case {
    const char *what;
    std::string sent;
    bool close_after;
    size_t mincnt, maxcnt;
    unsigned timeout;
    ssize_t result;
  };
  // A maximum of 0 reads nothing. With a timeout, a minimum of 0 returns at once; without one, it
  // means reading up to the maximum. Data short of the minimum gives 0, whether the time runs out
  // or the stream ends.
  const std::vector<Case> cases = {
      {"maximum 0", "abcdef", false, 0, 0, 0, 0},
      {"timed, minimum 0: no read", "abcdef", false, 0, 6, 500, 0},
      {"untimed, minimum 0 means the maximum", "abcdef", false, 0, 6, 0, 6},
      {"untimed, minimum reached", "abcdef", false, 3, 6, 0, 6},
      {"timed, minimum reached", "abcdef", false, 2, 10, 500, 6},
      {"timed, expired", "ab", false, 3, 10, 100, 0},
      {"timed, end of stream", "ab", true, 3, 10, 500, 0},
      {"untimed, end of stream", "ab", true, 3, 10, 0, 0},
  };
  for (const Case &c : cases) {
    Connection conn;
    send_all(conn.peer, c.sent);
    if (c.close_after) conn.close_peer();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // all of it has arrived
    std::vector<char> buf(16, '\0');
    EXPECT_EQ(read_with_timeout(conn.server, buf.data(), c.mincnt, c.maxcnt, c.timeout), c.result)
        << c.what;
  }
  // Errors are the failing read's -1.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  char byte;
  EXPECT_EQ(read_with_timeout(fds[0], &byte, 1, 1, 0), -1);
  EXPECT_EQ(read_with_timeout(fds[0], &byte, 1, 1, 100), -1);
}

TEST_F(Sockets, ReadDataAndWriteData) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = "some bytes";
  EXPECT_EQ(write_data(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Closing the write end after the data lets the next read see end of stream.
  close(fds[1]);
  std::vector<char> buf(text.size());
  EXPECT_EQ(read_data(fds[0], buf.data(), buf.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(std::string(buf.begin(), buf.end()), text);
  EXPECT_EQ(smb_read_error, RDERR_NONE);
  LogCapture log(10);
  // End of stream gives 0 and RDERR_EOF. A closed descriptor gives -1 and RDERR_IO, and write_data
  // fails on it as well.
  EXPECT_EQ(read_data(fds[0], buf.data(), 4), 0);
  EXPECT_EQ(smb_read_error, RDERR_EOF);
  close(fds[0]);
  EXPECT_EQ(read_data(fds[0], buf.data(), 4), -1);
  EXPECT_EQ(smb_read_error, RDERR_IO);
  EXPECT_EQ(write_data(fds[0], buf.data(), 4), -1);
  // The end of stream leaves errno as it was; its text is not checked.
  const std::string bodies = log.bodies();
  // rfind at position 0 checks that the log starts with this line.
  EXPECT_EQ(bodies.rfind("read_data: read of 4 returned 0. Error = ", 0), 0u) << bodies;
  EXPECT_NE(bodies.find("\nread_data: read failure for 4. Error = Bad file descriptor\n"
                        "write_data: write failure. Error = Bad file descriptor\n"),
            std::string::npos)
      << bodies;
}

// ---------------------------------------------------------------------------------------------
// Sending

std::string drain(int fd) {
  std::string out;
  std::array<char, 4096> buf;
  ssize_t n;
  // MSG_DONTWAIT returns what has already arrived and stops once the socket is empty, so callers
  // sleep first to let the data land.
  while ((n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT)) > 0)
    out.append(buf.data(), n);
  return out;
}

TEST_F(Sockets, SendsReachThePeer) {
  Connection conn;
  // The 70004-byte packet can exceed what the socket buffers hold, so a reader drains concurrently
  // while send_smb writes it. The small sends before it fit in the buffers and arrive in the same
  // read.
  const std::string big = packet(70000);  // bit 16 of the length set
  EXPECT_EQ(send_smb(conn.server, packet(9).data()), 1);
  EXPECT_EQ(send_keepalive(conn.server), 1);
  // send_null_session_msg sends a type-0 header with length 0.
  EXPECT_EQ(send_null_session_msg(conn.server), 1);
  std::string expected = packet(9) + kKeepalive + header(0, 0);
  {
    std::thread reader([&] {
      std::string got;
      std::vector<char> buf(expected.size() + big.size());
      // read_data keeps reading until the whole length has arrived.
      EXPECT_EQ(read_data(conn.peer, buf.data(), buf.size()), static_cast<ssize_t>(buf.size()));
      got.assign(buf.begin(), buf.end());
      EXPECT_EQ(got, expected + big);
    });
    EXPECT_EQ(send_smb(conn.server, big.data()), 1);
    reader.join();
  }
  // write_socket writes the raw bytes with no session header.
  EXPECT_EQ(write_socket(conn.server, "abc", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(drain(conn.peer), "abc");
}

TEST_F(Sockets, PassiveSendsNothing) {
  Connection conn;
  // With passive set, the three sends report success but put nothing on the wire. send_keepalive
  // ignores the flag, so only the keepalive arrives.
  passive = 1;
  EXPECT_EQ(send_smb(conn.server, packet(9).data()), 1);
  EXPECT_EQ(write_socket(conn.server, "abc", 3), 3);
  EXPECT_EQ(send_one_packet("abc", 3, in_addr{htonl(INADDR_LOOPBACK)}, 9, SOCK_DGRAM), 1);
  passive = 0;
  EXPECT_EQ(send_keepalive(conn.server), 1);  // never passive
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(drain(conn.peer), kKeepalive);
}

// A peer that has gone away: the process ends with status 1 after its message, and neither
// SIGPIPE nor a success hides the failure.
TEST_F(Sockets, AFailedSendEndsTheProcessWithStatusOne) {
  struct Case {
    const char *what;
    int (*send)(int fd);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"send_smb", [](int fd) { return send_smb(fd, packet(0x1FFFF).data()); },
       "Error writing 131075 bytes to client. -1. Exiting\n"},
      {"send_null_session_msg", [](int fd) { return send_null_session_msg(fd); },
       "send_null_session_msg: Error writing 4 bytes to client. -1. Exiting\n"},
  };
  for (const Case &c : cases) {
    Connection conn;
    // The peer is closed and given time, so the server's first write can draw a reset.
    conn.close_peer();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LogCapture log(0);
    const int status = run_in_child([&] {
      // The child sets the global Client to a duplicate of the server descriptor before sending.
      Client = dup(conn.server);
      // The first write may still be accepted by the kernel; the peer's reset fails the next.
      for (int i = 0; i < 100; i++) {
        // The test expects the failing send to exit with status 1, not the loop's return of 0.
        c.send(conn.server);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return 0;
    });
    EXPECT_EQ(exit_code(status), 1) << c.what;
    EXPECT_NE(log.bodies().find(c.message), std::string::npos) << c.what << "\n" << log.bodies();
  }
}

// ---------------------------------------------------------------------------------------------
// Sockets and options

int int_option(int fd, int level, int option) {
  // The value starts at -1, so a failed getsockopt shows as -1.
  int value = -1;
  socklen_t len = sizeof(value);
  getsockopt(fd, level, option, &value, &len);
  return value;
}

TEST_F(Sockets, SetSocketOptions) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  LogCapture log(0);
  // Options are separated by commas, spaces or tabs and may carry =value; an unknown name is
  // logged and skipped. The kernel may enlarge a requested send buffer, so SO_SNDBUF is checked
  // within a range.
  set_socket_options(fd, "SO_KEEPALIVE, SO_SNDBUF=8192 FOO");
  EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_GE(int_option(fd, SOL_SOCKET, SO_SNDBUF), 8192);
  EXPECT_LT(int_option(fd, SOL_SOCKET, SO_SNDBUF), 3 * 8192);
  // Names match without regard to case, and =0 turns an option off.
  set_socket_options(fd, "tcp_nodelay\tso_reuseaddr=1,SO_KEEPALIVE=0");
  EXPECT_EQ(int_option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_EQ(int_option(fd, SOL_SOCKET, SO_KEEPALIVE), 0);
  // An empty list sets nothing.
  set_socket_options(fd, "");
  close(fd);
  set_socket_options(fd, "SO_BROADCAST");  // a closed descriptor: the failure is logged
  EXPECT_EQ(log.bodies(),
            "Unknown socket option FOO\n"
            "Failed to set socket option SO_BROADCAST (Error Bad file descriptor)\n");
}

TEST_F(Sockets, IsASocketAndCloseSockets) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(is_a_socket(sock), 1);
  EXPECT_EQ(is_a_socket(fds[0]), 0);
  EXPECT_EQ(is_a_socket(-1), 0);
  // close_sockets closes the descriptor held in Client and sets Client to -1; afterwards the
  // socket is gone.
  Client = sock;
  close_sockets();
  EXPECT_EQ(Client, -1);
  EXPECT_EQ(is_a_socket(sock), 0);  // closed
  close(fds[0]);
  close(fds[1]);
}

TEST_F(Sockets, DatagramsBetweenLoopbackSockets) {
  // With port 0, open_socket_in binds a loopback datagram socket to a kernel-chosen port.
  const int in = open_socket_in(SOCK_DGRAM, 0, 0, htonl(INADDR_LOOPBACK), 1);
  ASSERT_GE(in, 0);
  const int port = bound_port(in);
  EXPECT_EQ(send_one_packet("datagram", 8, in_addr{htonl(INADDR_LOOPBACK)}, port, SOCK_DGRAM), 1);
  std::array<char, 64> buf{};
  // read_udp_socket records the sender's address and port in lastip and lastport.
  EXPECT_EQ(read_udp_socket(in, buf.data(), buf.size()), 8);
  EXPECT_EQ(std::string(buf.data(), 8), "datagram");
  EXPECT_EQ(lastip.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_NE(lastport, 0);

  // Nothing waiting: a failed read reports 0 and clears lastip.
  fcntl(in, F_SETFL, O_NONBLOCK);
  LogCapture log(2);
  EXPECT_EQ(read_udp_socket(in, buf.data(), buf.size()), 0);
  EXPECT_EQ(lastip.s_addr, 0u);
  EXPECT_NE(log.bodies().find("read socket failed. ERRNO="), std::string::npos);
  close(in);
}

TEST_F(Sockets, SendOnePacketOverAStreamNeedsAListener) {
  // The listener is closed right after its port is read, so the stream connect is refused and
  // send_one_packet returns 0, logging the port.
  const int listener = listening_socket();
  const int port = bound_port(listener);
  close(listener);
  LogCapture log(0);
  EXPECT_EQ(send_one_packet("x", 1, in_addr{htonl(INADDR_LOOPBACK)}, port, SOCK_STREAM), 0);
  EXPECT_NE(log.bodies().find("Packet send to 127.0.0.1(" + std::to_string(port) + ") failed"),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Listening and connecting

// Counts the lookups of the host name, which every attempt of open_socket_in begins with.
int lookups = 0;
// Each call counts one attempt, then resolves through the system resolver as usual.
hostent *counting_by_name(const char *name) {
  lookups++;
  return zelko::names::system_resolver().by_name(name);
}

TEST_F(Sockets, OpenSocketInBindsAndSearchesForAFreePort) {
  // Any port.
  const int any = open_socket_in(SOCK_STREAM, 0, 0, htonl(INADDR_LOOPBACK), 1);
  ASSERT_GE(any, 0);
  EXPECT_GT(bound_port(any), 0);
  close(any);

  // A taken port in the searched range moves on to the next free one.
  const int taken = open_socket_in(SOCK_STREAM, 5000, 0, htonl(INADDR_LOOPBACK), 0);
  ASSERT_GE(taken, 0);
  ASSERT_EQ(listen(taken, 1), 0);
  const int first = bound_port(taken);
  // Asking again from the port that is held moves on to a higher free port.
  const int next = open_socket_in(SOCK_STREAM, first, 0, htonl(INADDR_LOOPBACK), 0);
  ASSERT_GE(next, 0);
  EXPECT_GT(bound_port(next), first);
  close(next);
  close(taken);
}

TEST_F(Sockets, OpenSocketInSearchEndsAt9000) {
  // An address no interface has: every bind fails.
  const uint32_t nowhere = inet_addr("192.0.2.1");
  // A probe bind tells whether this machine can bind the chosen address; if it can, there is
  // nothing to check and the test is skipped.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr{AF_INET, htons(8500), {nowhere}, {}};
  const bool unbindable = bind(probe, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0;
  close(probe);
  if (!unbindable) GTEST_SKIP() << "this machine binds 192.0.2.1";

  // The counting resolver replaces the name lookup, so the number of bind attempts can be read
  // from lookups.
  auto resolver = zelko::names::system_resolver();
  resolver.by_name = counting_by_name;
  zelko::names::set_resolver(resolver);
  struct Case {
    int port, dlevel, attempts;
  };
  // Port 139 at level 3 tries 139 and then 8000 through 9000, 1 + 1001 attempts; at level 0 it
  // stops after 139. Port 8990 at level 0 tries 8990 to 9000, 11 attempts. Ports 0 and 9000 get
  // one attempt, and 500 at level 3 searches like 139.
  const std::vector<Case> cases = {
      {139, 3, 1 + 1001},                 // 139, then 8000 to 9000
      {139, 0, 1},        {8990, 0, 11},  // 8990 to 9000
      {0, 3, 1},          {9000, 3, 1},  {500, 3, 1 + 1001},
  };
  for (const Case &c : cases) {
    lookups = 0;
    LogCapture log(3);
    EXPECT_EQ(open_socket_in(SOCK_STREAM, c.port, c.dlevel, nowhere, 1), -1) << c.port;
    EXPECT_EQ(lookups, c.attempts) << c.port << " at level " << c.dlevel;
    const bool logged =
        log.bodies().find("bind failed on port 139 socket_addr=192.0.2.1") != std::string::npos;
    EXPECT_EQ(logged, c.port == 139 && c.dlevel <= 3) << c.port;
  }
}

TEST_F(Sockets, OpenSocketOut) {
  const int listener = listening_socket();
  const int port = bound_port(listener);
  in_addr addr{htonl(INADDR_LOOPBACK)};
  // open_socket_out connects within 1000 ms and must hand back a blocking descriptor.
  const int fd = open_socket_out(SOCK_STREAM, &addr, port, 1000);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // blocking again
  const int accepted = accept(listener, nullptr, nullptr);
  // Data written on the new socket arrives at the accepted end.
  EXPECT_EQ(write_data(fd, "hi", 2), 2);
  std::array<char, 2> buf{};
  EXPECT_EQ(read_data(accepted, buf.data(), 2), 2);
  close(accepted);
  close(fd);
  close(listener);

  // Nobody listens any more.
  LogCapture log(1);
  // With the listener closed, the connect is refused, and the refusal is logged with the address,
  // port and error text.
  EXPECT_EQ(open_socket_out(SOCK_STREAM, &addr, port, 1000), -1);
  EXPECT_NE(log.bodies().find("error connecting to 127.0.0.1:" + std::to_string(port) +
                              " (Connection refused)\n"),
            std::string::npos)
      << log.bodies();

  // A datagram socket comes back unconnected.
  const int dgram = open_socket_out(SOCK_DGRAM, &addr, port, 0);
  ASSERT_GE(dgram, 0);
  sockaddr_in peer{};
  socklen_t len = sizeof(peer);
  EXPECT_EQ(getpeername(dgram, reinterpret_cast<sockaddr *>(&peer), &len), -1);
  close(dgram);
}

// A listener whose queue is full never completes a connect: the retries run out.
TEST_F(Sockets, OpenSocketOutGivesUpAfterItsTimeLimit) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  const int port = bound_port(listener);
  addr = loopback(port);
  std::vector<int> fillers;
  // With backlog 0, four pending non-blocking connects fill the queue, so later connects to this
  // port stay unfinished.
  for (int i = 0; i < 4; i++) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
  }
  // A short wait lets the pending connects reach the listener's queue before the timed attempts.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  in_addr target{htonl(INADDR_LOOPBACK)};
  for (int timeout : {0, 1000}) {
    LogCapture log(1);
    const auto start = std::chrono::steady_clock::now();
    // Limits of 0 and 1000 ms both end in failure with a single timeout line, after waiting at
    // least the limit.
    EXPECT_EQ(open_socket_out(SOCK_STREAM, &target, port, timeout), -1) << timeout;
    const auto waited = std::chrono::steady_clock::now() - start;
    // timeout / 250 retries, each after a 250 ms sleep.
    EXPECT_GE(waited, std::chrono::milliseconds(timeout)) << timeout;
    EXPECT_EQ(log.bodies(), "timeout connecting to 127.0.0.1:" + std::to_string(port) + "\n");
  }
  for (int fd : fillers)
    close(fd);
  close(listener);
}

// ---------------------------------------------------------------------------------------------
// The client's name and address

TEST_F(Sockets, ClientNameAndAddressOnALoopbackConnection) {
  // The test depends on the host table naming the loopback address localhost, and is skipped
  // otherwise.
  const hostent *reverse = gethostbyaddr("\x7f\0\0\x01", 4, AF_INET);
  if (reverse == nullptr || std::string(reverse->h_name) != "localhost") {
    GTEST_SKIP() << "the host table does not name 127.0.0.1 localhost";
  }
  Connection conn;
  // Both ends of a loopback connection report the loopback address.
  EXPECT_STREQ(client_addr(conn.server), "127.0.0.1");
  EXPECT_STREQ(client_name(conn.server), "localhost");
  EXPECT_STREQ(client_addr(conn.peer), "127.0.0.1");
}

TEST_F(Sockets, ClientNameAndAddressWithoutAPeer) {
  // A descriptor of -1 gives the fixed fallbacks.
  EXPECT_STREQ(client_addr(-1), "0.0.0.0");
  EXPECT_STREQ(client_name(-1), "UNKNOWN");
  const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  // An unconnected socket fails getpeername. Each of the three calls asks again and logs its own
  // failure, so failures are not cached.
  LogCapture log(0);
  EXPECT_STREQ(client_addr(unconnected), "0.0.0.0");
  EXPECT_STREQ(client_name(unconnected), "UNKNOWN");
  EXPECT_STREQ(client_addr(unconnected), "0.0.0.0");  // not cached: asked again
  EXPECT_EQ(log.bodies(),
            "getpeername failed. Error was Transport endpoint is not connected\n"
            "getpeername failed. Error was Transport endpoint is not connected\n"
            "getpeername failed. Error was Transport endpoint is not connected\n");
  close(unconnected);
}

// A resolver whose reverse answer the test chooses; forward lookups come from a table.
std::string reverse_name;
int reverse_lookups = 0;
hostent reverse_entry{};
// Counts each reverse lookup; an empty chosen name stands for a failed lookup.
hostent *chosen_reverse(const void *, socklen_t, int) {
  reverse_lookups++;
  if (reverse_name.empty()) return nullptr;
  reverse_entry.h_name = reverse_name.data();
  return &reverse_entry;
}
std::array<char, 4> forward_address{};
std::array<char *, 2> forward_list{};
std::string forward_official;
hostent forward_entry{};
// Forward lookups answer only for the chosen reverse name, with forward_address as the single
// address; any other name gets null. The storage is global so the returned hostent stays valid
// after the call.
hostent *chosen_forward(const char *name) {
  if (std::string(name) != reverse_name) return nullptr;
  // The address list is rebuilt on each call and ends with the null entry a hostent list needs.
  forward_list = {forward_address.data(), nullptr};
  forward_official = name;
  forward_entry.h_name = forward_official.data();
  forward_entry.h_addrtype = AF_INET;
  forward_entry.h_length = 4;
  forward_entry.h_addr_list = forward_list.data();
  return &forward_entry;
}

void set_chosen_resolver() {
  // It starts from the system resolver, so only the two lookups change.
  zelko::names::Resolver resolver = zelko::names::system_resolver();
  resolver.by_name = chosen_forward;
  resolver.by_addr = chosen_reverse;
  zelko::names::set_resolver(resolver);
}

TEST_F(Sockets, ClientNameIsConfirmedForward) {
  struct Case {
    const char *reverse;
    const char *forward;
    const char *name;
    const char *message;
  };
  // A name is kept only if its forward lookup gives back the peer's address. A match returns the
  // name; a mismatch logs and gives UNKNOWN; a failed reverse lookup falls back to the address
  // text.
  const std::vector<Case> cases = {
      {"client.example", "127.0.0.1", "client.example", ""},
      {"192.168.1.5.attacker.example", "10.9.9.9", "UNKNOWN",
       "host name/address mismatch: 127.0.0.1 != 192.168.1.5.attacker.example\n"
       "Matchname failed on 192.168.1.5.attacker.example 127.0.0.1\n"},
      {"", "", "127.0.0.1", "Gethostbyaddr failed for 127.0.0.1\n"},
  };
  for (const Case &c : cases) {
    // The per-case reset empties the name cache, which the two client_name calls below rely on.
    zelko::sockets::reset();
    reverse_name = c.reverse;
    reverse_lookups = 0;
    in_addr forward{};
    inet_aton(c.forward, &forward);
    std::memcpy(forward_address.data(), &forward, 4);
    set_chosen_resolver();
    Connection conn;
    LogCapture log(1);
    EXPECT_STREQ(client_name(conn.server), c.name) << c.reverse;
    EXPECT_STREQ(client_name(conn.server), c.name) << c.reverse;  // cached
    // Two calls make only one reverse lookup: the answer is cached whether it succeeded or failed.
    EXPECT_EQ(reverse_lookups, 1) << c.reverse;
    EXPECT_EQ(log.bodies(), c.message) << c.reverse;
  }
}

// ---------------------------------------------------------------------------------------------
// After a fork

TEST_F(Sockets, ResetAfterForkDropsTheCachesAndReseeds) {
  // The parent resolves the client name once, filling its cache with one reverse lookup.
  reverse_name = "client.example";
  inet_aton("127.0.0.1", reinterpret_cast<in_addr *>(forward_address.data()));
  set_chosen_resolver();
  Connection conn;
  reverse_lookups = 0;
  EXPECT_STREQ(client_name(conn.server), "client.example");
  std::array<unsigned char, 16> parent_first{};
  // A draw before the fork leaves the generator holding state that the child inherits. A child
  // that kept that state would repeat the parent's next output.
  generate_random_buffer(parent_first.data(), parent_first.size(), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int status = run_in_child([&] {
    // reset_globals_after_fork empties the child's name cache and reseeds its generator. Its
    // client_name then asks again, raising the inherited count from 1 to 2, which the child
    // returns as its status.
    reset_globals_after_fork();
    client_name(conn.server);
    std::array<unsigned char, 64> child{};
    generate_random_buffer(child.data(), child.size(), 0);
    // The child's 64 bytes reach the parent through the pipe.
    write(fds[1], child.data(), child.size());
    return reverse_lookups;  // the child's count: asked again after the reset
  });
  EXPECT_EQ(exit_code(status), 2);
  std::array<unsigned char, 64> child{};
  ASSERT_EQ(read(fds[0], child.data(), child.size()), 64);
  std::array<unsigned char, 64> parent{};
  // The parent's next 64 bytes are the draw the child would have repeated without a reseed.
  generate_random_buffer(parent.data(), parent.size(), 0);
  close(fds[0]);
  close(fds[1]);
  // Every 16-byte block of the child differs from the parent's blocks of the same draw.
  for (size_t i = 0; i < 64; i += 16) {
    for (size_t j = 0; j < 64; j += 16) {
      EXPECT_NE(std::memcmp(child.data() + i, parent.data() + j, 16), 0) << i << " " << j;
    }
  }
  EXPECT_EQ(reverse_lookups, 1);  // the parent's cache stands
}

}  // namespace
