// Test helper: both ends of a TCP connection over the loopback interface, for the tests of the
// calls that work on a connected socket.
#ifndef ZELKO_TESTS_SUPPORT_LOOPBACK_H
#define ZELKO_TESTS_SUPPORT_LOOPBACK_H

namespace zelko_test {

// A connection from 127.0.0.1 to a listener on a free port of 127.0.0.1, made at construction
// (a step the system refuses fails the test) and closed at destruction. The peer sends without
// delay (TCP_NODELAY), so that what a test writes in pieces arrives in pieces.
struct LoopbackConnection {
  LoopbackConnection();
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection &) = delete;
  LoopbackConnection &operator=(const LoopbackConnection &) = delete;

  // Closes the peer's end now: the server end then reads the end of the stream.
  void close_peer();

  int server = -1;  // the accepted end, the library's side: its client is 127.0.0.1
  int peer = -1;    // the connecting end
};

}  // namespace zelko_test

#endif  // ZELKO_TESTS_SUPPORT_LOOPBACK_H
