// Speed of the hot string paths against the C library: the case-blind comparison against
// strcasecmp(3), the single-byte multibyte_strchr path against strchr(3), and the Shift-JIS
// search on Japanese names. Every benchmark runs over the same set of realistic file names of
// 9 to 64 bytes; items processed are names (comparisons or searches).
//
// The comparisons meet the cases a file server sees all day: the same name in a separate
// block (identical), in the other case (swapped case), in the other case with one byte changed
// somewhere (differing: the name a client asks for against a near miss in the directory), and
// another name altogether (different names: a directory scan).

#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/util_str.h"

namespace {

// File names as a file server sees them: short DOS names, long names, paths.
const std::vector<std::string> kNames = {
    "README.TXT",
    "setup.exe",
    "Document1.docx",
    "IMG_20230512_143022.jpg",
    "New Text Document (2).txt",
    "Quarterly Report 2023 - Final Version.xlsx",
    "photos\\holiday\\beach_sunset_2019.png",
    "My Documents\\Projects\\libzelko\\build.log",
    "AUTOEXEC.BAT",
    "thumbs.db",
    "Meeting notes 2024-01-15 (draft).md",
    "src\\lib\\util_str.cpp",
    "Invoice_00123456_ACME_Corporation_March.pdf",
    "desktop.ini",
    "Backup of Presentation for the Board Meeting Q3 2023.pptx",
    "music\\Artist Name\\Album Title\\01 - Track.mp3",
    "Projects\\2024\\Customer Reports\\Monthly Summary - November.docx",
};

// Shift-JIS names: kanji (some with the trail byte 0x5C), katakana and ASCII.
const std::vector<std::string> kShiftJisNames = {
    "\x93\xfa\x96\x7b\x8c\xea.txt",
    "\x83\x5c\x83\x74\x83\x67\x83\x45\x83\x46\x83\x41\\setup.exe",
    "\x89\xef\x8b\x63\x8e\x91\x97\xbf_2023\x94\x4e\x93\x78.docx",
    "\xb1\xb2\xb3\xb4\xb5_report.xlsx",
    "\x8e\xca\x90\x5e\\\x97\xb7\x8d\x73\\IMG_0001.jpg",
    "\x95\x5c\x8e\xa6\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b.ini",
    "\x90\xbf\x8b\x81\x8f\x91_\x8a\x94\x8e\xae\x89\xef\x8e\xd0"
    "ABC_2024\x94\x4e"
    "3\x8c\x8e.pdf",
    "\x83\x76\x83\x8c\x83\x5b\x83\x93\x83\x65\x81\x5b\x83\x56\x83\x87\x83\x93.pptx",
};

// The other side of each comparison: the same name in another case (the whole name is
// compared), and a different name (a directory scan: most comparisons stop early).
std::vector<std::string> swap_case(const std::vector<std::string> &names) {
  std::vector<std::string> out;
  for (std::string name : names) {
    for (char &c : name) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    out.push_back(name);
  }
  return out;
}

// The same names in separate blocks, as a request and a directory entry are.
std::vector<std::string> copy(const std::vector<std::string> &names) {
  std::vector<std::string> out;
  for (const std::string &name : names)
    out.emplace_back(name.c_str());
  return out;
}

// The names in the other case, each with one byte changed at a position that varies from name
// to name (a letter becomes the next one, anything else an 'x').
std::vector<std::string> differ_by_one(const std::vector<std::string> &names) {
  std::vector<std::string> out = swap_case(names);
  for (size_t i = 0; i < out.size(); i++) {
    std::string &name = out[i];
    char &c = name[(i * 7 + 3) % name.size()];
    c = (c >= 'a' && c < 'z') || (c >= 'A' && c < 'Z') ? static_cast<char>(c + 1) : 'x';
  }
  return out;
}

std::vector<std::string> rotate(const std::vector<std::string> &names) {
  std::vector<std::string> out(names.begin() + 1, names.end());
  out.push_back(names.front());
  return out;
}

void setup_single_byte() {
  charset_initialise();
  initialize_multibyte_vectors(850);
}

template <typename Compare>
void run_compare(benchmark::State &state, const std::vector<std::string> &left,
                 const std::vector<std::string> &right, Compare compare) {
  setup_single_byte();
  for (auto _ : state) {
    for (size_t i = 0; i < left.size(); i++) {
      benchmark::DoNotOptimize(compare(left[i].c_str(), right[i].c_str()));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * left.size()));
}

void BM_StrCaseCmp_SameNameOtherCase(benchmark::State &state) {
  run_compare(state, kNames, swap_case(kNames), StrCaseCmp);
}
void BM_strcasecmp_SameNameOtherCase(benchmark::State &state) {
  run_compare(state, kNames, swap_case(kNames), strcasecmp);
}
void BM_StrCaseCmp_Identical(benchmark::State &state) {
  run_compare(state, kNames, copy(kNames), StrCaseCmp);
}
void BM_strcasecmp_Identical(benchmark::State &state) {
  run_compare(state, kNames, copy(kNames), strcasecmp);
}
void BM_StrCaseCmp_Differing(benchmark::State &state) {
  run_compare(state, kNames, differ_by_one(kNames), StrCaseCmp);
}
void BM_strcasecmp_Differing(benchmark::State &state) {
  run_compare(state, kNames, differ_by_one(kNames), strcasecmp);
}
void BM_StrCaseCmp_DifferentNames(benchmark::State &state) {
  run_compare(state, kNames, rotate(kNames), StrCaseCmp);
}
void BM_strcasecmp_DifferentNames(benchmark::State &state) {
  run_compare(state, kNames, rotate(kNames), strcasecmp);
}

template <typename Search>
void run_search(benchmark::State &state, const std::vector<std::string> &names, int c,
                Search search) {
  for (auto _ : state) {
    for (const std::string &name : names) {
      benchmark::DoNotOptimize(search(name.c_str(), c));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

char *libc_strchr(const char *s, int c) {
  return const_cast<char *>(std::strchr(s, c));
}

// The single-byte path: a search for the extension dot, and for a backslash that most names
// lack (the whole name is scanned).
void BM_multibyte_strchr_Dot(benchmark::State &state) {
  setup_single_byte();
  run_search(state, kNames, '.', [](const char *s, int c) { return multibyte_strchr(s, c); });
}
void BM_strchr_Dot(benchmark::State &state) {
  run_search(state, kNames, '.', libc_strchr);
}
void BM_multibyte_strchr_Backslash(benchmark::State &state) {
  setup_single_byte();
  run_search(state, kNames, '\\', [](const char *s, int c) { return multibyte_strchr(s, c); });
}
void BM_strchr_Backslash(benchmark::State &state) {
  run_search(state, kNames, '\\', libc_strchr);
}

// Shift-JIS names through the code page 932 vector (strchr on the same bytes, for scale only:
// it would split kanji whose trail byte is 0x5C).
void BM_sj_strchr_ShiftJisNames(benchmark::State &state) {
  charset_initialise();
  initialize_multibyte_vectors(932);
  run_search(state, kShiftJisNames, '\\',
             [](const char *s, int c) { return multibyte_strchr(s, c); });
  initialize_multibyte_vectors(850);
}
void BM_strchr_ShiftJisNames(benchmark::State &state) {
  run_search(state, kShiftJisNames, '\\', libc_strchr);
}

}  // namespace

BENCHMARK(BM_StrCaseCmp_SameNameOtherCase);
BENCHMARK(BM_strcasecmp_SameNameOtherCase);
BENCHMARK(BM_StrCaseCmp_Identical);
BENCHMARK(BM_strcasecmp_Identical);
BENCHMARK(BM_StrCaseCmp_Differing);
BENCHMARK(BM_strcasecmp_Differing);
BENCHMARK(BM_StrCaseCmp_DifferentNames);
BENCHMARK(BM_strcasecmp_DifferentNames);
BENCHMARK(BM_multibyte_strchr_Dot);
BENCHMARK(BM_strchr_Dot);
BENCHMARK(BM_multibyte_strchr_Backslash);
BENCHMARK(BM_strchr_Backslash);
BENCHMARK(BM_sj_strchr_ShiftJisNames);
BENCHMARK(BM_strchr_ShiftJisNames);

BENCHMARK_MAIN();
