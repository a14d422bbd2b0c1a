// Tests of the protocol buffer helpers: message lengths and counts, the packet log with
// packets that claim more than they hold, the hex dumps' exact layout, transfer_file over
// real files, the directory entry, registry key names and lists of numbers.

#include "zelko/util_proto.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/child.h"
#include "lib/failing_malloc.h"
#include "lib/util_proto_internal.h"
#include "param/loadparm_internal.h"
#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/time.h"
#include "zelko/util_path.h"
#include "zelko/util_sock.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::TempDir;

// Builds the string from an explicit length, so zero bytes inside the buffer are compared too
// instead of ending the text.
std::string bytes_of(const char *p, size_t n) {
  return std::string(p, n);
}

// ---------------------------------------------------------------------------------------------
// Lengths and counts

TEST(SmbSetlen, WritesTheSessionHeaderAndTheMagic) {
  struct Case {
    int len;
    std::string header;
  };
  // The expected header is a zero byte followed by the length big-endian in three bytes. For
  // example, 0x1ABCD gives 00 01 AB CD and 0xFFFF gives 00 00 FF FF.
  const Case cases[] = {
      {0x1ABCD, std::string("\x00\x01\xAB\xCD", 4)},
      {0, std::string("\x00\x00\x00\x00", 4)},
      {0xFFFF, std::string("\x00\x00\xFF\xFF", 4)},
      {0x1FFFF, std::string("\x00\x01\xFF\xFF", 4)},
  };
  for (const Case &c : cases) {
    // The buffer is prefilled with '?' so any byte the call does not write shows up in the
    // comparison.
    std::vector<char> buf(8, '?');
    smb_setlen(buf.data(), c.len);
    // Besides the length, the call must also write 0xFF and "SMB" into bytes 4 to 7.
    EXPECT_EQ(bytes_of(buf.data(), 8), c.header + "\xFFSMB") << c.len;
  }
}

TEST(SetMessage, StoresTheCountsAndTheLength) {
  std::vector<char> buf(80, '?');
  // The return value is the whole message size. The word count is at 36 and two words fill 37 to
  // 40. The byte count fills 41 and 42, and ten data bytes end at 53. The session length is 53 - 4
  // = 49.
  EXPECT_EQ(set_message(buf.data(), 2, 10, 1), 53);
  // The word count sits at offset 36 as a single byte.
  EXPECT_EQ(buf[36], 2);
  // The byte count is stored little-endian directly after the words: 10 becomes 0A 00.
  EXPECT_EQ(bytes_of(&buf[41], 2), std::string("\x0A\x00", 2));
  EXPECT_EQ(bytes_of(buf.data(), 8), std::string("\x00\x00\x00\x31\xFFSMB", 8));  // 49
  // Zeroing clears 2 * 2 + 10 bytes from offset 39, where the data starts without words:
  // the first word stays as it was, nothing after the message is touched.
  EXPECT_EQ(bytes_of(&buf[37], 2), "??");
  EXPECT_EQ(bytes_of(&buf[39], 2), std::string(2, '\0'));
  EXPECT_EQ(bytes_of(&buf[43], 10), std::string(10, '\0'));
  EXPECT_EQ(buf[53], '?');

  std::vector<char> kept(80, '?');
  // With no words, the byte count sits at 37 and 300 data bytes follow from 39: 39 + 300 = 339,
  // and the session length is 335 = 0x14F.
  EXPECT_EQ(set_message(kept.data(), 0, 300, 0), 339);
  // 300 = 0x012C is stored low byte first.
  EXPECT_EQ(bytes_of(&kept[37], 2), std::string("\x2C\x01", 2));
  // The last argument is zero here, so the data area keeps its old contents.
  EXPECT_EQ(kept[39], '?');
  EXPECT_EQ(bytes_of(kept.data(), 4), std::string("\x00\x00\x01\x4F", 4));  // 335
}

// ---------------------------------------------------------------------------------------------
// The packet log

