// Protocol buffer helpers: the session header, word count and byte count of an SMB message
// buffer; the packet log (show_msg) that the socket layer calls for every packet it receives;
// hex dumps to the debug log and to streams; the copy of a file's data to the client with a
// transfer buffer kept for the process; alignment, the core search's directory entry,
// registry key names and lists of numbers.
//
// A received packet is outside input: its word count and byte count are claims, never
// bounds. Every read of show_msg stays inside the length its caller passes.

#include "zelko/util_proto.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byteorder.h"
#include "util_proto_internal.h"
#include "util_sock_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/loadparm.h"
#include "zelko/time.h"
#include "zelko/util.h"
#include "zelko/util_path.h"
#include "zelko/util_sock.h"
#include "zelko/util_str.h"

namespace {

using zelko::byteorder::load_le16;
using zelko::byteorder::store_le16;

// Offsets of the SMB header fields (the session header takes bytes 0 to 3).
constexpr size_t kSmbMagic = 4;
constexpr size_t kSmbCom = 8;
constexpr size_t kSmbRcls = 9;
constexpr size_t kSmbReh = 10;
constexpr size_t kSmbErr = 11;
constexpr size_t kSmbFlg = 13;
constexpr size_t kSmbFlg2 = 14;
constexpr size_t kSmbTid = 28;
constexpr size_t kSmbPid = 30;
constexpr size_t kSmbUid = 32;
constexpr size_t kSmbMid = 34;
constexpr size_t kSmbWct = 36;
constexpr size_t kSmbVwv = 37;
// The byte count follows the words; with no words it sits right after the word count.
constexpr size_t kByteCountSize = 2;
static_assert(kSmbVwv == kSmbWct + 1);
static_assert(SMB_HEADER_SIZE == kSmbVwv + kByteCountSize);
// Everything up to and including the word count: what show_msg needs to say anything.
constexpr size_t kFixedHeader = kSmbWct + 1;

// show_msg dumps at most this many data bytes below debug level kFullDumpLevel.
constexpr int kShortDumpBytes = 512;
constexpr int kFullDumpLevel = 50;
constexpr int kHeaderLevel = 5;
constexpr int kDataLevel = 10;

// The dump layout of the debug log: 16 bytes on a line, a gap after the eighth.
constexpr int kDumpBytesPerLine = 16;
// print_asc hands the log at most this many characters in one message, well inside the
// pstring that the log formats each message into.
constexpr size_t kAsciiPiece = 512;
static_assert(kAsciiPiece < sizeof(pstring));

// transfer_file's buffer holds at least this much; data is read at an offset of up to
// kMaxAlign - 1 bytes into it.
constexpr size_t kMinTransferSize = 1024;
constexpr size_t kMaxAlign = 8;
// A header at least this long (or as long as the chunk) is written straight from the caller's
// memory instead of being copied in front of the data.
constexpr off_t kHeaderCopyLimit = 1024;

// tab_depth writes 4 spaces per level into a pstring.
constexpr int kTabWidth = 4;
constexpr int kMaxTabDepth = 255;
static_assert(kTabWidth * kMaxTabDepth < PSTRING_LEN);

constexpr size_t kFstringLimit = sizeof(fstring) - 1;
constexpr size_t kPstringLimit = sizeof(pstring) - 1;

// make_dir_struct's entry.
constexpr size_t kDirMask = 1;
constexpr size_t kDirMaskBase = 8;
constexpr size_t kDirMaskExtension = 3;
constexpr size_t kDirMaskWhole = kDirMaskBase + kDirMaskExtension;
constexpr size_t kDirAttributes = 21;
constexpr size_t kDirDate = 22;
constexpr size_t kDirSizeLow = 26;
constexpr size_t kDirSizeHigh = 28;
constexpr size_t kDirName = 30;
constexpr size_t kDirNameLength = 12;
static_assert(kDirName + kDirNameLength + 1 == DIR_STRUCT_SIZE);

// The process-wide state of the facility: transfer_file's buffer, kept for the process once
// allocated, and its size. The results of tab_depth and attrib_string are buffers each call
// overwrites. Reset by zelko::protocol::reset.
struct TransferState {
  char *buffer = nullptr;
  size_t size = 0;  // 0 until the first call reads "read size"
};
TransferState transfer_state;

bool is_printable(unsigned char b) {
  return b >= 0x20 && b <= 0x7E;
}

// ---- Hex dumps. ----

// Where a dump goes: whole lines to the debug log, or straight to a stream.
class LogLines {
 public:
  explicit LogLines(int level) : level_(level) {}
  void text(const char *s) { line_ += s; }
  void ascii(const unsigned char *p, int n) {
    for (int i = 0; i < n; i++)
      line_ += is_printable(p[i]) ? static_cast<char>(p[i]) : '.';
  }
  void end_line() {
    line_ += '\n';
    DEBUG(level_, ("%s", line_.c_str()));
    line_.clear();
  }

