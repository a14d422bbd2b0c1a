// Paths, masks and file helpers: the small file tests, the cleaning of DOS and Unix names,
// reduce_name, which keeps a client's name inside the directory it is given, the two wildcard
// matchers behind DOS masks and Unix-style patterns, expand_mask, and the slash-separated name
// lists with their wildcard entries.
//
// The wildcard core keeps the old matcher's exact answers, quirks included, but not its cost:
// the old recursion tried every run of the next pattern character again for every earlier
// choice, so a client's mask such as "*a*a*a*a*c" against a name of many runs of "a"
// ("abab...ab") took time exponential in the number of stars. Every step of the matcher depends
// only on its position in the name and in the pattern, and the first success ends the whole match,
// so a position pair seen before can only fail again; remembering those pairs bounds the work by
// the product of the two lengths.

#include "zelko/util_path.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <random>
#include <vector>

#include "doscalls_internal.h"
#include "util_path_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/doscalls.h"
#include "zelko/kanji.h"
#include "zelko/session.h"
#include "zelko/system.h"
#include "zelko/util_str.h"

// ---- Process-wide state named by the API (reset by zelko::paths::reset). ----
int case_sensitive = 0;
// ---- End of process-wide state named by the API. ----

namespace {

// Limits of the bounded copies into a pstring and an fstring.
constexpr size_t kPstringLimit = sizeof(pstring) - 1;
constexpr size_t kFstringLimit = sizeof(fstring) - 1;
static_assert(kPstringLimit == 1023 && kFstringLimit == 127);

// unix_mask_match looks at no more than this many characters of the name and the pattern.
constexpr size_t kWildcardCut = kFstringLimit;

// An 8.3 name has at most this many characters before and after its dot.
constexpr size_t kDosBaseLength = 8;
constexpr size_t kDosExtensionLength = 3;

// How often fsrv_mktemp picks a new name after finding the one it chose taken meanwhile.
constexpr int kMaxCreateAttempts = 100;

// The static result buffers of parent_dirname and readdirname.
struct PathState {
  pstring parent_dirname_buffer = "";
  pstring readdirname_buffer = "";
};
PathState state;

// ---- The file calls of reduce_name. ----
// reduce_name names files in the client's form. These are the only calls it makes on them:
// the file calls under client names, which convert each name to the host's form and keep the
// last directory and the working directories in their caches.

int change_directory(const char *path) {
  return dos_ChDir(path);
}

char *current_directory(char *buffer) {
  return dos_GetWd(buffer);
}

bool is_symbolic_link(const char *name) {
  struct stat st;
  return dos_lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

// The full path name resolves to, with every link followed, into a pstring; false when it
// cannot be resolved or does not fit.
bool resolve_path(const char *name, char *resolved) {
  return zelko::filecalls::resolve_name(name, resolved);
}

// ---- Small text helpers. ----

bool equal_text(const char *a, const char *b) {
  return std::strcmp(a, b) == 0;
}

// True when path is the directory whose full path has the first prefix_len characters of
// directory, or lies below it: the prefix must end at a separator of path.
bool within_directory(const char *path, const char *directory, size_t prefix_len) {
  if (std::strncmp(path, directory, prefix_len) != 0) return false;
  return path[prefix_len] == '/' || path[prefix_len] == '\0';
}

// The length of a directory's full path as the containment checks compare it: without a final
// '/', so that "/" itself compares as the empty prefix.
size_t directory_prefix_length(const char *directory) {
  size_t len = std::strlen(directory);
  if (len > 0 && directory[len - 1] == '/') len--;
  return len;
}

// Removes every '?' or '*' that directly follows a '*', in place: the fixed point of
// replacing "*?" and "**" by "*" over and over. Neither byte is ever part of a multibyte
// character, so the walk may go byte by byte.
void collapse_stars(char *pattern) {
  char *out = pattern;
  for (const char *in = pattern; *in != '\0'; in++) {
    if ((*in == '*' || *in == '?') && out != pattern && out[-1] == '*') continue;
    *out++ = *in;
  }
  *out = '\0';
}

// Removes from s the directory component before pos together with the ".." component at pos
// (pos points at "<sep>..<sep>"): s is cut at its last separator before pos, or emptied when it
// has none, and the text from pos's second separator on is put back after it.
void remove_parent_component(char *s, char *pos, char separator) {
  pstring kept;
  *pos = '\0';
  safe_strcpy(kept, pos + 3, kPstringLimit);
  char *last = multibyte_strrchr(s, separator);
  if (last != nullptr) {
    *last = '\0';
  } else {
    *s = '\0';
  }
  safe_strcat(s, kept, kPstringLimit);
}

// ---- The wildcard core. ----

// One bit per pair of a name position (0..n) and a pattern position (0..m). Small grids, the
// most a cut name and pattern can need, live inside the object; larger ones on the heap.
class PositionSet {
 public:
  void reset(size_t name_positions, size_t pattern_positions) {
    stride_ = name_positions;
    const size_t words = (name_positions * pattern_positions + 63) / 64;
    if (words <= inline_words_.size()) {
      words_ = inline_words_.data();
    } else {
      heap_words_.assign(words, 0);
      words_ = heap_words_.data();
    }
    std::fill(words_, words_ + words, 0);
  }
  // Marks (i, j); returns whether it was marked before.
  bool test_and_set(size_t i, size_t j) {
    const size_t bit = j * stride_ + i;
    const uint64_t mask = uint64_t{1} << (bit % 64);
    const bool seen = (words_[bit / 64] & mask) != 0;
    words_[bit / 64] |= mask;
    return seen;
  }
  bool test(size_t i, size_t j) const {
    const size_t bit = j * stride_ + i;
    return (words_[bit / 64] & (uint64_t{1} << (bit % 64))) != 0;
  }

 private:
  static constexpr size_t kInlineBits = (kWildcardCut + 1) * (kWildcardCut + 1);
  std::array<uint64_t, (kInlineBits + 63) / 64> inline_words_;
  std::vector<uint64_t> heap_words_;
  uint64_t *words_ = nullptr;
  size_t stride_ = 0;
};

// do_match of a name against a pattern. Two characters are equal when they are the same byte
// (kCaseSig) or have the same upper_char_map entry.
//
// The old matcher, whose answers this keeps: a '?' takes one character; a '*' is dropped, and
// with pattern left it looks for the next run of characters equal to the pattern's next one,
// counts the run, lowers the count for every further equal pattern character it steps over
// (the pattern stays advanced for the later tries), needs a count of at least 1, and tries the
// rest from the run's last character; failing, it goes on after the run. At the end of either
// side: both used up, or the pattern used up with "." left of the name, match; unless win9x,
// any name left fails and a rest of only '?' matches; an empty rest of the name matches a
// pattern rest of exactly "*".
template <bool kCaseSig>
class Matcher {
 public:
  // The name ends at its NUL or after name_limit characters, whichever comes first; so does the
  // pattern at pattern_limit characters, except that a pattern reaching its limit with
  // characters left is reported by truncated() (see run).
  Matcher(const char *name, size_t name_limit, const char *pattern, size_t pattern_limit,
          bool win9x)
      : name_(name),
        name_limit_(name_limit),
        pattern_(pattern),
        pattern_limit_(pattern_limit),
        win9x_(win9x),
        upper_(upper_char_map) {}
  Matcher(const Matcher &) = delete;
  Matcher &operator=(const Matcher &) = delete;

  // The answer for the pattern as if "*?" and "**" had been replaced by "*" until none is left
  // (a star swallows every '?' and '*' right after it). When truncated() is true afterwards,
  // the pattern went on beyond its limit and the answer is to be thrown away: a pattern cut
  // after that replacement may hold more of the text than one cut before it.
  bool run() {
    const bool matched = match_from(0, 0);
    if (memory_ != nullptr) memory_->~Memory();
    return matched;
  }
  bool truncated() const { return truncated_; }

 private:
  // The pairs tried so far: the walks, and the starts of the loop after a star.
  struct Memory {
    PositionSet walked;
    PositionSet star_tried;
  };

  // The form in which two characters compare equal: the byte itself, or its upper case.
  unsigned char folded(char c) const {
    if constexpr (kCaseSig) {
      return static_cast<unsigned char>(c);
    } else {
      return upper_[static_cast<unsigned char>(c)];
    }
  }
  bool equal(char a, char b) const { return a == b || folded(a) == folded(b); }

  // Whether the name has a character at i (i never passes the end).
  bool has(size_t i) const { return i < name_limit_ && name_[i] != '\0'; }

  // Whether the pattern has a character at j (j never passes the end).
  bool pattern_has(size_t j) {
    if (pattern_[j] == '\0') return false;
    if (j < pattern_limit_) return true;
    truncated_ = true;
    return false;
  }

  // Starts remembering pairs: a star loop runs inside another, so pairs may come round again.
  void start_memory() {
    // Built in place, only now: most matches never need it, and its grids are large.
    Memory &memory = *new (memory_storage_) Memory;
    const size_t n = strnlen(name_, name_limit_);
    const size_t m = strnlen(pattern_, pattern_limit_);
    memory.walked.reset(n + 1, m + 1);
    memory.star_tried.reset(n + 1, m + 1);
    memory_ = &memory;
  }

  // do_match of the name from i against the pattern from j.
  bool match_from(size_t i, size_t j) {
    while (has(i) && pattern_has(j)) {
      // A pair walked before led to no match then and leads to none now.
      if (memory_ != nullptr && memory_->walked.test_and_set(i, j)) return false;
      const char p = pattern_[j];
      if (p == '*') {
        j++;
        while (pattern_has(j) && (pattern_[j] == '*' || pattern_[j] == '?'))
          j++;
        if (!pattern_has(j)) return true;
        if (star_depth_ > 0 && memory_ == nullptr) start_memory();
        star_depth_++;
        const bool matched = star_loop(i, j);
        star_depth_--;
        return matched;
      }
      if (p != '?' && !equal(p, name_[i])) return false;
      i++;
      j++;
    }
    return ends_match(i, j);
  }

  // The loop after a '*': the name from i, the pattern from j (a character that is no '*' or
  // '?').
  bool star_loop(size_t i, size_t j) {
    while (has(i)) {
      const unsigned char wanted = folded(pattern_[j]);
      const size_t row = j;
      // Skip to the next character equal to the wanted one. Every start on the way leads to the
      // same run and the same tries, so one that failed before fails again.
      size_t run_start = i;
      if (memory_ == nullptr) {
        if constexpr (kCaseSig) {
          // The C library's search is many bytes a step; a name without the character left has
          // no run, and a count of 0 fails whatever the pattern holds after it.
          const char *found = std::strchr(name_ + i, static_cast<char>(wanted));
          if (found == nullptr) return false;
          run_start = std::min(static_cast<size_t>(found - name_), name_limit_);
        } else {
          while (has(run_start) && folded(name_[run_start]) != wanted)
            run_start++;
        }
      } else {
        while (has(run_start) && folded(name_[run_start]) != wanted) {
          if (memory_->star_tried.test(run_start, row)) return false;
          run_start++;
        }
        if (has(run_start) && memory_->star_tried.test(run_start, row)) return false;
      }
      size_t run_end = run_start;
      while (has(run_end) && folded(name_[run_end]) == wanted)
        run_end++;
      long count = static_cast<long>(run_end - run_start);
      while (pattern_has(j + 1) && equal(pattern_[j + 1], pattern_[j])) {
        j++;
        count--;
      }
      // A start inside the run gives a smaller count and the same tries, so if this start fails
      // every later one up to the run's end fails too.
      if (memory_ != nullptr) {
        for (size_t k = i; k < run_end; k++)
          memory_->star_tried.test_and_set(k, row);
      }
      if (count < 1) return false;
      if (match_from(run_end - 1, j)) return true;
      i = run_end;
    }
    return false;
  }

  // The end rules, once the name (from i) or the pattern (from j) is used up.
  bool ends_match(size_t i, size_t j) {
    const bool name_done = !has(i);
    const bool pattern_done = !pattern_has(j);
    if (name_done && pattern_done) return true;
    if (pattern_done && name_[i] == '.' && !has(i + 1)) return true;
    if (!win9x_) {
      if (!name_done) return false;
      size_t k = j;
      while (pattern_has(k) && pattern_[k] == '?')
        k++;
      if (!pattern_has(k)) return true;  // a rest of only '?'
    }
    if (!name_done || pattern_[j] != '*') return false;
    // A rest that is "*" once the stars have swallowed what follows them.
    size_t k = j + 1;
    while (pattern_has(k) && (pattern_[k] == '*' || pattern_[k] == '?'))
      k++;
    return !pattern_has(k);
  }

  const char *name_;
  size_t name_limit_;
  const char *pattern_;
  size_t pattern_limit_;
  bool win9x_;
  const unsigned char *upper_;
  bool truncated_ = false;
  int star_depth_ = 0;

  alignas(Memory) unsigned char memory_storage_[sizeof(Memory)];
  Memory *memory_ = nullptr;  // null: nothing remembered (yet)
};

// The wildcard core: the name and the pattern end at their NUL or at their limits (see
// Matcher). *truncated, when given, tells whether the pattern went on beyond its limit.
bool match_wildcards(const char *name, size_t name_limit, const char *pattern, size_t pattern_limit,
                     bool case_sig, bool win9x, bool *truncated) {
  bool matched;
  bool cut;
  if (case_sig) {
    Matcher<true> matcher(name, name_limit, pattern, pattern_limit, win9x);
    matched = matcher.run();
    cut = matcher.truncated();
  } else {
    Matcher<false> matcher(name, name_limit, pattern, pattern_limit, win9x);
    matched = matcher.run();
    cut = matcher.truncated();
  }
  if (truncated != nullptr) *truncated = cut;
  return matched;
}

bool do_match(const char *str, const char *pattern, bool case_sig, bool win9x) {
  return match_wildcards(str, SIZE_MAX, pattern, SIZE_MAX, case_sig, win9x, nullptr);
}

bool is_one_of(const char *text, std::initializer_list<const char *> choices) {
  for (const char *choice : choices) {
    if (equal_text(text, choice)) return true;
  }
  return false;
}

// The 8.3 rules of mask_match: name and mask are the working copies.
bool short_name_match(const char *name, const char *mask, bool case_sig) {
  if (equal_text(name, ".")) return is_one_of(mask, {"*.*", "*.", "????????.???", "?.", "?"});
  if (equal_text(name, "..")) {
    return is_one_of(mask, {"*.*", "*.", "?.", "?", "????????.???", "*.?", "?.*"});
  }

  fstring mask_base, mask_ext;
  const char *mask_dot = multibyte_strrchr(mask, '.');
  if (mask_dot != nullptr) {
    StrnCpy(mask_base, mask, std::min<size_t>(mask_dot - mask, kFstringLimit));
    StrnCpy(mask_ext, mask_dot + 1, kFstringLimit);
    if (mask_ext[0] == '\0' && equal_text(mask_base, "*")) return true;
  } else {
    StrnCpy(mask_base, mask, kFstringLimit);
    mask_ext[0] = '\0';
  }

  fstring name_base, name_ext;
  const char *name_dot = multibyte_strrchr(name, '.');
  if (name_dot != nullptr) {
    StrnCpy(name_base, name, std::min<size_t>(name_dot - name, kFstringLimit));
    StrnCpy(name_ext, name_dot + 1, kFstringLimit);
  } else {
    StrnCpy(name_base, name, kFstringLimit);
    name_ext[0] = '\0';
  }

  if (mask_ext[0] != '\0') {
    return do_match(name_base, mask_base, case_sig, false) &&
           do_match(name_ext, mask_ext, case_sig, false);
  }
  if (name_ext[0] != '\0') return do_match(name, mask_base, case_sig, false);
  return do_match(name_base, mask_base, case_sig, false);
}

// Ends the component that starts at s at its next '.', returning the next component: the text
// after the '.', or an empty text (the name) or null (the mask) when there is none.
char *end_component(char *s, char *when_last) {
  char *dot = multibyte_strchr(s, '.');
  if (dot == nullptr) return when_last;
  *dot = '\0';
  return dot + 1;
}

// The long-name rules of mask_match: name and mask are the working copies (changed here).
bool long_name_match(char *name, char *mask, bool case_sig, bool win9x) {
  if (equal_text(mask, ".")) return false;
  if (equal_text(name, "..")) safe_strcpy(name, ".", kPstringLimit);
  while (all_string_sub(mask, "*.*.", "*.", 0)) {
  }
  const long mask_dots = static_cast<long>(count_chars(mask, '.'));
  long name_dots = static_cast<long>(count_chars(name, '.'));
  if (mask_dots == 0) return do_match(name, mask, case_sig, win9x);

  char no_more_name[] = "";
  char *name_part = name;
  char *mask_part = mask;
  bool last_was_star = false;
  while (mask_part != nullptr) {
    char *next_name = end_component(name_part, no_more_name);
    char *next_mask = end_component(mask_part, nullptr);
    const size_t mask_len = std::strlen(mask_part);
    last_was_star = mask_len > 0 && mask_part[mask_len - 1] == '*';
    if (!do_match(name_part, mask_part, case_sig, win9x)) return false;
    if (win9x && name_part[0] == '\0' && str_is_all(mask_part, '?')) return false;
    name_part = next_name;
    mask_part = next_mask;
    if (last_was_star || (mask_part != nullptr && mask_part[0] == '*')) {
      // Let the star take whole name components while there are more of them than mask
      // components, until one matches the rest of the mask.
      long steps = 0;
      while (steps < name_dots - mask_dots) {
        char *after = end_component(name_part, no_more_name);
        steps++;
        const bool matches =
            mask_part != nullptr && do_match(name_part, mask_part, case_sig, win9x);
        name_part = after;
        if (matches) break;
      }
      name_dots -= steps;
    }
  }
  return name_part[0] == '\0' || last_was_star;
}

// ---- expand_mask. ----

// The text after the last backslash of path (all of it when it has none), into a pstring.
void filename_dos(const char *path, char *buf) {
  const char *last = multibyte_strrchr(path, '\\');
  safe_strcpy(buf, last != nullptr ? last + 1 : path, kPstringLimit);
}

// Replaces each '*' of part (a pstring) by enough '?' to make part len characters long, or
// removes it when part is that long already.
void expand_one(char *part, size_t len) {
  char *star;
  while ((star = multibyte_strchr(part, '*')) != nullptr) {
    const size_t others = std::strlen(part) - 1;
    const size_t fill = others < len ? len - others : 0;
    pstring expanded;
    const size_t head = static_cast<size_t>(star - part);
    StrnCpy(expanded, part, head);
    for (size_t k = 0; k < fill && head + k < kPstringLimit; k++)
      expanded[head + k] = '?';
    expanded[std::min(head + fill, kPstringLimit)] = '\0';
    safe_strcat(expanded, star + 1, kPstringLimit);
    safe_strcpy(part, expanded, kPstringLimit);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// File tests.

extern "C" int file_exist(const char *fname, struct stat *sbuf) {
  struct stat st;
  if (sbuf == nullptr) sbuf = &st;
  if (sys_stat(fname, sbuf) != 0) return 0;
  return S_ISREG(sbuf->st_mode) ? 1 : 0;
}

extern "C" time_t file_modtime(const char *fname) {
  struct stat st;
  if (sys_stat(fname, &st) != 0) return 0;
  return st.st_mtime;
}

extern "C" int directory_exist(const char *dname, struct stat *st) {
  struct stat local;
  if (st == nullptr) st = &local;
  if (sys_stat(dname, st) != 0) return 0;
  if (!S_ISDIR(st->st_mode)) {
    errno = ENOTDIR;
    return 0;
  }
  return 1;
}

extern "C" off_t get_file_size(const char *file_name) {
  struct stat st;
  if (sys_stat(file_name, &st) != 0) return -1;
  return st.st_size;
}

extern "C" int set_filelen(int fd, off_t len) {
  // The status comes first: a pipe has no position to remember, and is left alone.
  struct stat st;
  if (sys_fstat(fd, &st) != 0) return -1;
  if (S_ISFIFO(st.st_mode) || st.st_size == len) return 0;
  const off_t position = sys_lseek(fd, 0, SEEK_CUR);
  if (position == -1) return -1;
  if (st.st_size > len) {
    if (sys_ftruncate(fd, len) != 0) return -1;
  } else {
    const char zero = 0;
    if (sys_lseek(fd, len - 1, SEEK_SET) != len - 1) return -1;
    if (::write(fd, &zero, 1) != 1) return -1;
  }
  if (sys_lseek(fd, position, SEEK_SET) != position) return -1;
  return 0;
}

extern "C" int yesno(const char *prompt) {
  pstring answer;
  std::printf("%s", prompt);
  std::fflush(stdout);
  if (std::fgets(answer, sizeof(answer), stdin) == nullptr) return 0;
  return answer[0] == 'y' || answer[0] == 'Y' ? 1 : 0;
}

extern "C" const char *tmpdir(void) {
  const char *dir = std::getenv("TMPDIR");
  return dir != nullptr ? dir : "/tmp";
}

extern "C" char *parent_dirname(const char *path) {
  if (path == nullptr) return nullptr;
  char *buffer = state.parent_dirname_buffer;
  safe_strcpy(buffer, path, kPstringLimit);
  char *last = multibyte_strrchr(buffer, '/');
  if (last == nullptr) {
    safe_strcpy(buffer, ".", kPstringLimit);
  } else if (last == buffer) {
    safe_strcpy(buffer, "/", kPstringLimit);
  } else {
    *last = '\0';
  }
  return buffer;
}

extern "C" char *readdirname(DIR *dirp) {
  if (dirp == nullptr) return nullptr;
  const struct dirent *entry = sys_readdir(dirp);
  if (entry == nullptr) return nullptr;
  safe_strcpy(state.readdirname_buffer, entry->d_name, kPstringLimit);
  return state.readdirname_buffer;
}

namespace {

// Fills the last count characters of name with random letters and digits.
class RandomNameCharacters {
 public:
  RandomNameCharacters() : pick_(std::random_device{}()) {}
  void fill(char *name, size_t count) {
    static constexpr char kChoices[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<size_t> index(0, sizeof(kChoices) - 2);
    const size_t len = std::strlen(name);
    for (size_t k = len - count; k < len; k++)
      name[k] = kChoices[index(pick_)];
  }

 private:
  std::minstd_rand pick_;
};

// Sets each '%' of name in turn to the first letter below 'Z' that names no existing entry. A
// '%' for which 'Z' is reached stays '%', and so does the rest of the name after it.
void choose_letters(char *name) {
  char *mark = name;
  while ((mark = multibyte_strchr(mark, '%')) != nullptr) {
    struct stat st;
    *mark = 'A';
    while (sys_lstat(name, &st) == 0 && *mark < 'Z')
      (*mark)++;
    if (*mark == 'Z') {
      *mark = '%';
      return;
    }
    mark++;
  }
}

char *make_temporary_file(char *template_name) {
  pstring original;
  safe_strcpy(original, template_name, kPstringLimit);
  const size_t len = std::strlen(original);
  size_t xs = 0;
  while (xs < len && original[len - 1 - xs] == 'X')
    xs++;

  RandomNameCharacters random_characters;
  pstring tried = "";
  for (int attempt = 0; attempt < kMaxCreateAttempts; attempt++) {
    safe_strcpy(template_name, original, kPstringLimit);
    random_characters.fill(template_name, xs);
    choose_letters(template_name);
    // A name that is the one tried last is taken for good: nothing is left to vary.
    if (attempt > 0 && equal_text(template_name, tried)) break;
    const int fd = sys_open(template_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd != -1) {
      ::close(fd);
      return template_name;
    }
    if (errno != EEXIST) break;
    safe_strcpy(tried, template_name, kPstringLimit);
  }
  const int saved = errno;
  DEBUG(1, ("fsrv_mktemp: cannot create a file from %s: %s\n", original, std::strerror(saved)));
  errno = saved;
  return nullptr;
}

}  // namespace

extern "C" char *fsrv_mktemp(char *template_name) {
  try {
    return make_temporary_file(template_name);
  } catch (...) {  // no source of random numbers
    errno = EAGAIN;
    return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Names.

extern "C" void dos_clean_name(char *s) {
  DEBUG(3, ("dos_clean_name [%s]\n", s));
  all_string_sub(s, "\\\\", "\\", 0);
  char *p;
  while ((p = multibyte_strstr(s, "\\..\\")) != nullptr)
    remove_parent_component(s, p, '\\');
  trim_string(s, nullptr, "\\..");
  all_string_sub(s, "\\.\\", "\\", 0);
}

extern "C" void unix_clean_name(char *s) {
  DEBUG(3, ("unix_clean_name [%s]\n", s));
  all_string_sub(s, "//", "/", 0);
  if (std::strncmp(s, "./", 2) == 0) {
    trim_string(s, "./", nullptr);
    if (*s == '\0') safe_strcpy(s, "./", kPstringLimit);
  }
  char *p;
  while ((p = multibyte_strstr(s, "/../")) != nullptr)
    remove_parent_component(s, p, '/');
  trim_string(s, nullptr, "/..");
}

namespace {

bool is_parent_reference(const char *s) {
  return s[0] == '.' && s[1] == '.' && (s[2] == '\0' || s[2] == '/');
}

// reduce_name with wide links: a matter of text, links are not looked at.
bool reduce_name_wide(char *s, const char *dir) {
  const bool relative = *s != '/';
  unix_clean_name(s);
  bool allowed = !is_parent_reference(s) && !(relative && *s == '/');
  if (allowed && !relative) {
    // An absolute name must still lie within the directory, as a relative one does.
    pstring full_dir = "";
    if (*dir != '/' && current_directory(full_dir) != nullptr)
      safe_strcat(full_dir, "/", kPstringLimit);
    safe_strcat(full_dir, dir, kPstringLimit);
    unix_clean_name(full_dir);
    allowed =
        full_dir[0] == '/' && within_directory(s, full_dir, directory_prefix_length(full_dir));
  }
  if (!allowed) {
    DEBUG(3, ("Illegal file name? (%s)\n", s));
    return false;
  }
  if (*s == '\0') safe_strcpy(s, "./", kPstringLimit);
  return true;
}

// True when name, relative to dir, is a symbolic link; false when it is anything else, is
// missing or the two do not fit a pstring together (the caller then takes the full route).
bool names_link_in(const char *dir, const char *name) {
  pstring joined;
  if (std::strlen(dir) + 1 + std::strlen(name) > kPstringLimit) return true;
  safe_strcpy(joined, dir, kPstringLimit);
  safe_strcat(joined, "/", kPstringLimit);
  safe_strcat(joined, name, kPstringLimit);
  return is_symbolic_link(joined);
}

}  // namespace

extern "C" int reduce_name(char *s, const char *dir, int widelinks) {
  if (widelinks) return reduce_name_wide(s, dir) ? 1 : 0;

  DEBUG(3, ("reduce_name [%s] [%s]\n", s, dir));
  all_string_sub(s, "//", "/", 0);

  pstring base_name;
  safe_strcpy(base_name, s, kPstringLimit);
  // The final component, when one is split off, is examined in its resolved directory.
  pstring last_component = "";
  bool has_last_component = false;
  if (multibyte_strchr(base_name, '/') == nullptr) {
    if (equal_text(s, "..")) {
      DEBUG(3, ("Illegal file name? (%s)\n", s));
      return 0;
    }
    // A plain name stays as it is, unless it is a link, which must not lead out of dir.
    if (!names_link_in(dir, s)) return 1;
    safe_strcpy(last_component, base_name, kPstringLimit);
    safe_strcpy(base_name, ".", kPstringLimit);
    has_last_component = true;
  }

  pstring wd;
  if (current_directory(wd) == nullptr) {
    DEBUG(0, ("couldn't getwd for %s %s\n", s, dir));
    return 0;
  }
  if (change_directory(dir) != 0) {
    DEBUG(0, ("couldn't chdir to %s\n", dir));
    return 0;
  }
  pstring dir2;
  if (current_directory(dir2) == nullptr) {
    DEBUG(0, ("couldn't getwd for %s\n", dir));
    change_directory(wd);
    return 0;
  }

  char *last_slash = multibyte_strrchr(base_name, '/');
  if (last_slash != nullptr && last_slash != base_name) {
    *last_slash = '\0';
    if (equal_text(last_slash + 1, "..")) {
      *last_slash = '/';  // the whole name is the directory to enter
    } else if (!equal_text(last_slash + 1, ".")) {
      safe_strcpy(last_component, last_slash + 1, kPstringLimit);
      has_last_component = true;
    }
  }

  if (change_directory(base_name) != 0) {
    change_directory(wd);
    DEBUG(3, ("couldn't chdir for %s %s basename=%s\n", s, dir, base_name));
    return 0;
  }
  pstring newname;
  if (current_directory(newname) == nullptr) {
    change_directory(wd);
    DEBUG(2, ("couldn't get wd for %s %s\n", s, dir));
    return 0;
  }

  const size_t l = directory_prefix_length(dir2);
  bool inside = within_directory(newname, dir2, l);
  if (has_last_component) {
    if (newname[std::strlen(newname) - 1] != '/') safe_strcat(newname, "/", kPstringLimit);
    safe_strcat(newname, last_component, kPstringLimit);
  }
  if (inside && has_last_component && last_component[0] != '\0' &&
      is_symbolic_link(last_component)) {
    // A final link counts by its target; one that cannot be resolved (dangling, a loop) could
    // still be created or reached through, so it is refused as well.
    pstring target;
    const bool resolved = resolve_path(last_component, target);
    inside = resolved && within_directory(target, dir2, l);
    if (resolved && !inside) safe_strcpy(newname, target, kPstringLimit);
  }
  if (!inside) {
    change_directory(wd);
    DEBUG(2, ("Bad access attempt? s=%s dir=%s newname=%s l=%d\n", s, dir, newname,
              static_cast<int>(l)));
    return 0;
  }

  if (*s == '/') {
    safe_strcpy(s, newname, kPstringLimit);
  } else {
    const char *rest = newname + l;
    if (*rest == '/') rest++;
    safe_strcpy(s, rest, kPstringLimit);
  }
  change_directory(wd);
  if (*s == '\0') safe_strcpy(s, "./", kPstringLimit);
  DEBUG(3, ("reduced to %s\n", s));
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Wildcards.

extern "C" int mask_match(const char *str, const char *mask, int case_sig, int trans2) {
  const bool win9x = trans2 && get_remote_arch() == ARCH_WIN95;
  if (case_sig ? equal_text(str, mask) : ::strcasecmp(str, mask) == 0) return 1;

  pstring p1, p2;
  safe_strcpy(p1, mask, kPstringLimit);
  safe_strcpy(p2, str, kPstringLimit);
  if (trans2 && equal_text(p1, "????????.???")) safe_strcpy(p1, "*", kPstringLimit);
  collapse_stars(p1);
  if (equal_text(p1, "*")) return 1;

  DEBUG(8, ("mask_match str=<%s> regexp=<%s>, case_sig = %d\n", p2, p1, case_sig));
  const bool matched =
      trans2 ? long_name_match(p2, p1, case_sig, win9x) : short_name_match(p2, p1, case_sig);
  DEBUG(8, ("mask_match returning %d\n", matched ? 1 : 0));
  return matched ? 1 : 0;
}

extern "C" int unix_mask_match(const char *str, const char *pattern, int case_sig) {
  // Unless the messages are wanted, match at once: the matcher lets each star swallow the '?'
  // and '*' after it as it goes, which is the replacement below, and needs no copy for cutting
  // the name. Only a pattern that goes on beyond the cut needs the replacement done first.
  if (DEBUGLEVEL < 8) {
    bool truncated = false;
    const bool matched =
        match_wildcards(str, kWildcardCut, pattern, kWildcardCut, case_sig, false, &truncated);
    if (!truncated) return matched ? 1 : 0;
  }

  pstring p1;
  safe_strcpy(p1, pattern, kPstringLimit);
  collapse_stars(p1);
  if (equal_text(p1, "*")) return 1;
  DEBUG(8, ("unix_mask_match str=<%.1023s> regexp=<%s>, case_sig = %d\n", str, p1, case_sig));
  // Both are cut to kWildcardCut characters; the name needs no copy for that.
  if (std::strlen(p1) > kWildcardCut) p1[kWildcardCut] = '\0';
  const bool matched =
      match_wildcards(str, kWildcardCut, p1, kWildcardCut, case_sig, false, nullptr);
  DEBUG(8, ("unix_mask_match returning %d\n", matched ? 1 : 0));
  return matched ? 1 : 0;
}

extern "C" void expand_mask(char *mask, int doext) {
  pstring dir_part = "";
  pstring file_part;
  pstring base;
  pstring ext = "";
  const bool absolute = mask[0] == '\\';
  if (multibyte_strchr(mask, '\\') != nullptr) {
    split_at_last_component(mask, dir_part, '\\', nullptr);
  }
  filename_dos(mask, file_part);

  safe_strcpy(base, file_part, kPstringLimit);
  char *dot = multibyte_strchr(base, '.');
  const bool has_dot = dot != nullptr;
  if (has_dot) {
    *dot = '\0';
    safe_strcpy(ext, dot + 1, kPstringLimit);
  } else if (std::strlen(base) > kDosBaseLength) {
    safe_strcpy(ext, base + kDosBaseLength, kPstringLimit);
    base[kDosBaseLength] = '\0';
  }

  if (base[0] == '\0') safe_strcpy(base, "????????", kPstringLimit);
  if (ext[0] == '\0' && doext && !has_dot) safe_strcpy(ext, "???", kPstringLimit);
  if (equal_text(base, "*") && ext[0] == '\0') safe_strcpy(ext, "*", kPstringLimit);

  expand_one(base, kDosBaseLength);
  if (ext[0] != '\0') expand_one(ext, kDosExtensionLength);

  safe_strcpy(mask, dir_part, kPstringLimit);
  if (dir_part[0] != '\0' || absolute) safe_strcat(mask, "\\", kPstringLimit);
  safe_strcat(mask, base, kPstringLimit);
  safe_strcat(mask, ".", kPstringLimit);
  safe_strcat(mask, ext, kPstringLimit);
  DEBUG(6, ("Mask expanded to [%s]\n", mask));
}

// ---------------------------------------------------------------------------------------------
// Name lists.

extern "C" int is_in_path(const char *name, name_entry *namelist) {
  DEBUG(8, ("is_in_path: %s\n", name));
  if (namelist == nullptr || namelist[0].name == nullptr) {
    DEBUG(8, ("is_in_path: no name list.\n"));
    return 0;
  }
  pstring last_component;
  const char *slash = multibyte_strrchr(name, '/');
  safe_strcpy(last_component, slash != nullptr ? slash + 1 : name, kPstringLimit);

  for (const name_entry *entry = namelist; entry->name != nullptr; entry++) {
    if (entry->is_wild) {
      if (unix_mask_match(last_component, entry->name, case_sensitive)) {
        DEBUG(8, ("is_in_path: mask match succeeded\n"));
        return 1;
      }
    } else if (case_sensitive ? equal_text(last_component, entry->name)
                              : StrCaseCmp(last_component, entry->name) == 0) {
      DEBUG(8, ("is_in_path: match succeeded\n"));
      return 1;
    }
  }
  DEBUG(8, ("is_in_path: match not found\n"));
  return 0;
}

extern "C" void set_namearray(name_entry **ppname_array, char *text) {
  *ppname_array = nullptr;
  if (text == nullptr || *text == '\0') return;

  // First count the names: each ends at a '/'; empty ones are skipped and a name without a
  // '/' after it is no name.
  size_t count = 0;
  for (const char *p = text; *p != '\0';) {
    if (*p == '/') {
      p++;
      continue;
    }
    const char *end = multibyte_strchr(p, '/');
    if (end == nullptr) break;
    count++;
    p = end + 1;
  }
  if (count == 0) return;

  auto *list = static_cast<name_entry *>(std::malloc((count + 1) * sizeof(name_entry)));
  if (list == nullptr) {
    DEBUG(0, ("set_namearray: malloc fail\n"));
    return;
  }
  size_t filled = 0;
  char *p = text;
  while (filled < count) {
    if (*p == '/') {
      p++;
      continue;
    }
    char *end = multibyte_strchr(p, '/');
    *end = '\0';
    list[filled].is_wild =
        multibyte_strchr(p, '?') != nullptr || multibyte_strchr(p, '*') != nullptr;
    list[filled].name = strdup(p);
    if (list[filled].name == nullptr) {
      DEBUG(0, ("set_namearray: malloc fail (1)\n"));
      break;
    }
    filled++;
    p = end + 1;
  }
  list[filled].name = nullptr;
  list[filled].is_wild = 0;
  *ppname_array = list;
}

extern "C" void free_namearray(name_entry *name_array) {
  if (name_array == nullptr) return;
  for (name_entry *entry = name_array; entry->name != nullptr; entry++)
    std::free(entry->name);
  std::free(name_array);
}

namespace zelko::paths {

void reset() {
  case_sensitive = 0;
  state = PathState{};
}

}  // namespace zelko::paths