// A message built with the library's own calls: command 0x72, error class 1, code 0x0203,
// flags 0x18 and 0x4001, ids 1 to 4, the words and the data given.
std::vector<char> message(const std::vector<int> &words, const std::string &data) {
  // The size matches what set_message returns (header, two bytes a word, then the data), so the
  // packet ends exactly where the message claims to end.
  std::vector<char> buf(SMB_HEADER_SIZE + 2 * words.size() + data.size(), '\0');
  set_message(buf.data(), static_cast<int>(words.size()), static_cast<int>(data.size()), 1);
  buf[8] = 0x72;
  // Error class 1, and the code 0x0203 stored low byte first, are logged as smb_rcls=1 and
  // smb_err=515.
  buf[9] = 1;
  buf[11] = 0x03;
  buf[12] = 0x02;
  // Flags 0x18 and 0x4001 are logged as smb_flg=24 and smb_flg2=16385.
  buf[13] = 0x18;
  buf[14] = 0x01;
  buf[15] = 0x40;
  // The low bytes of the four ids at 28, 30, 32 and 34 become tid 1, pid 2, uid 3 and mid 4 in the
  // log.
  for (int i = 0; i < 4; i++)
    buf[28 + 2 * i] = static_cast<char>(i + 1);
  // Each word is written little-endian from offset 37: 0x1234 becomes 34 12.
  for (size_t i = 0; i < words.size(); i++) {
    buf[37 + 2 * i] = static_cast<char>(words[i] & 0xFF);
    buf[38 + 2 * i] = static_cast<char>(words[i] >> 8);
  }
  std::memcpy(buf.data() + SMB_HEADER_SIZE + 2 * words.size(), data.data(), data.size());
  return buf;
}

// These are the header lines show_msg prints, in order. Size is the message length minus the
// four-byte session header, and the last field is the word count.
constexpr const char *kHeaderLog =
    "size=%d\nsmb_com=0x72\nsmb_rcls=1\nsmb_reh=0\nsmb_err=515\nsmb_flg=24\nsmb_flg2=16385\n"
    "smb_tid=1\nsmb_pid=2\nsmb_uid=3\nsmb_mid=4\nsmt_wct=%d\n";

std::string header_log(int size, int wct) {
  char text[512];
  std::snprintf(text, sizeof(text), kHeaderLog, size, wct);
  return text;
}

TEST(ShowMsg, LogsTheHeaderWordsAndDataByLevel) {
  // With 2 words and 5 data bytes the message is 39 + 4 + 5 = 48 bytes, so size=44 is logged.
  const std::vector<char> msg = message({0x1234, 7}, "hello");
  const std::string header = header_log(static_cast<int>(msg.size()) - 4, 2) +
                             "smb_vwv[0]=4660 (0x1234)\nsmb_vwv[1]=7 (0x7)\nsmb_bcc=5\n";
  struct Case {
    int level;
    std::string log;
  };
  // Level 4 logs nothing, level 5 adds the header, words and byte count, and level 10 also adds
  // the hex dump of the data.
  const Case cases[] = {
      {4, ""},
      {5, header},
      {10, header + "[000] 68 65 6C 6C 6F                                    hello \n"},
  };
  for (const Case &c : cases) {
    LogCapture log(c.level);
    show_msg(msg.data(), msg.size());
    EXPECT_EQ(log.bodies(), c.log) << c.level;
  }
}

TEST(ShowMsg, DumpsAtMost512DataBytesBelowLevel50) {
  const std::vector<char> msg = message({}, std::string(600, 'z'));
  struct Case {
    int level;
    int dumped_lines;
  };
  const Case cases[] = {{10, 32}, {50, 38}};  // 512 / 16; 600 / 16 rounded up
  for (const Case &c : cases) {
    LogCapture log(c.level);
    show_msg(msg.data(), msg.size());
    const std::string bodies = log.bodies();
    int lines = 0;
    // Each dump line starts with "[" right after a newline. The first dump line follows the
    // smb_bcc line, so it is counted too.
    for (size_t at = bodies.find("\n["); at != std::string::npos; at = bodies.find("\n[", at + 1))
      lines++;
    EXPECT_EQ(lines, c.dumped_lines) << c.level;
  }
}