 private:
  int level_;
  std::string line_;
};

class StreamLines {
 public:
  explicit StreamLines(FILE *f) : f_(f) {}
  void text(const char *s) { std::fputs(s, f_); }
  void ascii(const unsigned char *p, int n) { out_ascii(f_, p, n); }
  void end_line() { std::fputc('\n', f_); }

 private:
  FILE *f_;
};

// The dump layout: each line "[offset] ", per_line bytes as "%02X " with one more space after
// the first half of them and after the last, then the bytes as text in two halves with a
// space between them. A last, shorter line is padded to the full width before its text.
template <typename Lines>
void hex_layout(Lines &out, const unsigned char *buf, int len, int per_line) {
  const int half = per_line / 2;
  char piece[16];
  for (int i = 0; i < len; i += per_line) {
    const int on_line = std::min(per_line, len - i);
    std::snprintf(piece, sizeof(piece), "[%03X] ", i);
    out.text(piece);
    for (int col = 1; col <= on_line; col++) {
      std::snprintf(piece, sizeof(piece), "%02X ", buf[i + col - 1]);
      out.text(piece);
      if (col == half || col == per_line) out.text(" ");
    }
    if (on_line < per_line) {
      out.text(" ");
      if (on_line < half) out.text(" ");
      for (int col = on_line; col < per_line; col++)
        out.text("   ");
    }
    const int first = std::min(half, on_line);
    out.ascii(buf + i, first);
    out.text(" ");
    out.ascii(buf + i + first, on_line - first);
    out.end_line();
  }
}

// ---- show_msg. ----

// The fields of a packet that lie inside its len bytes.
class Packet {
 public:
  Packet(const char *buf, size_t len) : buf_(buf), len_(len) {}
  size_t size() const { return len_; }
  bool holds(size_t offset, size_t width) const { return offset <= len_ && width <= len_ - offset; }
  int byte(size_t offset) const {
    assert(holds(offset, 1));
    return static_cast<unsigned char>(buf_[offset]);
  }
  int word(size_t offset) const {
    assert(holds(offset, 2));
    return load_le16(buf_ + offset);
  }
  // The 17-bit length of the session header.
  int session_length() const { return (byte(1) & 1) << 16 | byte(2) << 8 | byte(3); }
  const char *at(size_t offset) const { return buf_ + offset; }

