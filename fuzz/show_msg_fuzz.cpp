// The packet log and the hex dumps over arbitrary packets: show_msg at every level that
// changes what it shows, dump_data, print_asc and out_data with any width. Each packet sits in
// a heap block of exactly the length passed, so a read past it is caught. The log goes to
// /dev/null, through the whole logging path.
//
// Input: byte 0 picks the debug level, byte 1 the width of out_data's lines (0 to 63); the
// rest is the packet.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zelko/debug.h"
#include "zelko/util_proto.h"
#include "zelko/util_str.h"

namespace {

constexpr int kLevels[] = {4, 5, 9, 10, 49, 50};

FILE *null_stream() {
  static FILE *f = std::fopen("/dev/null", "w");
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  if (debugf[0] == '\0') safe_strcpy(debugf, "/dev/null", sizeof(pstring) - 1);
  DEBUGLEVEL = kLevels[data[0] % 6];
  const int per_line = data[1] % 64;
  data += 2;
  size -= 2;

  std::vector<char> packet(data, data + size);
  show_msg(packet.data(), packet.size());
  const int len = static_cast<int>(packet.size());
  dump_data(DEBUGLEVEL, packet.data(), len);
  print_asc(DEBUGLEVEL, reinterpret_cast<const unsigned char *>(packet.data()), len);
  out_data(null_stream(), packet.data(), len, per_line);
  return 0;
}