// Each packet sits in a heap block of exactly the length passed, so that a read past it is
// caught by the sanitizers as well as by the log.
TEST(ShowMsg, NeverReadsPastTheLengthPassedIn) {
  // message({1, 2}, "") is 39 + 4 = 43 bytes. The words run from 37 to 40 and the zero byte count
  // sits at 41.
  std::vector<char> claims_words = message({1, 2}, "");
  claims_words[36] = 100;  // 100 words claimed, 2 words and the byte count there
  // message({9}, "abcde") is 39 + 2 + 5 = 46 bytes, with the byte count at 39 and 40.
  std::vector<char> claims_data = message({9}, "abcde");
  claims_data[39] = static_cast<char>(0xE8);  // byte count 1000, 5 bytes there
  claims_data[40] = 0x03;
  struct Case {
    const char *what;
    std::vector<char> packet;
    std::string log;
  };
  // In the second case, words are read while they fit: offsets 37, 39 and 41 lie inside the 43
  // bytes, but offset 43 does not. Only three values are logged before the overrun note.
  const Case cases[] = {
      {"shorter than the header", std::vector<char>(20, '\0'),
       "show_msg: 20 bytes hold no SMB header\n"},
      // The byte count's place is read as a third word: it lies inside the packet.
      {"the word count runs past the end", claims_words,
       header_log(43 - 4, 100) + "smb_vwv[0]=1 (0x1)\nsmb_vwv[1]=2 (0x2)\nsmb_vwv[2]=0 (0x0)\n" +
           "show_msg: the 100 words run past the 43 bytes of the message\n"},
      {"the byte count runs past the end", claims_data,
       header_log(46 - 4, 1) + "smb_vwv[0]=9 (0x9)\nsmb_bcc=1000\n" +
           "show_msg: the byte count runs past the message, 5 bytes are there\n" +
           "[000] 61 62 63 64 65                                    abcde \n"},
  };
  for (const Case &c : cases) {
    std::vector<char> exact(c.packet);
    LogCapture log(10);
    show_msg(exact.data(), exact.size());
    EXPECT_EQ(log.bodies(), c.log) << c.what;
  }
}

