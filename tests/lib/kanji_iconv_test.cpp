// The Japanese conversions checked against the platform's own converter, iconv(3): for every
// double-byte Shift-JIS code that iconv converts between SHIFT_JIS, EUC-JP and ISO-2022-JP, and
// for every half-width katakana, the library's EUC, JIS7 and JUNET forms must equal iconv's.
//
// Differences of the library's forms that are by design, and are allowed for below:
// - JIS output ends Kanji with ESC ( jis_ksi (JUNET: ESC ( J, the JIS-Roman set) where iconv
//   returns to ASCII with ESC ( B; with the name "j7bb" the JIS7 writer ends with ESC ( B too.
// - ISO-2022-JP has no half-width katakana; the JUNET form writes them as ESC ( I and the
//   seven-bit byte, which is what iconv's ISO-2022-JP-2 writes. The JIS7 form's SO/SI katakana
//   have no iconv counterpart and are covered by the unit tests.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "zelko/charset.h"
#include "zelko/kanji.h"

namespace {

// One iconv(3) conversion direction, opened once.
class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (valid()) iconv_close(cd_);
  }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The converted text; nothing when iconv refuses any of it.
  std::optional<std::string> operator()(const std::string &text) {
    if (!valid()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // the initial shift state
    std::string in = text;
    std::string out(text.size() * 8 + 16, '\0');
    char *in_ptr = in.data();
    size_t in_left = in.size();
    char *out_ptr = out.data();
    size_t out_left = out.size();
    bool ok = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1) &&
              in_left == 0;
    // Close the shift state (ISO-2022-JP returns to ASCII here).
    ok = ok && iconv(cd_, nullptr, nullptr, &out_ptr, &out_left) != static_cast<size_t>(-1);
    if (!ok) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  iconv_t cd_;
};

std::string convert(char *(*conversion)(char *, int), const std::string &text) {
  std::string copy = text;
  return conversion(copy.data(), 0);
}

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

class KanjiIconvTest : public ::testing::Test {
 protected:
  Iconv sjis_to_euc{"EUC-JP", "SHIFT_JIS"};
  Iconv euc_to_sjis{"SHIFT_JIS", "EUC-JP"};
  Iconv sjis_to_jis{"ISO-2022-JP", "SHIFT_JIS"};
  Iconv jis_to_sjis{"SHIFT_JIS", "ISO-2022-JP"};
  Iconv sjis_to_jis2{"ISO-2022-JP-2", "SHIFT_JIS"};

  void SetUp() override {
    charset_initialise();
    for (const Iconv *cd :
         {&sjis_to_euc, &euc_to_sjis, &sjis_to_jis, &jis_to_sjis, &sjis_to_jis2}) {
      ASSERT_TRUE(cd->valid()) << "the platform's iconv lacks the Japanese converters";
    }
  }
};

TEST_F(KanjiIconvTest, DoubleByteCodesMatchIconv) {
  const std::string kAsciiIn = "\x1b(B";
  const std::string kRomanIn = "\x1b(J";
  int compared = 0;
  int refused = 0;
  for (int lead = 0x81; lead <= 0xEF; lead++) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; trail++) {
      if (trail == 0x7F) continue;
      const std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
      const auto euc = sjis_to_euc(sjis);
      const auto jis = sjis_to_jis(sjis);
      // Only codes that iconv converts both ways between all three count.
      if (!euc || !jis || euc_to_sjis(*euc) != sjis || jis_to_sjis(*jis) != sjis) {
        refused++;
        continue;
      }
      compared++;
      ASSERT_EQ(convert(sj_to_euc, sjis), *euc) << hex(sjis);
      ASSERT_EQ(convert(euc_to_sj, *euc), sjis) << hex(sjis);

      // iconv's ISO-2022-JP: ESC $ B, the two bytes, ESC ( B.
      ASSERT_EQ(jis->size(), 8u) << hex(sjis) << "-> " << hex(*jis);
      interpret_coding_system("j7bb");
      ASSERT_EQ(convert(_dos_to_unix, sjis), *jis) << hex(sjis);
      ASSERT_EQ(convert(_unix_to_dos, *jis), sjis) << hex(sjis);
      interpret_coding_system("jis8");
      ASSERT_EQ(convert(_dos_to_unix, sjis), jis->substr(0, 5) + kRomanIn) << hex(sjis);
      ASSERT_EQ(convert(_unix_to_dos, *jis), sjis) << hex(sjis);
      ASSERT_EQ(convert(sj_to_junet, sjis), jis->substr(0, 5) + kRomanIn) << hex(sjis);
      ASSERT_EQ(convert(junet_to_sj, *jis), sjis) << hex(sjis);
      ASSERT_EQ(jis->substr(5), kAsciiIn);
    }
  }
  // The 94 x 94 rows of JIS X 0208 hold 6879 characters; the rest of the double-byte range is
  // unassigned or outside the standard and left to the arithmetic alone.
  EXPECT_EQ(compared, 6879);
  EXPECT_EQ(compared + refused, 47 * 188);  // 47 lead bytes, 188 trail bytes each
}

TEST_F(KanjiIconvTest, HalfWidthKatakanaMatchIconv) {
  int compared = 0;
  for (int kana = 0xA1; kana <= 0xDF; kana++) {
    const std::string sjis(1, static_cast<char>(kana));
    const auto euc = sjis_to_euc(sjis);
    const auto jis = sjis_to_jis2(sjis);
    ASSERT_TRUE(euc && jis) << hex(sjis);
    compared++;
    EXPECT_EQ(convert(sj_to_euc, sjis), *euc) << hex(sjis);
    EXPECT_EQ(convert(euc_to_sj, *euc), sjis) << hex(sjis);
    // ESC ( I, the seven-bit byte, and back to ASCII (iconv) or JIS-Roman (JUNET).
    EXPECT_EQ(convert(sj_to_junet, sjis), jis->substr(0, 4) + "\x1b(J") << hex(sjis);
    EXPECT_EQ(convert(junet_to_sj, *jis), sjis) << hex(sjis);
  }
  EXPECT_EQ(compared, 63);
  // 0xA0 lies in the katakana range of the byte classes but is no character for iconv.
  EXPECT_FALSE(sjis_to_euc("\xa0").has_value());
}

// Whole names: a mix of ASCII, kanji and katakana converts as iconv converts it.
TEST_F(KanjiIconvTest, MixedNamesMatchIconv) {
  const std::vector<std::string> names = {
      "\x93\xfa\x96\x7b\x8c\xea.txt",         // three kanji and an extension
      "report_\x82\x60\x82\x81\xb1\xb2.doc",  // full-width letters and katakana
      "\x83\x5c\x83\x74\x83\x67\\dir",        // katakana with trail byte 0x5C
  };
  for (const std::string &name : names) {
    const auto euc = sjis_to_euc(name);
    ASSERT_TRUE(euc.has_value());
    EXPECT_EQ(convert(sj_to_euc, name), *euc) << name;
    EXPECT_EQ(convert(euc_to_sj, *euc), name) << name;
  }
}

}  // namespace
