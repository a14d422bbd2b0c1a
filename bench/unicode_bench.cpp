// Conversion speed of the Unicode maps: dos_to_unicode and unicode_to_dos with the shipped maps
// of code pages 850 and 932, side by side with glibc's iconv(3) (CP850 and CP932 to UCS-2LE
// and back) and, when it is installed, ICU's ucnv_toUChars / ucnv_fromUChars, all on the same
// 64 MiB of text in one run.
//
// The text is generated (a fixed seed): Western European prose for 850 (accented letters in
// French, German, Spanish, Portuguese and Nordic words among plain ASCII) and Japanese prose
// for 932 (kanji, hiragana, katakana, half-width katakana, full-width letters and digits,
// with some ASCII). Two shapes: the whole text as one string, and the text as lines of about
// 40-120 bytes converted one call each (as file names and protocol strings are).
// Throughput is counted in bytes of code page text for both directions.
//
//   build-release/unicode_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/paths.h"
#include "zelko/util_unistr.h"

#ifdef ZELKO_HAVE_ICU
#include <unicode/ucnv.h>
#endif

namespace {

// Builds one generated text per code page and times the library's dos_to_unicode and
// unicode_to_dos on it, next to iconv and, when built with ICU, ICU converters. make_corpus
// produces the code page bytes, a NUL-separated copy and two UCS-2 forms, with line offsets that
// the line-shaped benchmarks walk. corpus keeps both corpora in function-local statics.
// select_codepage must run before the library's converters, since it sets the multibyte rules and
// loads the map they use. main calls verify for both code pages before any timing, so the corpora
// are built and the converters compared first.
constexpr size_t kTextBytes = 64u << 20;  // 64 MiB of code page text

// make_corpus converts each UTF-8 word to CP850 once through iconv_convert, so a word with a
// character the code page lacks ends the process with status 2.
const char *const kWesternWords[] = {
    "the",      "file",      "server",     "report",   "année",  "élève",   "café",    "déjà",
    "français", "garçon",    "naïve",      "Noël",     "hôtel",  "fenêtre", "über",    "Größe",
    "Straße",   "Mädchen",   "schön",      "Müller",   "Bücher", "Köln",    "mañana",  "niño",
    "España",   "acción",    "está",       "corazón",  "São",    "coração", "não",     "informação",
    "Ærø",      "København", "smørrebrød", "Åland",    "øl",     "and",     "for",     "with",
    "data",     "2024",      "budget",     "meeting",  "notes",  "final",   "version", "draft",
    "à",        "la",        "le",         "de",       "et",     "und",     "der",     "die",
    "el",       "que",       "en",         "com",      "para",   "über",    "Fußball", "crème",
    "brûlée",   "île",       "cañón",      "pingüino", "Zürich", "Genève",
};

// Index 28 is the ideographic full stop that make_corpus appends as a sentence end, so reordering
// this list changes that character.
const char *const kJapaneseWords[] = {
    "日本語",     "ファイル", "サーバー", "報告書", "会議", "資料",   "の",       "を",
    "は",         "が",       "に",       "です",   "ます", "データ", "東京",     "大阪",
    "株式会社",   "年度",     "予算",     "最終版", "確認", "ｶﾀｶﾅ",   "ﾃｽﾄ",      "２０２４",
    "ＡＢＣ",     "（案）",   "・",       "、",     "。",   "「",     "」",       "表示",
    "予定",       "ソフト",   "能力",     "新しい", "文書", "写真",   "フォルダ", "共有",
    "設定",       "管理者",   "PDF",      "2024",   "v1.2", "README", "平成",     "令和",
    "〒100-0001", "ひらがな", "カタカナ", "漢字",   "変換", "文字",   "コード",   "ページ",
};

// Deterministic pseudo-random numbers (a linear congruential generator).
struct Random {
  // A fixed seed gives the same corpus, and so the same input to every benchmark, on every run.
  uint64_t state = 0x5DEECE66DULL;
  unsigned next(unsigned bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the high bits of the state, since the low bits of a power-of-two congruential
    // generator cycle quickly; bound must not be zero.
    return static_cast<unsigned>((state >> 33) % bound);
  }
};

std::string iconv_convert(const char *to, const char *from, const std::string &in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open");
    std::exit(2);
  }
  // Allows four output bytes per input byte plus 16. After the call ol holds the unused room, so
  // the resize keeps only the bytes written.
  std::string out(in.size() * 4 + 16, '\0');
  char *ip = const_cast<char *>(in.data());
  size_t il = in.size();
  char *op = out.data();
  size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
    std::perror("iconv");
    std::exit(2);
  }
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// One code page's text in every form the benchmarks need.
struct Corpus {
  int codepage = 0;
  const char *iconv_name = "";
  const char *icu_name = "";
  std::string text;                 // code page bytes, lines end with '\n'
  std::string text_nul;             // the same with '\0' after each line, and a final '\0'
  std::vector<size_t> line_start;   // offsets of the lines in text / text_nul
  std::vector<size_t> line_length;  // bytes of each line, without its end
  std::vector<ucs2_char> ucs2;      // the whole text as UCS-2, zero-terminated
  std::vector<ucs2_char> ucs2_nul;  // the lines as UCS-2, each zero-terminated
  std::vector<size_t> uline_start;  // offsets of the lines in ucs2_nul
  // Counts UCS-2 units, not bytes: for 932 a double-byte character gives one unit, so this is
  // often smaller than line_length for the same line.
  std::vector<size_t> uline_length;
};