TEST(ShowMsg, IsTheDumpOfEveryReceivedPacket) {
  int fds[2];
  // The write end is filled before receiving, so client_receive_smb finds one whole message
  // already waiting.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::vector<char> msg = message({3}, "");
  ASSERT_EQ(write(fds[1], msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
  // This makes received packets pass through show_msg, which produces the header lines checked
  // below.
  zelko::protocol::install_packet_dump();
  std::vector<char> buf(RECEIVE_BUFFER_MIN);
  LogCapture log(5);
  EXPECT_EQ(client_receive_smb(fds[0], buf.data(), 1000), 1);
  // message({3}, "") is 41 bytes, so the logged size is 41 - 4 = 37.
  EXPECT_EQ(log.bodies(), header_log(37, 1) + "smb_vwv[0]=3 (0x3)\nsmb_bcc=0\n");
  close(fds[0]);
  close(fds[1]);
}

// ---------------------------------------------------------------------------------------------
// Hex dumps

std::string iota_bytes(int n) {
  // Bytes count up from 'A' (0x41): 32 of them run from 'A' to '`', which covers the brackets and
  // backslash in the last dump line.
  std::string s;
  for (int i = 0; i < n; i++)
    s += static_cast<char>(i + 0x41);
  return s;
}

// The layout of 16 bytes per line, worked out by hand.
const struct DumpCase {
  int len;
  std::string dump;
} kDumps[] = {
    {0, ""},
    {-3, ""},
    {4, "[000] 41 42 43 44                                       ABCD \n"},
    {8, "[000] 41 42 43 44 45 46 47 48                           ABCDEFGH \n"},
    {9, "[000] 41 42 43 44 45 46 47 48  49                       ABCDEFGH I\n"},
    {16, "[000] 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGH IJKLMNOP\n"},
    {20,
     "[000] 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGH IJKLMNOP\n"
     "[010] 51 52 53 54                                       QRST \n"},
    {32,
     "[000] 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGH IJKLMNOP\n"
     "[010] 51 52 53 54 55 56 57 58  59 5A 5B 5C 5D 5E 5F 60  QRSTUVWX YZ[\\]^_`\n"},
};

// For every case the hex column is padded to the same width, with an extra space after the eighth
// byte, so the text column always starts at the same place. The text gets a space between its
// halves, which explains the trailing space on lines of eight bytes or fewer.
TEST(DumpData, LaysOutSixteenBytesALine) {
  const std::string data = iota_bytes(32);
  for (const DumpCase &c : kDumps) {
    LogCapture log(3);
    dump_data(3, data.data(), c.len);
    EXPECT_EQ(log.bodies(), c.dump) << c.len;
  }
  // A capture at level 2 must record nothing from a dump asked for at level 3.
  LogCapture quiet(2);
  dump_data(3, data.data(), 20);
  EXPECT_EQ(quiet.text(), "");
}

TEST(DumpData, ShowsOnlyPrintableAsciiAsText) {
  // Only bytes 0x20 to 0x7E appear as themselves. 0x00, 0x1F, 0x7F, 0x80 and 0xFF each print as
  // '.'.
  const std::string data("a\x00\x1F \x7E\x7F\x80\xFF", 8);
  LogCapture log(1);
  dump_data(1, data.data(), static_cast<int>(data.size()));
  // print_asc applies the same rule without hex or a line end, hence the explicit newline after
  // it.
  print_asc(1, reinterpret_cast<const unsigned char *>(data.data()), 8);
  DEBUG(1, ("\n"));
  EXPECT_EQ(log.bodies(),
            "[000] 61 00 1F 20 7E 7F 80 FF                           a.. ~... \n"
            "a.. ~...\n");
}

TEST(PrintAsc, LogsTextsLongerThanOneMessage) {
  const std::string text(3000, 'x');
  LogCapture log(1);
  // 3000 bytes is more than one log message holds, so the text must come through whole across
  // several messages.
  print_asc(1, reinterpret_cast<const unsigned char *>(text.data()), 3000);
  DEBUG(1, ("\n"));
  // The log itself breaks lines longer than a pstring, marking each break.
  std::string bodies = log.bodies();
  // Each break mark is removed so that only the printed characters and the final newline are left
  // to compare.
  for (size_t at; (at = bodies.find(" +>\n")) != std::string::npos;)
    bodies.erase(at, 4);
  EXPECT_EQ(bodies, text + "\n");
}

std::string to_stream(const std::string &data, int len, int per_line) {
  char *text = nullptr;
  size_t size = 0;
  // open_memstream collects whatever out_data writes. fclose flushes it and sets text and size,
  // and the buffer must then be freed by the caller.
  FILE *f = open_memstream(&text, &size);
  out_data(f, data.data(), len, per_line);
  std::fclose(f);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(OutData, WritesTheDumpLayoutToAStream) {
  const std::string data = iota_bytes(32);
  for (const DumpCase &c : kDumps)
    EXPECT_EQ(to_stream(data, c.len, 16), c.dump) << c.len;
  struct Case {
    int len;
    int per_line;
    std::string dump;
  };
  // The width is split into halves: 8 gives 4 and 4, and 2 gives 1 and 1 with a gap between them.
  // Widths 1 and 0 produce no output at all.
  const Case cases[] = {
      {10, 8, "[000] 41 42 43 44  45 46 47 48  ABCD EFGH\n[008] 49 4A                     IJ \n"},
      {3, 2, "[000] 41  42  A B\n[002] 43      C \n"},
      // An odd width shows every byte of the line as text, the longer half second.
      {6, 5, "[000] 41 42  43 44 45  AB CDE\n[005] 46               F \n"},
      {5, 1, ""},
      {5, 0, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(to_stream(data, c.len, c.per_line), c.dump) << c.len << " by " << c.per_line;
}

// ---------------------------------------------------------------------------------------------
// transfer_file

class TransferFile : public ::testing::Test {
 protected:
  // The pattern 'a' + i * 7 % 26 repeats every 26 bytes with no letter repeated within a period,
  // so a chunk copied to the wrong place would differ.
  void SetUp() override {
    for (int i = 0; i < 10000; i++)
      data_ += static_cast<char>('a' + i * 7 % 26);
    zelko_test::write_file(dir_.file("in"), data_);
  }
  int open_in() { return open(dir_.file("in").c_str(), O_RDONLY); }
  // The output file is truncated on each open, so every case starts from an empty file.
  int open_out() { return open(dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }
  std::string out() { return zelko_test::read_file(dir_.file("out")); }

  TempDir dir_;
  std::string data_;
};

TEST_F(TransferFile, CopiesTheHeaderThenTheData) {
  const std::string short_header = "HEAD";
  const std::string long_header(3000, 'H');
  struct Case {
    const char *what;
    int read_size;
    off_t n;
    const std::string *header;
    int align;
    off_t total;
  };
  // Each total is the header size plus the bytes copied: 3000 + 5000 = 8000. When the input is
  // shorter than asked, 4 + 10000 = 10004 is expected.
  const Case cases[] = {
      {"no header, many chunks", 1024, 5000, nullptr, 0, 5000},
      {"one chunk", 16384, 5000, nullptr, 3, 5000},
      {"a short header goes in front of the data", 1024, 5000, &short_header, 5, 5004},
      {"a long header goes on its own", 2048, 5000, &long_header, 0, 8000},
      {"the input ends early", 4096, 20000, &short_header, 0, 10004},
      {"a negative alignment", 1024, 100, nullptr, -1, 100},
      {"nothing asked", 1024, 0, nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    // Protocol state and read_size are set before every case. The expected output is the same for
    // any read_size, alignment or number of chunks.
    zelko::protocol::reset();
    zelko::parameters::Globals.read_size = c.read_size;
    const int in = open_in();
    const int out = open_out();
    // With no header, a null pointer and length zero are passed, and the expected output is then
    // the data alone.
    const std::string header = c.header != nullptr ? *c.header : "";
    EXPECT_EQ(transfer_file(in, out, c.n, c.header != nullptr ? header.data() : nullptr,
                            static_cast<int>(header.size()), c.align),
              c.total)
        << c.what;
    close(in);
    close(out);
    // substr stops at the end of the 10000-byte input, so the case that asks for 20000 expects the
    // whole file behind the header.
    EXPECT_EQ(this->out(), header + data_.substr(0, static_cast<size_t>(c.n))) << c.what;
  }
}

TEST_F(TransferFile, ReadsOnWhenTheOutputFails) {
  struct Case {
    const char *what;
    bool failing_output;  // else no output at all (-1)
    off_t total;
  };
  const Case cases[] = {
      {"no output counts as written", false, 5000},
      // A descriptor open for reading only: the first write fails.
      {"a failed write drops the rest", true, 0},
  };
  for (const Case &c : cases) {
    zelko::parameters::Globals.read_size = 1024;
    const int in = open_in();
    // The failing output is a read-only descriptor on the input file, so writes to it are refused.
    const int out = c.failing_output ? open_in() : -1;
    EXPECT_EQ(transfer_file(in, out, 5000, nullptr, 0, 0), c.total) << c.what;
    // The input offset is 5000 in both cases, showing the call keeps reading after the output is
    // gone or has failed.
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), 5000) << c.what;  // all the input asked for was read
    close(in);
    if (out >= 0) close(out);
  }
}

TEST_F(TransferFile, EndsTheProcessWithoutABuffer) {
  SKIP_WITHOUT_FAILING_MALLOC();
  LogCapture log(0);
  DEBUG(0, ("start\n"));  // opens the log before the heap runs out
  // The exit happens inside a forked child, so the test process survives and can check the exit
  // status and the log.
  const int status = zelko_test::run_in_child([&] {
    // With no allocation allowed, the buffer allocation fails, and the call must end the child
    // with status 1 after logging the message.
    failing_malloc::fail_after(0);
    transfer_file(0, -1, 10, nullptr, 0, 0);
    return 0;
  });
  EXPECT_EQ(zelko_test::exit_code(status), 1);
  EXPECT_NE(log.bodies().find("Can't allocate transfer buffer!\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Small helpers

TEST(Align, StepsToTheNextBoundaryFromTheBase) {
  char buf[16];
  struct Case {
    int offset;
    int align2, align4;
  };
  // The boundary is counted from buf: offset 5 becomes 6 for two-byte alignment and 8 for
  // four-byte alignment, and offset 0 stays 0.
  const Case cases[] = {{0, 0, 0}, {1, 2, 4}, {4, 4, 4}, {5, 6, 8}, {6, 6, 8}, {7, 8, 8}};
  for (const Case &c : cases) {
    EXPECT_EQ(align2(buf + c.offset, buf), buf + c.align2) << c.offset;
    EXPECT_EQ(align4(buf + c.offset, buf), buf + c.align4) << c.offset;
  }
  // The base, not the address, decides.
  EXPECT_EQ(align4(buf + 6, buf + 1), buf + 9);
}

TEST(TabDepth, FourSpacesALevelWithinItsBuffer) {
  struct Case {
    int depth;
    size_t spaces;
  };
  // Each level adds four spaces. 255 levels fill 1020 spaces, 256 levels stay at 1020, and a
  // negative depth gives nothing.
  const Case cases[] = {{0, 0}, {1, 4}, {3, 12}, {255, 1020}, {256, 1020}, {-1, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(std::string(tab_depth(c.depth)), std::string(c.spaces, ' ')) << c.depth;
}

TEST(StrChecksum, CombinesShiftedSignedCharacters) {
  struct Case {
    std::string text;
    int sum;
  };
  // "abc" traces as 97 ^ (98 << 1) ^ (99 << 2) = 97 ^ 196 ^ 396 = 297, since the right shifts give
  // zero for bytes this small.
  const Case cases[] = {
      {"", 0},
      {"abc", 297},
      {"a", 97},
      // A byte above 0x7F counts as -1: (-1 << 1) ^ (-1 >> 14) = -2 ^ -1 = 1.
      {"a\xFF", 97 ^ 1},
      // The shift starts again at index 15: 0x7FFF from the first fifteen, then 1 again.
      {std::string(16, '\x01'), 0x7FFE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(str_checksum(c.text.c_str()), c.sum) << c.text;
}

TEST(AttribString, LettersInOrder) {
  struct Case {
    int mode;
    const char *letters;
  };
  // Letters come out in the order V, D, A, H, S, R whatever bits are set. 0x21 gives "AR", and
  // 0x40 adds no letter.
  const Case cases[] = {
      {0, ""},          {0x21, "AR"}, {aVOLID, "V"},  {aDIR | aHIDDEN, "DH"},
      {0x3F, "VDAHSR"}, {0x40, ""},   {aSYSTEM, "S"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(attrib_string(c.mode), c.letters) << c.mode;
}

TEST(MakeDirStruct, FillsTheCoreSearchEntry) {
  // Character tables are set up first, because the name field below is upper-cased unless the
  // case_sensitive global is set.
  charset_initialise();
  struct Case {
    const char *mask;
    const char *name;
    off_t size;
    int mode;
    bool case_sensitive;
    std::string mask_field;
    std::string name_field;  // 13 bytes
    std::string size_field;  // low then high 16 bits
  };
  // The mask field is the base padded to 8 and the extension to 3 with spaces. A long base keeps 8
  // characters, and a mask with no dot keeps its first 11. A directory gets size 0, and 0x12345 is
  // stored as 45 23 01 00.
  const Case cases[] = {
      {"README.TXT", "readme.txt", 0x12345, aARCH, false, "README  TXT",
       std::string("README.TXT\0\0\0", 13), std::string("\x45\x23\x01\x00", 4)},
      {"????????.???", "a", 7, 0, false, "???????????",
       std::string("A\0\0\0\0\0\0\0\0\0\0\0\0", 13), std::string("\x07\x00\x00\x00", 4)},
      {"readme.txt", "MixedCase.c", 7, 0, true, "readme  txt", std::string("MixedCase.c\0\0", 13),
       std::string("\x07\x00\x00\x00", 4)},
      {"longbasename.extension", "verylongname.text", 1, 0, false, "longbaseext",
       std::string("VERYLONGNAME\0", 13), std::string("\x01\x00\x00\x00", 4)},
      {"NODOTATALLHERE", "x", 1, 0, false, "NODOTATALLH",
       std::string("X\0\0\0\0\0\0\0\0\0\0\0\0", 13), std::string("\x01\x00\x00\x00", 4)},
      {"SUBDIR", "subdir", 4096, aDIR, false, "SUBDIR     ",
       std::string("SUBDIR\0\0\0\0\0\0\0", 13), std::string("\0\0\0\0", 4)},
  };
  const time_t when = 1000000000;
  char date[4];
  // The expected date bytes come from put_dos_date with the same time, so the entry must hold
  // exactly that encoding.
  put_dos_date(date, 0, when);
  for (const Case &c : cases) {
    case_sensitive = c.case_sensitive ? 1 : 0;
    std::vector<char> entry(DIR_STRUCT_SIZE, '#');
    make_dir_struct(entry.data(), c.mask, c.name, c.size, c.mode, when);
    // Byte 0 and bytes 12 to 20 are not written by make_dir_struct.
    EXPECT_EQ(entry[0], '#') << c.mask;
    EXPECT_EQ(bytes_of(&entry[1], 11), c.mask_field) << c.mask;
    EXPECT_EQ(bytes_of(&entry[12], 9), std::string(9, '#')) << c.mask;
    EXPECT_EQ(entry[21], static_cast<char>(c.mode)) << c.mask;
    EXPECT_EQ(bytes_of(&entry[22], 4), bytes_of(date, 4)) << c.mask;
    EXPECT_EQ(bytes_of(&entry[26], 4), c.size_field) << c.mask;
    EXPECT_EQ(bytes_of(&entry[30], 13), c.name_field) << c.mask;
  }
}

TEST(RegSplitKey, RecognisesTwoHives) {
  struct Case {
    const char *key;
    int result;
    uint32_t hive;
    const char *name;
  };
  // Hive names match in either case and in short or long form, and the key name ends at the
  // carriage return. An unknown hive returns 0 with the hive set to 0 and the name left alone. An
  // empty or all-backslash key touches neither.
  const Case cases[] = {
      {"HKLM\\Software\\X", 1, HKEY_LOCAL_MACHINE, "Software\\X"},
      {"hkey_local_machine\\System", 1, HKEY_LOCAL_MACHINE, "System"},
      {"HKU\\.DEFAULT\r\nmore", 1, HKEY_USERS, ".DEFAULT"},
      {"HKEY_USERS", 1, HKEY_USERS, ""},
      {"HKCR\\X", 0, 0, "untouched"},
      {"", 0, 0xAAAA, "untouched"},
      {"\\\\\\", 0, 0xAAAA, "untouched"},
  };
  for (const Case &c : cases) {
    uint32_t hive = 0xAAAA;
    fstring name = "untouched";
    EXPECT_EQ(reg_split_key(c.key, &hive, name), c.result) << c.key;
    EXPECT_EQ(hive, c.hive) << c.key;
    EXPECT_STREQ(name, c.name) << c.key;
  }
  // The key name is an fstring: 127 characters at most.
  const std::string long_key = "HKLM\\" + std::string(300, 'k');
  uint32_t hive = 0;
  fstring name;
  EXPECT_EQ(reg_split_key(long_key.c_str(), &hive, name), 1);
  EXPECT_EQ(std::string(name), std::string(127, 'k'));
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(Atoic, ReadsANumberUpToASeparator) {
  struct Case {
    const char *text;
    const char *separators;
    int codepage;
    ptrdiff_t position;  // -1: null
    int number;
  };
  // The return value points at the separator that ended the digits. A ';' is not in the set, so
  // "12;5" returns null yet still stores 12. An overlong number is clamped to 2147483647.
  const Case cases[] = {
      {"12,5", ":,", 850, 2, 12},
      {"7:", ":,", 850, 1, 7},
      {"x1", ":,", 850, -1, -1},
      {"", ":,", 850, -1, -1},
      {"12;5", ":,", 850, -1, 12},
      // The end of the text is a separator with a single-byte code page only.
      {"42", ":,", 850, 2, 42},
      {"42", ":,", 932, -1, 42},
      {"99999999999999,", ",", 850, 14, 2147483647},
  };
  for (const Case &c : cases) {
    // The code page is set per case because whether the end of the text counts as a separator
    // depends on it.
    initialize_multibyte_vectors(c.codepage);
    std::string text(c.text);
    int n = -1;
    char *p = Atoic(text.data(), &n, c.separators);
    EXPECT_EQ(p == nullptr ? -1 : p - text.data(), c.position) << c.text;
    EXPECT_EQ(n, c.number) << c.text;
  }
}

TEST(GetNumlist, ReadsNumbersUpToTheColon) {
  struct Case {
    const char *text;
    ptrdiff_t position;  // -1: null
    std::vector<uint32_t> list;
  };
  const Case cases[] = {
      {"1,2,3:rest", 5, {1, 2, 3}},
      {"5:", 1, {5}},
      {"10,20:", 5, {10, 20}},
      // A list that runs to the end of the text is unended: null, the numbers before it kept.
      {"1,2,3", -1, {1, 2}},
      {"7", -1, {}},
      {"1,2,", -1, {1, 2}},
      {"1,x:", -1, {1}},
      {":", -1, {}},
      {"", -1, {}},
  };
  // Every list is read under both a single-byte and a multibyte code page with the same expected
  // results.
  for (int codepage : {850, 932}) {
    initialize_multibyte_vectors(codepage);
    for (const Case &c : cases) {
      std::string text(c.text);
      // list starts as a non-null marker and count as -1. The vector and the free below only work
      // if get_numlist sets both on every path, including those returning null.
      uint32_t *list = reinterpret_cast<uint32_t *>(1);
      int count = -1;
      char *p = get_numlist(text.data(), &list, &count);
      EXPECT_EQ(p == nullptr ? -1 : p - text.data(), c.position) << c.text << " " << codepage;
      EXPECT_EQ(std::vector<uint32_t>(list, list + count), c.list) << c.text << " " << codepage;
      std::free(list);
    }
  }
  int count = 0;
  uint32_t *list = nullptr;
  char text[] = "1:";
  // A null list or count pointer gives null.
  EXPECT_EQ(get_numlist(text, nullptr, &count), nullptr);
  EXPECT_EQ(get_numlist(text, &list, nullptr), nullptr);
}

TEST(GetNumlist, KeepsTheNumbersReadWhenMemoryRunsOut) {
  SKIP_WITHOUT_FAILING_MALLOC();
  LogCapture log(0);
  DEBUG(0, ("start\n"));  // opens the log before the heap runs out
  char text[] = "1,2,3,4:";
  uint32_t *list = nullptr;
  int count = 0;
  // Allocations fail after the first two, so growth stops after two numbers. The result is null,
  // but list and count must still hold 1 and 2.
  failing_malloc::fail_after(2);
  EXPECT_EQ(get_numlist(text, &list, &count), nullptr);
  // Allocation is restored before the vector below is built and the list is freed, so the test's
  // own allocations succeed.
  failing_malloc::reset();
  EXPECT_EQ(std::vector<uint32_t>(list, list + count), (std::vector<uint32_t>{1, 2}));
  std::free(list);
}

}  // namespace
