// Speed of unix_mask_match against fnmatch(3) in the C locale on file-name-like patterns, and
// the cost of the worst masks a client can choose. Items processed are matches (name and
// pattern pairs).
//
// The pairs: every pattern against every name of a directory listing, so most pairs fail early
// and a few match, as in a search. The worst cases: many stars before a letter against a name
// made of runs of it ("*a*a...*a*c" against "abab...ab"), which made the old recursive matcher
// try every combination of runs; each must stay within about a millisecond up to the
// 127-character cut (mask_match works on copies of up to 1023 characters: shown for scale).

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <clocale>
#include <string>
#include <vector>

#include "zelko/charset.h"
#include "zelko/util_path.h"

namespace {

const std::vector<std::string> kNames = {
    "README.TXT",
    "setup.exe",
    "Document1.docx",
    "IMG_20230512_143022.jpg",
    "New Text Document (2).txt",
    "Quarterly Report 2023 - Final Version.xlsx",
    "AUTOEXEC.BAT",
    "thumbs.db",
    "Meeting notes 2024-01-15 (draft).md",
    "util_str.cpp",
    "Invoice_00123456_ACME_Corporation_March.pdf",
    "desktop.ini",
    "core",
    "data01.csv",
    "report.txt~",
    "~$Budget.xlsx",
};

const std::vector<std::string> kPatterns = {
    "*.txt", "*.tmp", "IMG_*.jpg", "data??.csv", "*~",
    "~$*",   "core",  "*.d?cx",    "Thumbs.db",  "*report*",
};

void InitC() {
  std::setlocale(LC_ALL, "C");
  charset_initialise();
}

template <typename Match>
void RunPairs(benchmark::State &state, Match match) {
  InitC();
  int matched = 0;
  for (auto _ : state) {
    for (const std::string &pattern : kPatterns) {
      for (const std::string &name : kNames)
        matched += match(name.c_str(), pattern.c_str());
    }
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(kPatterns.size() * kNames.size()));
}

void BM_UnixMaskMatch(benchmark::State &state) {
  const int case_sig = static_cast<int>(state.range(0));
  RunPairs(state,
           [case_sig](const char *n, const char *p) { return unix_mask_match(n, p, case_sig); });
}
BENCHMARK(BM_UnixMaskMatch)->ArgName("case_sig")->Arg(1)->Arg(0);

void BM_Fnmatch(benchmark::State &state) {
  const int flags = state.range(0) != 0 ? 0 : FNM_CASEFOLD;
  RunPairs(state,
           [flags](const char *n, const char *p) { return fnmatch(p, n, flags) == 0 ? 1 : 0; });
}
BENCHMARK(BM_Fnmatch)->ArgName("case_sig")->Arg(1)->Arg(0);

// "ab" repeated to length characters, and "*a" repeated stars times followed by "*c".
std::string RunsOfA(size_t length) {
  std::string s;
  while (s.size() < length)
    s += "ab";
  return s.substr(0, length);
}
std::string StarsBeforeA(size_t stars) {
  std::string p;
  for (size_t k = 0; k < stars; k++)
    p += "*a";
  return p + "*c";
}

// Worst cases within the cut: range(0) stars against a 127-character name.
void BM_UnixMaskMatchWorst(benchmark::State &state) {
  InitC();
  const std::string name = RunsOfA(127);
  const std::string pattern = StarsBeforeA(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(unix_mask_match(name.c_str(), pattern.c_str(), 1));
}
BENCHMARK(BM_UnixMaskMatchWorst)->ArgName("stars")->Arg(4)->Arg(16)->Arg(62);

void BM_MaskMatchWorst(benchmark::State &state) {
  InitC();
  const size_t length = static_cast<size_t>(state.range(0));
  const int trans2 = static_cast<int>(state.range(1));
  const std::string name = RunsOfA(length);
  const std::string pattern = StarsBeforeA((length - 3) / 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mask_match(name.c_str(), pattern.c_str(), 1, trans2));
  }
}
BENCHMARK(BM_MaskMatchWorst)
    ->ArgNames({"length", "trans2"})
    ->Args({127, 0})
    ->Args({127, 1})
    ->Args({1023, 0})
    ->Args({1023, 1});

}  // namespace

BENCHMARK_MAIN();
