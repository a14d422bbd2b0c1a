// Fuzzes the session framing readers with any byte stream from the peer: the bytes go in
// through one end of a socket pair (written by a thread, then the end is shut) and
// receive_smb, client_receive_smb or read_smb_length read from the other until they fail.
// A length past the limit ends the process by design, so the stream is cut before such a
// header; everything before it is read as a server would.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "zelko/charset.h"
#include "zelko/util_sock.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// The bytes up to the first header whose length would end the process. read_smb_length
// passes over a keepalive's header alone, so for it a keepalive has no body.
size_t readable_prefix(const uint8_t *data, size_t size, bool keepalive_without_body) {
  size_t pos = 0;
  while (pos + SESSION_HEADER_LEN <= size) {
    const size_t len = ((data[pos + 1] & 1u) << 16) | (data[pos + 2] << 8) | data[pos + 3];
    const bool keepalive = data[pos] == SESSION_KEEPALIVE;
    if (keepalive && keepalive_without_body) {
      pos += SESSION_HEADER_LEN;
      continue;
    }
    if (len > SESSION_LENGTH_LIMIT) return pos;
    pos += SESSION_HEADER_LEN + len;
  }
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  charset_initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int reader_kind = data[0] % 3;
  data++;
  size--;
  const size_t feed = readable_prefix(data, size, reader_kind == 2);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < feed) {
      const ssize_t n = send(fds[1], data + sent, feed - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
  });

  std::vector<char> buf(RECEIVE_BUFFER_MIN);
  for (;;) {
    int ok = 0;
    if (reader_kind == 0) {
      ok = receive_smb(fds[0], buf.data(), 0);
    } else if (reader_kind == 1) {
      ok = client_receive_smb(fds[0], buf.data(), 0);
      if (ok) check(static_cast<unsigned char>(buf[0]) != SESSION_KEEPALIVE);
    } else {
      const int len = read_smb_length(fds[0], buf.data(), 0);
      ok = len >= 0;
      if (ok) {
        check(len <= SESSION_LENGTH_LIMIT);
        // Skip the body as a server that refuses the packet would.
        std::vector<char> body(static_cast<size_t>(len));
        ok = len == 0 || read_data(fds[0], body.data(), body.size()) == len;
      }
    }
    if (!ok) {
      check(smb_read_error == RDERR_EOF || smb_read_error == RDERR_IO);
      break;
    }
  }
  close(fds[0]);
  writer.join();
  close(fds[1]);
  return 0;
}