Corpus make_corpus(int codepage, const char *iconv_name, const char *icu_name,
                   const char *const *words, size_t word_count) {
  Corpus c;
  c.codepage = codepage;
  c.iconv_name = iconv_name;
  c.icu_name = icu_name;
  // The words in the code page, converted once.
  std::vector<std::string> encoded;
  for (size_t i = 0; i < word_count; i++) {
    encoded.push_back(iconv_convert(iconv_name, "UTF-8", words[i]));
  }
  const bool japanese = codepage == 932;
  Random random;
  std::string line;
  // Targets run from 40 to 119 bytes. A line ends at the first word that brings it to or past its
  // target, so a line can be longer than 119.
  const unsigned target = 40 + random.next(80);
  unsigned line_target = target;
  while (c.text.size() < kTextBytes) {
    // Western words are separated by spaces. Japanese words run together, as in Japanese prose.
    if (!line.empty() && !japanese) line += ' ';
    line += encoded[random.next(static_cast<unsigned>(encoded.size()))];
    // About one word in nine is followed by a sentence end.
    if (random.next(9) == 0) line += japanese ? encoded[28] : std::string(".");
    if (line.size() >= line_target) {
      // Stops rather than add a line that would pass 64 MiB, so text never exceeds kTextBytes and
      // the unfinished line is dropped.
      if (c.text.size() + line.size() + 1 > kTextBytes) break;
      c.line_start.push_back(c.text.size());
      c.line_length.push_back(line.size());
      c.text += line;
      c.text += '\n';
      line.clear();
      line_target = 40 + random.next(80);
    }
  }
  // Turning each line feed into a NUL makes text_nul + line_start[i] a C string of exactly
  // line_length[i] bytes, which the library's line benchmark needs.
  c.text_nul = c.text;
  for (char &ch : c.text_nul) {
    if (ch == '\n') ch = '\0';
  }
  c.text_nul.push_back('\0');

  // Converts the whole text, line feeds included, copies the bytes into ucs2, then appends a zero
  // so the library gets a terminated string.
  const std::string le = iconv_convert("UCS-2LE", iconv_name, c.text);
  c.ucs2.resize(le.size() / 2);
  std::memcpy(c.ucs2.data(), le.data(), le.size());
  c.ucs2.push_back(0);
  for (size_t i = 0; i < c.line_start.size(); i++) {
    // Converts each line without its line feed and stores it with a zero after it, so ucs2_nul +
    // uline_start[i] is a terminated string of uline_length[i] units.
    const std::string line_le =
        iconv_convert("UCS-2LE", iconv_name, c.text.substr(c.line_start[i], c.line_length[i]));
    c.uline_start.push_back(c.ucs2_nul.size());
    c.uline_length.push_back(line_le.size() / 2);
    const size_t at = c.ucs2_nul.size();
    c.ucs2_nul.resize(at + line_le.size() / 2);
    std::memcpy(c.ucs2_nul.data() + at, line_le.data(), line_le.size());
    c.ucs2_nul.push_back(0);
  }
  return c;
}

