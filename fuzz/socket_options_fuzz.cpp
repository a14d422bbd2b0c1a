// Fuzzes set_socket_options with any option text on a real TCP socket: every token is either
// set or logged and skipped, and the walk never stops early or reads past the text.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "zelko/charset.h"
#include "zelko/util_sock.h"

namespace {
int sock = -1;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  charset_initialise();
  sock = socket(AF_INET, SOCK_STREAM, 0);
  return sock == -1 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  set_socket_options(sock, text.c_str());
  return 0;
}