 private:
  const char *buf_;
  size_t len_;
};

void show_header(const Packet &packet) {
  DEBUG(kHeaderLevel,
        ("size=%d\nsmb_com=0x%x\nsmb_rcls=%d\nsmb_reh=%d\nsmb_err=%d\nsmb_flg=%d\nsmb_flg2=%d\n",
         packet.session_length(), packet.byte(kSmbCom), packet.byte(kSmbRcls), packet.byte(kSmbReh),
         packet.word(kSmbErr), packet.byte(kSmbFlg), packet.word(kSmbFlg2)));
  DEBUG(kHeaderLevel,
        ("smb_tid=%d\nsmb_pid=%d\nsmb_uid=%d\nsmb_mid=%d\nsmt_wct=%d\n", packet.word(kSmbTid),
         packet.word(kSmbPid), packet.word(kSmbUid), packet.word(kSmbMid), packet.byte(kSmbWct)));
}

// ---- transfer_file. ----

// The transfer buffer, allocated on the first call with "read size" bytes (at least 1024),
// halving the size while the allocation fails. Ends the process when nothing can be had.
char *transfer_buffer() {
  TransferState &state = transfer_state;
  if (state.size == 0) {
    const int read_size = lp_readsize();
    state.size = std::max(read_size > 0 ? static_cast<size_t>(read_size) : 0, kMinTransferSize);
  }
  while (state.buffer == nullptr && state.size > 0) {
    state.buffer = static_cast<char *>(Realloc(nullptr, state.size + kMaxAlign));
    if (state.buffer == nullptr) state.size /= 2;
  }
  if (state.buffer == nullptr) {
    DEBUG(0, ("Can't allocate transfer buffer!\n"));
    std::exit(1);
  }
  return state.buffer;
}

// ---- Numbers. ----

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal value of the digits at p, saturated at INT_MAX; *end is set after them.
int read_decimal(const char *p, const char **end) {
  long long value = 0;
  for (; is_digit(*p); p++) {
    if (value <= INT_MAX) value = value * 10 + (*p - '0');
  }
  *end = p;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The socket layer, which sits below and cannot name show_msg, dumps every packet it
// receives through it from the start of the program.
[[maybe_unused]] const bool packet_dump_installed = (zelko::protocol::install_packet_dump(), true);

}  // namespace

extern "C" void smb_setlen(char *buf, int len) {
  auto *p = reinterpret_cast<unsigned char *>(buf);
  p[0] = 0;
  p[1] = static_cast<unsigned char>((len >> 16) & 1);
  p[2] = static_cast<unsigned char>((len >> 8) & 0xFF);
  p[3] = static_cast<unsigned char>(len & 0xFF);
  p[kSmbMagic] = 0xFF;
  p[kSmbMagic + 1] = 'S';
  p[kSmbMagic + 2] = 'M';
  p[kSmbMagic + 3] = 'B';
}

extern "C" int set_message(char *buf, int num_words, int num_bytes, int zero) {
  const int body = 2 * num_words + num_bytes;
  if (zero) std::memset(buf + SMB_HEADER_SIZE, 0, static_cast<size_t>(body));
  buf[kSmbWct] = static_cast<char>(num_words);
  store_le16(buf + kSmbVwv + 2 * num_words, static_cast<uint16_t>(num_bytes));
  smb_setlen(buf, SMB_HEADER_SIZE + body - SESSION_HEADER_LEN);
  return SMB_HEADER_SIZE + body;
}

extern "C" void show_msg(const char *buf, size_t len) {
  if (DEBUGLEVEL < kHeaderLevel) return;
  const Packet packet(buf, len);
  if (!packet.holds(0, kFixedHeader)) {
    DEBUG(kHeaderLevel, ("show_msg: %d bytes hold no SMB header\n", static_cast<int>(len)));
    return;
  }
  show_header(packet);

  const int wct = packet.byte(kSmbWct);
  for (int i = 0; i < wct; i++) {
    const size_t offset = kSmbVwv + 2 * static_cast<size_t>(i);
    if (!packet.holds(offset, 2)) break;
    const int value = packet.word(offset);
    DEBUG(kHeaderLevel, ("smb_vwv[%d]=%d (0x%X)\n", i, value, value));
  }
  const size_t bcc_offset = kSmbVwv + 2 * static_cast<size_t>(wct);
  if (!packet.holds(bcc_offset, kByteCountSize)) {
    DEBUG(kHeaderLevel, ("show_msg: the %d words run past the %d bytes of the message\n", wct,
                         static_cast<int>(len)));
    return;
  }
  int bcc = packet.word(bcc_offset);
  DEBUG(kHeaderLevel, ("smb_bcc=%d\n", bcc));

  if (DEBUGLEVEL < kDataLevel) return;
  if (DEBUGLEVEL < kFullDumpLevel) bcc = std::min(bcc, kShortDumpBytes);
  const size_t data = bcc_offset + kByteCountSize;
  const size_t present = len - data;
  if (static_cast<size_t>(bcc) > present) {
    DEBUG(kDataLevel, ("show_msg: the byte count runs past the message, %d bytes are there\n",
                       static_cast<int>(present)));
    bcc = static_cast<int>(present);
  }
  dump_data(kDataLevel, packet.at(data), bcc);
}

extern "C" void dump_data(int level, const char *buf, int len) {
  if (len <= 0 || level > DEBUGLEVEL) return;
  LogLines out(level);
  hex_layout(out, reinterpret_cast<const unsigned char *>(buf), len, kDumpBytesPerLine);
}

extern "C" void print_asc(int level, const unsigned char *buf, int len) {
  if (len <= 0 || level > DEBUGLEVEL) return;
  // One message holds at most a pstring: long texts go out in pieces of one line.
  std::array<char, kAsciiPiece + 1> piece;
  for (int i = 0; i < len; i += static_cast<int>(kAsciiPiece)) {
    const size_t n = std::min(kAsciiPiece, static_cast<size_t>(len - i));
    for (size_t j = 0; j < n; j++)
      piece[j] = is_printable(buf[i + j]) ? static_cast<char>(buf[i + j]) : '.';
    piece[n] = '\0';
    DEBUG(level, ("%s", piece.data()));
  }
}

extern "C" void out_data(FILE *f, const char *buf, int len, int per_line) {
  if (len <= 0 || per_line < 2) return;
  StreamLines out(f);
  hex_layout(out, reinterpret_cast<const unsigned char *>(buf), len, per_line);
}

extern "C" void out_ascii(FILE *f, const unsigned char *buf, int len) {
  for (int i = 0; i < len; i++)
    std::fputc(is_printable(buf[i]) ? buf[i] : '.', f);
}

extern "C" off_t transfer_file(int infd, int outfd, off_t n, const char *header, int headlen,
                               int align) {
  DEBUG(4, ("transfer_file n=%.0f  (head=%d) called\n", static_cast<double>(n), headlen));
  char *const buffer = transfer_buffer();
  const size_t size = transfer_state.size;
  // The unsigned remainder is the non-negative one, also for a negative align.
  char *const data = buffer + static_cast<unsigned>(align) % kMaxAlign;

  off_t total = 0;
  if (header != nullptr) n += headlen;
  while (n > 0) {
    off_t wanted = std::min(n, static_cast<off_t>(size));
    const char *chunk = data;
    off_t held = 0;
    if (header != nullptr && headlen >= std::min(wanted, kHeaderCopyLimit)) {
      chunk = header;  // a long header goes out on its own
      wanted = held = headlen;
      header = nullptr;
      headlen = 0;
    }
    if (header != nullptr && headlen > 0) {
      const size_t copied = std::min(static_cast<size_t>(headlen), size);
      std::memcpy(data, header, copied);
      held = static_cast<off_t>(copied);
      headlen -= static_cast<int>(copied);
      header += copied;
      if (headlen <= 0) header = nullptr;
    }
    if (wanted > held) {
      assert(chunk == data && static_cast<size_t>(wanted) <= size);
      const ssize_t got = ::read(infd, data + held, static_cast<size_t>(wanted - held));
      if (got > 0) held += got;
    }
    off_t written = 0;
    if (held > 0) {
      written = outfd >= 0 ? write_data(outfd, chunk, static_cast<size_t>(held)) : held;
    }
    if (written > 0) total += written;
    if (written != held) transfer_file(infd, -1, n - (held + headlen), nullptr, 0, 0);
    if (held == 0 || written != held) return total;
    n -= held;
  }
  return total;
}

extern "C" char *align2(char *q, char *base) {
  return ((q - base) & 1) != 0 ? q + 1 : q;
}

extern "C" char *align4(char *q, char *base) {
  const ptrdiff_t misalignment = (q - base) & 3;
  return misalignment != 0 ? q + (4 - misalignment) : q;
}

extern "C" char *tab_depth(int depth) {
  static pstring spaces;
  const int width = kTabWidth * std::clamp(depth, 0, kMaxTabDepth);
  std::memset(spaces, ' ', static_cast<size_t>(width));
  spaces[width] = '\0';
  return spaces;
}

extern "C" int str_checksum(const char *s) {
  int res = 0;
  for (int i = 0; s[i] != '\0'; i++) {
    const int c = static_cast<signed char>(s[i]);
    const int shift = i % 15;
    res ^= (c << shift) ^ (c >> (15 - shift));
  }
  return res;
}

extern "C" char *attrib_string(int mode) {
  static fstring letters;
  struct Letter {
    int bit;
    char letter;
  };
  constexpr std::array<Letter, 6> kLetters = {
      {{aVOLID, 'V'}, {aDIR, 'D'}, {aARCH, 'A'}, {aHIDDEN, 'H'}, {aSYSTEM, 'S'}, {aRONLY, 'R'}}};
  size_t n = 0;
  for (const Letter &l : kLetters) {
    if ((mode & l.bit) != 0) letters[n++] = l.letter;
  }
  letters[n] = '\0';
  return letters;
}

extern "C" void make_dir_struct(char *buf, const char *mask, const char *fname, off_t size,
                                int mode, time_t date) {
  pstring mask2;
  safe_strcpy(mask2, mask, kPstringLimit);
  if ((mode & aDIR) != 0) size = 0;

  std::memset(buf + kDirMask, ' ', kDirMaskWhole);
  const char *dot = multibyte_strchr(mask2, '.');
  if (dot != nullptr) {
    const size_t base = static_cast<size_t>(dot - mask2);
    std::memcpy(buf + kDirMask, mask2, std::min(base, kDirMaskBase));
    std::memcpy(buf + kDirMask + kDirMaskBase, dot + 1,
                std::min(std::strlen(dot + 1), kDirMaskExtension));
  } else {
    std::memcpy(buf + kDirMask, mask2, std::min(std::strlen(mask2), kDirMaskWhole));
  }

  std::memset(buf + kDirAttributes, 0, DIR_STRUCT_SIZE - kDirAttributes);
  buf[kDirAttributes] = static_cast<char>(mode);
  put_dos_date(buf, static_cast<int>(kDirDate), date);
  store_le16(buf + kDirSizeLow, static_cast<uint16_t>(size & 0xFFFF));
  store_le16(buf + kDirSizeHigh, static_cast<uint16_t>((size >> 16) & 0xFFFF));
  StrnCpy(buf + kDirName, fname, kDirNameLength);
  if (!case_sensitive) strupper(buf + kDirName);
  DEBUG(8, ("put name [%s] into dir struct\n", buf + kDirName));
}

extern "C" int reg_split_key(const char *full_keyname, uint32_t *reg_type, char *key_name) {
  // next_token only reads the text.
  char *cursor = const_cast<char *>(full_keyname);
  pstring token;
  if (!next_token(&cursor, token, "\\", sizeof(token))) return 0;
  *reg_type = 0;
  DEBUG(10, ("reg_split_key: hive %s\n", token));
  if (strequal(token, "HKLM") || strequal(token, "HKEY_LOCAL_MACHINE")) {
    *reg_type = HKEY_LOCAL_MACHINE;
  } else if (strequal(token, "HKU") || strequal(token, "HKEY_USERS")) {
    *reg_type = HKEY_USERS;
  } else {
    DEBUG(10, ("reg_split_key: unrecognised hive key %s\n", token));
    return 0;
  }
  if (next_token(&cursor, token, "\n\r", sizeof(token))) {
    safe_strcpy(key_name, token, kFstringLimit);
  } else {
    key_name[0] = '\0';
  }
  DEBUG(10, ("reg_split_key: name %s\n", key_name));
  return 1;
}

extern "C" char *Atoic(char *p, int *n, const char *c) {
  if (!is_digit(*p)) {
    DEBUG(5, ("Atoic: malformed number\n"));
    return nullptr;
  }
  const char *end = nullptr;
  *n = read_decimal(p, &end);
  p += end - p;
  if (multibyte_strchr(c, *p) == nullptr) {
    DEBUG(5, ("Atoic: no separator characters (%s) not found\n", c));
    return nullptr;
  }
  return p;
}

extern "C" char *get_numlist(char *p, uint32_t **num, int *count) {
  if (num == nullptr || count == nullptr) return nullptr;
  *count = 0;
  *num = nullptr;
  for (;;) {
    int value = 0;
    p = Atoic(p, &value, ":,");
    if (p == nullptr) return nullptr;
    // With a single-byte code page Atoic takes the end of the text for a separator; the list
    // is still unended, as it is when a double-byte code page makes Atoic refuse the end.
    if (*p == '\0') return nullptr;
    auto *grown = static_cast<uint32_t *>(
        Realloc(*num, (static_cast<size_t>(*count) + 1) * sizeof(uint32_t)));
    if (grown == nullptr) return nullptr;
    *num = grown;
    (*num)[(*count)++] = static_cast<uint32_t>(value);
    if (*p == ':') return p;
    p++;  // past the comma
  }
}

namespace zelko::protocol {

void install_packet_dump() {
  zelko::sockets::set_packet_dump(show_msg);
}

void reset() {
  std::free(transfer_state.buffer);
  transfer_state = TransferState{};
}

}  // namespace zelko::protocol