// Both statics are declared before the return, so the first call builds both corpora. Any code
// page other than 850 yields the 932 corpus.
Corpus &corpus(int codepage) {
  static Corpus c850 = make_corpus(850, "CP850", "IBM850", kWesternWords,
                                   sizeof(kWesternWords) / sizeof(kWesternWords[0]));
  static Corpus c932 = make_corpus(932, "CP932", "windows-31j", kJapaneseWords,
                                   sizeof(kJapaneseWords) / sizeof(kJapaneseWords[0]));
  return codepage == 850 ? c850 : c932;
}

// Selects the code page's multibyte rules and its shipped Unicode map.
void select_codepage(int codepage) {
  // The charset setup and the code page directory are set once per process, and before any map is
  // loaded.
  static bool initialised = false;
  if (!initialised) {
    charset_initialise();
    zelko_set_codepage_dir(ZELKO_BUILD_CODEPAGE_DIR);
    initialised = true;
  }
  initialize_multibyte_vectors(codepage);
  if (!load_dos_unicode_map(codepage)) {
    std::fprintf(stderr, "no shipped unicode_map.%d in %s\n", codepage, ZELKO_BUILD_CODEPAGE_DIR);
    std::exit(2);
  }
}

// range(1) is the shape from shapes: 0 is the whole text, 1 is lines.
bool whole(const benchmark::State &state) {
  return state.range(1) == 0;
}

// Counts code page text bytes in both directions, so To and From results for one corpus cover the
// same amount. For example, 10 iterations over 64 MiB report 640 MiB.
void finish(benchmark::State &state, const Corpus &c) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.text.size()));
  state.SetLabel(std::string(whole(state) ? "whole" : "lines") + " cp" +
                 std::to_string(c.codepage));
}

// ---------------------------------------------------------------------------------------------

