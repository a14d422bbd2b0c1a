// Both ends of a loopback TCP connection for the tests.

#include "support/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelko_test {

LoopbackConnection::LoopbackConnection() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A zero port lets the system choose a free one, which getsockname reads back into addr.
  socklen_t len = sizeof(addr);
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), len), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  peer = socket(AF_INET, SOCK_STREAM, 0);
  // connect completes against the listen queue, so the accept that follows in this one thread does
  // not block forever.
  EXPECT_EQ(connect(peer, reinterpret_cast<sockaddr *>(&addr), len), 0);
  server = accept(listener, nullptr, nullptr);
  EXPECT_GE(server, 0);
  // Once the connection is accepted, the listener is no longer needed; only the two ends stay
  // open.
  close(listener);
  const int one = 1;
  setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

LoopbackConnection::~LoopbackConnection() {
  if (server != -1) close(server);
  close_peer();
}

void LoopbackConnection::close_peer() {
  if (peer != -1) close(peer);
  // Setting -1 makes a later call, or the destructor, close nothing twice.
  peer = -1;
}

}  // namespace zelko_test
