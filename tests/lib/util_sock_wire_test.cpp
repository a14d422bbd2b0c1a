// The library's packets as an independent decoder reads them: session messages and keepalives
// as the socket layer writes them, and name queries carrying
// name_mangle'd names with and without a scope, are written into a capture file that tshark
// decodes. Skipped when tshark is not installed.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lib/util_names_internal.h"
#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/util_names.h"
#include "zelko/util_sock.h"
#include "zelko/util_str.h"

namespace {

const char *const kTshark = "/usr/bin/tshark";

// A capture file of raw IPv4 packets (link type 101), little-endian headers.
class CaptureFile {
 public:
  explicit CaptureFile(const std::string &path) : out_(std::fopen(path.c_str(), "wb")) {
    put32(0xA1B2C3D4);  // magic: microsecond time stamps
    put16(2);           // version 2.4
    put16(4);
    put32(0);  // time zone
    put32(0);  // accuracy
    put32(65535);
    put32(101);  // raw IPv4
  }
  ~CaptureFile() { std::fclose(out_); }

  void tcp(uint16_t dst_port, uint32_t seq, const std::string &payload) {
    std::string tcp_header(20, '\0');
    set16(tcp_header, 0, 40000);
    set16(tcp_header, 2, dst_port);
    set32(tcp_header, 4, seq);
    tcp_header[12] = 0x50;  // 5 words, no options
    tcp_header[13] = 0x18;  // PSH, ACK
    set16(tcp_header, 14, 65535);
    ip(6, tcp_header + payload);
  }

  void udp(uint16_t dst_port, const std::string &payload) {
    std::string udp_header(8, '\0');
    set16(udp_header, 0, 137);
    set16(udp_header, 2, dst_port);
    set16(udp_header, 4, static_cast<uint16_t>(8 + payload.size()));
    ip(17, udp_header + payload);
  }

 private:
  void ip(uint8_t protocol, const std::string &segment) {
    std::string header(20, '\0');
    header[0] = 0x45;
    set16(header, 2, static_cast<uint16_t>(20 + segment.size()));
    header[8] = 64;
    header[9] = static_cast<char>(protocol);
    set32(header, 12, 0x7F000001);
    set32(header, 16, 0x7F000001);
    const std::string packet = header + segment;
    put32(++seconds_);
    put32(0);
    put32(static_cast<uint32_t>(packet.size()));
    put32(static_cast<uint32_t>(packet.size()));
    std::fwrite(packet.data(), 1, packet.size(), out_);
  }
  static void set16(std::string &s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
  }
  static void set32(std::string &s, size_t at, uint32_t v) {
    set16(s, at, static_cast<uint16_t>(v >> 16));
    set16(s, at + 2, static_cast<uint16_t>(v));
  }
  void put16(uint16_t v) { std::fwrite(&v, 2, 1, out_); }
  void put32(uint32_t v) { std::fwrite(&v, 4, 1, out_); }

  std::FILE *out_;
  uint32_t seconds_ = 0;
};

// What the socket layer writes on one end of a socket pair, read from the other end.
template <typename Send>
std::string written_by(Send send) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  send(fds[0]);
  close(fds[0]);
  std::string out;
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(fds[1], buf.data(), buf.size())) > 0)
    out.append(buf.data(), n);
  close(fds[1]);
  return out;
}

// A name query for one name: header (id, flags "query, recursion desired, broadcast", one
// question), the encoded name, type NB and class IN.
std::string name_query(uint16_t id, const char *name, char type) {
  char encoded[ENCODED_NAME_MAX];
  const int len = name_mangle(name, encoded, type);
  std::string query = {
      static_cast<char>(id >> 8), static_cast<char>(id), 0x01, 0x10, 0, 1, 0, 0, 0, 0, 0, 0};
  query.append(encoded, static_cast<size_t>(len));
  query += std::string("\x00\x20\x00\x01", 4);
  return query;
}

std::vector<std::string> tshark_lines(const std::string &capture) {
  const std::string command = std::string(kTshark) + " -r " + capture +
                              " -T fields -E separator=, "
                              "-e nbss.type -e nbss.length -e nbns.name 2>/dev/null";
  std::vector<std::string> lines;
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::array<char, 1024> line;
  while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
    std::string text = line.data();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  pclose(pipe);
  return lines;
}

TEST(Wire, TsharkReadsWhatTheLibraryWrote) {
  if (access(kTshark, X_OK) != 0) GTEST_SKIP() << "tshark is not installed; install tshark";
  charset_initialise();
  zelko::names::reset();
  zelko_test::TempDir dir;
  const std::string path = dir.file("library.pcap");

  std::string body(300, '\0');
  for (size_t i = 0; i < body.size(); i++)
    body[i] = static_cast<char>(i * 7);
  const std::string message = std::string("\x00\x00\x01\x2c", 4) + body;  // length 300
  const std::string framed = written_by([&](int fd) { send_smb(fd, message.data()); });
  const std::string keepalive = written_by([](int fd) { send_keepalive(fd); });
  ASSERT_EQ(framed, message);
  // The empty session message is left out: the decoder takes four zero bytes on a session
  // connection for continuation data, whatever comes before them.

  {
    CaptureFile capture(path);
    uint32_t seq = 1000;
    for (const std::string &payload : {framed, keepalive}) {
      capture.tcp(139, seq, payload);
      seq += static_cast<uint32_t>(payload.size());
    }
    capture.udp(137, name_query(1, "fred", 0x20));
    capture.udp(137, name_query(2, "*", 0x00));
    safe_strcpy(global_scope, "corp.example", sizeof(pstring) - 1);
    capture.udp(137, name_query(3, "WORKGROUP", 0x1D));
  }

  const std::vector<std::string> expected = {
      "0x00,300,",
      "0x85,0,",
      ",,FRED<20>",
      ",,*<00><00><00><00><00><00><00><00><00><00><00><00><00><00><00>",
      ",,WORKGROUP<1d>.corp.example",
  };
  EXPECT_EQ(tshark_lines(path), expected);
}

}  // namespace