void BM_Zelko_ToUcs2(benchmark::State &state) {
  Corpus &c = corpus(static_cast<int>(state.range(0)));
  select_codepage(c.codepage);
  // Gives one unit per text_nul byte plus one, since a code page byte yields at most one UCS-2
  // unit. In lines mode a 50-byte line gets 102 bytes of room (its text and terminator), and dst
  // advances by the same 51 units.
  std::vector<ucs2_char> out(c.text_nul.size() + 1);
  for (auto _ : state) {
    if (whole(state)) {
      // One string: the lines joined by their line feeds.
      dos_to_unicode(out.data(), c.text.c_str(), out.size() * sizeof(ucs2_char));
    } else {
      ucs2_char *dst = out.data();
      for (size_t i = 0; i < c.line_start.size(); i++) {
        dos_to_unicode(dst, c.text_nul.data() + c.line_start[i],
                       (c.line_length[i] + 1) * sizeof(ucs2_char));
        dst += c.line_length[i] + 1;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  finish(state, c);
}

void BM_Zelko_FromUcs2(benchmark::State &state) {
  Corpus &c = corpus(static_cast<int>(state.range(0)));
  select_codepage(c.codepage);
  // Room for the text, one terminator per line, and 16 bytes of slack. Each line gets its original
  // byte count plus one for its terminator.
  std::vector<char> out(c.text.size() + c.line_start.size() + 16);
  for (auto _ : state) {
    if (whole(state)) {
      unicode_to_dos(out.data(), c.ucs2.data(), out.size());
    } else {
      char *dst = out.data();
      for (size_t i = 0; i < c.uline_start.size(); i++) {
        unicode_to_dos(dst, c.ucs2_nul.data() + c.uline_start[i], c.line_length[i] + 1);
        dst += c.line_length[i] + 1;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  finish(state, c);
}

// iconv with one descriptor per direction, reset before each string.
void run_iconv(iconv_t cd, const char *in, size_t in_bytes, char *out, size_t out_bytes) {
  // Calling iconv with null buffers returns the descriptor to its initial state, so each string
  // starts fresh whatever came before.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *ip = const_cast<char *>(in);
  char *op = out;
  // Any failure, including too little output room, aborts the run instead of timing a partial
  // conversion.
  if (iconv(cd, &ip, &in_bytes, &op, &out_bytes) == static_cast<size_t>(-1)) std::abort();
}

void BM_Iconv_ToUcs2(benchmark::State &state) {
  Corpus &c = corpus(static_cast<int>(state.range(0)));
  iconv_t cd = iconv_open("UCS-2LE", c.iconv_name);
  std::vector<char> out(c.text.size() * 2 + 16);
  for (auto _ : state) {
    if (whole(state)) {
      run_iconv(cd, c.text.data(), c.text.size(), out.data(), out.size());
    } else {
      char *dst = out.data();
      for (size_t i = 0; i < c.line_start.size(); i++) {
        // Two bytes of room per code page byte are enough, since each byte yields at most one
        // unit. No terminator is written, so the lines lie back to back.
        run_iconv(cd, c.text.data() + c.line_start[i], c.line_length[i], dst, c.line_length[i] * 2);
        dst += c.line_length[i] * 2;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  finish(state, c);
}

void BM_Iconv_FromUcs2(benchmark::State &state) {
  Corpus &c = corpus(static_cast<int>(state.range(0)));
  iconv_t cd = iconv_open(c.iconv_name, "UCS-2LE");
  std::vector<char> out(c.text.size() + 16);
  for (auto _ : state) {
    if (whole(state)) {
      // Minus one leaves out the zero terminator, which iconv would otherwise convert.
      run_iconv(cd, reinterpret_cast<const char *>(c.ucs2.data()), (c.ucs2.size() - 1) * 2,
                out.data(), out.size());
    } else {
      char *dst = out.data();
      for (size_t i = 0; i < c.uline_start.size(); i++) {
        run_iconv(cd, reinterpret_cast<const char *>(c.ucs2_nul.data() + c.uline_start[i]),
                  c.uline_length[i] * 2, dst, c.line_length[i]);
        dst += c.line_length[i];
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  finish(state, c);
}

#ifdef ZELKO_HAVE_ICU
UConverter *open_icu(const Corpus &c) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *conv = ucnv_open(c.icu_name, &err);
  if (U_FAILURE(err)) {
    std::fprintf(stderr, "ucnv_open %s: %s\n", c.icu_name, u_errorName(err));
    std::exit(2);
  }
  return conv;
}

void BM_Icu_ToUcs2(benchmark::State &state) {
  Corpus &c = corpus(static_cast<int>(state.range(0)));
  UConverter *conv = open_icu(c);
  std::vector<UChar> out(c.text.size() + 16);
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    if (whole(state)) {
      ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), c.text.data(),
                    static_cast<int32_t>(c.text.size()), &err);
    } else {
      UChar *dst = out.data();
      for (size_t i = 0; i < c.line_start.size(); i++) {
        // n is the number of UChars produced. Skipping n + 1 keeps a slot after each line for the
        // terminator ICU writes when there is room.
        const int32_t n = ucnv_toUChars(conv, dst, static_cast<int32_t>(c.line_length[i] + 1),
                                        c.text.data() + c.line_start[i],
                                        static_cast<int32_t>(c.line_length[i]), &err);
        dst += n + 1;
      }
    }
    // err carries across lines, and ICU calls return at once when it already holds an error, so
    // this one check covers every line.
    if (U_FAILURE(err)) std::abort();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ucnv_close(conv);
  finish(state, c);
}

void BM_Icu_FromUcs2(benchmark::State &state) {
  Corpus &c = corpus(static_cast<int>(state.range(0)));
  UConverter *conv = open_icu(c);
  std::vector<char> out(c.text.size() + 16);
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    if (whole(state)) {
      ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                      reinterpret_cast<const UChar *>(c.ucs2.data()),
                      static_cast<int32_t>(c.ucs2.size() - 1), &err);
    } else {
      char *dst = out.data();
      for (size_t i = 0; i < c.uline_start.size(); i++) {
        // The line converts back to its original byte count, so line_length + 1 bytes give room
        // for the terminator too.
        const int32_t n =
            ucnv_fromUChars(conv, dst, static_cast<int32_t>(c.line_length[i] + 1),
                            reinterpret_cast<const UChar *>(c.ucs2_nul.data() + c.uline_start[i]),
                            static_cast<int32_t>(c.uline_length[i]), &err);
        dst += n + 1;
      }
    }
    if (U_FAILURE(err)) std::abort();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ucnv_close(conv);
  finish(state, c);
}
#endif

// Arguments: code page, shape (0 whole text, 1 lines).
void shapes(benchmark::internal::Benchmark *b) {
  // Gives four argument pairs per benchmark: each code page in both shapes. Results are in
  // milliseconds, and each runs for at least one second.
  for (int codepage : {850, 932}) {
    for (int shape : {0, 1})
      b->Args({codepage, shape});
  }
  b->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_Zelko_ToUcs2)->Apply(shapes);
BENCHMARK(BM_Iconv_ToUcs2)->Apply(shapes);
#ifdef ZELKO_HAVE_ICU
BENCHMARK(BM_Icu_ToUcs2)->Apply(shapes);
#endif
BENCHMARK(BM_Zelko_FromUcs2)->Apply(shapes);
BENCHMARK(BM_Iconv_FromUcs2)->Apply(shapes);
#ifdef ZELKO_HAVE_ICU
BENCHMARK(BM_Icu_FromUcs2)->Apply(shapes);
#endif

// Checks once, before timing, that the three converters agree on the text.
void verify(int codepage) {
  Corpus &c = corpus(codepage);
  select_codepage(codepage);
  // ours is sized like c.ucs2, terminator included, so the vector comparison also checks the
  // terminator.
  std::vector<ucs2_char> ours(c.ucs2.size());
  dos_to_unicode(ours.data(), c.text.c_str(), ours.size() * sizeof(ucs2_char));
  std::vector<char> back(c.text.size() + 1);
  unicode_to_dos(back.data(), c.ucs2.data(), back.size());
  bool same = ours == c.ucs2 && std::memcmp(back.data(), c.text.data(), c.text.size()) == 0;
#ifdef ZELKO_HAVE_ICU
  UConverter *conv = open_icu(c);
  UErrorCode err = U_ZERO_ERROR;
  std::vector<UChar> icu(c.ucs2.size());
  ucnv_toUChars(conv, icu.data(), static_cast<int32_t>(icu.size()), c.text.data(),
                static_cast<int32_t>(c.text.size()), &err);
  // icu holds the text's units plus one, so the byte comparison covers ICU's terminator as well.
  same = same && U_SUCCESS(err) && std::memcmp(icu.data(), c.ucs2.data(), icu.size() * 2) == 0;
  ucnv_close(conv);
#endif
  if (!same) {
    std::fprintf(stderr, "code page %d: the converters disagree on the text\n", codepage);
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Runs before Initialize, so both corpora are built and checked before any benchmark is timed. A
  // disagreement exits with status 2.
  verify(850);
  verify(932);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
