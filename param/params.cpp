// The configuration file reader, pm_process. The file is read whole into memory and scanned
// with the rules of a character stream: blanks are space and tab, a line ends at a line feed,
// and the end of the file or a NUL byte ends the input wherever the rules look for it. Section
// names, parameter names and values are collected in one line buffer that all nested readings
// share (an included file is read from inside a handler of the outer one). The buffer starts
// at 1024 bytes and grows by 1024 bytes whenever a character is about to be handled at an
// index greater than its size less two, which leaves room for the terminating NUL and for the
// value's separator. Positions in it are indexes, so a growth that moves it invalidates none.
// Each reading remembers where the line it is handling begins, so that a configuration checker
// can say which file and line a handler's complaint, or the reader's own, is about.

#include "zelko/params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "../lib/file_io.h"
#include "params_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/util.h"

// ---- State named by the API --------------------------------------------------------------
int in_client = 0;
// ---- End of state named by the API -------------------------------------------------------

namespace {

// The line buffer's first size and its growth step.
constexpr size_t kBufferStep = 1024;
// The character stream's value after the last byte.
constexpr int kEndOfInput = -1;
// Room kept free behind the index of the next stored character: the terminating NUL, and
// the second NUL that separates a parameter's name from its value.
constexpr size_t kBufferReserve = 2;
static_assert(kBufferStep > kBufferReserve);
// First read size for a file whose size is not known in advance (a pipe or device).
constexpr size_t kUnknownSizeRead = 64 * 1024;

// The label that begins each message: the step that writes it.
constexpr const char *kOpenLabel = "params:OpenConfFile() -";
constexpr const char *kProcessLabel = "params:pm_process() -";
constexpr const char *kSectionLabel = "params:Section() -";
constexpr const char *kParameterLabel = "params:Parameter() -";

// The line buffer. It exists while a reading is under way; nested readings use it as they
// find it, and the outermost one creates and releases it.
struct LineBuffer {
  char *data = nullptr;
  size_t size = 0;
};
LineBuffer bufr;

// A reading under way, for current_position: the file name it was given, its text and where
// the line being handled begins. Readings nest through include handlers; the innermost one is
// the newest.
struct Reading {
  const char *file;
  const unsigned char *text;
  const unsigned char *line_start;
  Reading *outer;
};
Reading *innermost = nullptr;

zelko::confreader::ProblemListener problem_listener = nullptr;

void tell_listener(const zelko::confreader::Position &where, const char *problem) {
  if (problem_listener != nullptr) problem_listener(where, problem);
}

// Tells the listener of a problem with the line being handled.
void tell_listener(const char *problem) {
  if (problem_listener != nullptr) problem_listener(zelko::confreader::current_position(), problem);
}

bool is_blank(int ch) {
  return ch == ' ' || ch == '\t';
}

// How many bytes the character starting with c takes in the current code page: the
// multibyte vector's length when it names one, else 1.
size_t char_length(char c) {
  const int length = skip_multibyte_char(c);
  return length > 0 ? static_cast<size_t>(length) : 1;
}

// A file's bytes, owned.
struct FreeDeleter {
  void operator()(unsigned char *p) const { std::free(p); }
};
struct FileText {
  std::unique_ptr<unsigned char, FreeDeleter> bytes;
  size_t size = 0;
};

enum class ReadResult { kRead, kFailed, kOutOfMemory };

// Reads everything the descriptor gives until its end. kFailed with errno set on a read
// error; kOutOfMemory when the file does not fit.
ReadResult read_to_end(int fd, FileText &text) {
  struct stat st;
  size_t capacity = kUnknownSizeRead;
  // One byte more than a regular file's size, so its end shows without a second allocation.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<uintmax_t>(st.st_size) < SIZE_MAX) {
    capacity = static_cast<size_t>(st.st_size) + 1;
  }
  unsigned char *bytes = static_cast<unsigned char *>(std::malloc(capacity));
  if (bytes == nullptr) return ReadResult::kOutOfMemory;
  text.bytes.reset(bytes);
  size_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity > SIZE_MAX / 2) return ReadResult::kOutOfMemory;
      auto *grown = static_cast<unsigned char *>(std::realloc(text.bytes.get(), capacity * 2));
      if (grown == nullptr) return ReadResult::kOutOfMemory;
      text.bytes.release();
      text.bytes.reset(grown);
      capacity *= 2;
    }
    const ssize_t got = ::read(fd, text.bytes.get() + used, capacity - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::kFailed;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  text.size = used;
  return ReadResult::kRead;
}

// OpenConfFile: reads the named file whole. The messages about a file that cannot be had are
// written at level 0, or 1 in a client program. A read error counts as a failure to open:
// the text is read before any handler runs, so a partly read file is never taken for all of
// it.
ReadResult open_conf_file(const char *file_name, FileText &text) {
  const int level = in_client ? 1 : 0;
  if (file_name == nullptr || *file_name == '\0') {
    DEBUG(level, ("%s No configuration filename specified.\n", kOpenLabel));
    tell_listener({file_name, 0}, "no configuration file named");
    return ReadResult::kFailed;
  }
  zelko_detail::FileDescriptor fd(::open(file_name, O_RDONLY | O_CLOEXEC));
  ReadResult result = fd.get() < 0 ? ReadResult::kFailed : read_to_end(fd.get(), text);
  if (result == ReadResult::kFailed) {
    const int error = errno;
    DEBUG(level, ("%s Unable to open configuration file \"%s\":\n\t%s\n", kOpenLabel, file_name,
                  std::strerror(error)));
    const std::string problem = std::string("cannot be read: ") + std::strerror(error);
    tell_listener({file_name, 0}, problem.c_str());
  }
  return result;
}

// The bytes of a file as a character stream: each byte as an unsigned value, then
// kEndOfInput for ever.
class CharStream {
 public:
  explicit CharStream(std::span<const unsigned char> text)
      : at_(text.data()), end_(text.data() + text.size()) {}

  int next() { return at_ < end_ ? *at_++ : kEndOfInput; }

  // Where the character that next() returned last lies.
  const unsigned char *last() const { return at_ - 1; }

  // EatWhitespace: reads while the characters are blank; returns the first other one.
  int skip_blanks() {
    int ch = next();
    while (is_blank(ch))
      ch = next();
    return ch;
  }

  // EatComment: reads up to and including a line feed, a NUL or the end; returns it.
  int skip_line() {
    int ch = next();
    while (ch > 0 && ch != '\n')
      ch = next();
    return ch;
  }

 private:
  const unsigned char *at_;
  const unsigned char *end_;
};

// Continuation: whether the text stored before index next ends with a backslash that
// continues the line (blanks after it allowed). Under a double-byte code page the backslash
// counts only as a character of its own, not as the second byte of one; which bytes start a
// character is decided by walking the characters from the start of the buffer. The walk
// remembers the starts it found, so a line continued many times is walked once in all, not
// once per continuation.
class ContinuationFinder {
 public:
  // A new line is being collected from index 0: nothing known holds any more.
  void restart() { walked_ = 0; }

  // The backslash's index, or -1. After a found backslash at pos, the caller stores nothing
  // below pos - 1 until it asks again or restarts; what the walk knows below that stays true.
  ptrdiff_t find(const char *text, size_t next) {
    if (next == 0) return -1;
    size_t pos = next - 1;
    while (is_blank(text[pos])) {
      if (pos == 0) return -1;
      pos--;
    }
    if (text[pos] != '\\') return -1;
    if (!global_is_multibyte_codepage) return static_cast<ptrdiff_t>(pos);
    const bool own_character = starts_character(text, pos) && skip_multibyte_char(text[pos]) == 0;
    return own_character ? static_cast<ptrdiff_t>(pos) : -1;
  }

 private:
  // Whether a character starts at pos. Afterwards walked_ is the last start below pos, the
  // furthest point that bytes stored at pos - 1 and beyond leave true.
  bool starts_character(const char *text, size_t pos) {
    if (!record_up_to(pos)) return walk_from_start(text, pos);
    if (pos >= walked_) {
      size_t at = walked_;
      while (at < pos) {
        const size_t length = char_length(text[at]);
        starts_[at] = 1;
        for (size_t inside = at + 1; inside < at + length && inside <= pos; inside++)
          starts_[inside] = 0;
        at += length;
      }
      if (at == pos) starts_[pos] = 1;
    }
    const bool starts = starts_[pos] != 0;
    walked_ = pos;
    while (walked_ > 0 && starts_[--walked_] == 0) {
    }
    return starts;
  }

  // Room to record a start for every offset up to pos; false when memory ran out.
  bool record_up_to(size_t pos) {
    if (starts_.size() > pos) return true;
    try {
      starts_.resize(pos + 1);
    } catch (const std::bad_alloc &) {
      walked_ = 0;
      return false;
    }
    return true;
  }

  // The same walk without memory of earlier ones.
  static bool walk_from_start(const char *text, size_t pos) {
    size_t at = 0;
    while (at < pos)
      at += char_length(text[at]);
    return at == pos;
  }

  std::vector<uint8_t> starts_;  // below walked_: 1 where a character starts, else 0
  size_t walked_ = 0;            // a character start, 0 or one the walk found
};

// One reading of one file: the line dispatcher and the section and parameter readers.
class Parser {
 public:
  Parser(const char *file_name, std::span<const unsigned char> text, int (*sfunc)(char *),
         int (*pfunc)(char *, char *))
      : in_(text),
        sfunc_(sfunc),
        pfunc_(pfunc),
        reading_{file_name, text.data(), text.data(), innermost} {
    innermost = &reading_;
  }
  ~Parser() { innermost = reading_.outer; }
  Parser(const Parser &) = delete;
  Parser &operator=(const Parser &) = delete;

  // Parse: reads line after line; false when a line or a handler stopped the reading.
  bool parse() {
    int ch = in_.skip_blanks();
    while (ch > 0) {
      if (ch != '\n') reading_.line_start = in_.last();
      switch (ch) {
        case '\n':  // an empty line
          ch = in_.skip_blanks();
          break;
        case ';':
        case '#':  // a comment line; ch becomes its line feed, NUL or end
          ch = in_.skip_line();
          break;
        case '[':
          if (!section()) return false;
          ch = in_.skip_blanks();
          break;
        case '\\':  // ignored; the line goes on
          ch = in_.skip_blanks();
          break;
        default:
          if (!parameter(ch)) return false;
          ch = in_.skip_blanks();
          break;
      }
    }
    return true;
  }

 private:
  // The growth rule, applied before each character that the section and parameter readers
  // handle: index is where the next character would be stored. False (logged) when memory
  // runs out; the buffer is then unchanged.
  static bool make_room(size_t index, const char *label) {
    while (index > bufr.size - kBufferReserve) {
      void *grown = bufr.size <= SIZE_MAX - kBufferStep
                        ? Realloc(bufr.data, bufr.size + kBufferStep)
                        : nullptr;
      if (grown == nullptr) {
        DEBUG(0, ("%s Memory re-allocation failure.", label));
        return false;
      }
      bufr.data = static_cast<char *>(grown);
      bufr.size += kBufferStep;
    }
    return true;
  }

  // The section and parameter readers collect a name alike. next is where the next character
  // goes, end one past the last non-blank one.

  // Stores ch, a character of the name other than a line feed: a run of blanks becomes one
  // space, which falls away again unless more of the name follows it. Returns the next
  // character.
  int add_to_name(char *buf, int ch, size_t &next, size_t &end) {
    if (is_blank(ch)) {
      buf[end] = ' ';
      next = end + 1;
      return in_.skip_blanks();
    }
    buf[next++] = static_cast<char>(ch);
    end = next;
    return in_.next();
  }

  // At a line feed inside a name: true when a backslash continues the line, which moves next
  // back onto the backslash; a blank that stood before it falls away unless more of the name
  // follows. False when the line is not continued.
  bool continue_name(const char *buf, size_t &next, size_t &end) {
    const ptrdiff_t pos = continuation_.find(buf, next);
    if (pos < 0) return false;
    next = static_cast<size_t>(pos);
    end = next > 0 && buf[next - 1] == ' ' ? next - 1 : next;
    return true;
  }

  // Section: the text after '[' up to ']'. next is where the next character goes, end one
  // past the last non-blank one; runs of blanks become one space and trailing ones fall away.
  bool section() {
    size_t next = 0;
    size_t end = 0;
    continuation_.restart();
    int ch = in_.skip_blanks();
    while (ch > 0) {
      if (!make_room(next, kSectionLabel)) return false;
      char *const buf = bufr.data;
      switch (ch) {
        case ']':
          buf[end] = '\0';
          if (end == 0) {
            DEBUG(0, ("%s Empty section name in configuration file.\n", kSectionLabel));
            tell_listener("empty section name");
            return false;
          }
          if (!sfunc_(buf)) return false;
          in_.skip_line();  // whatever follows the ']' on its line is ignored
          return true;
        case '\n':
          if (!continue_name(buf, next, end)) {
            buf[end] = '\0';
            DEBUG(0, ("%s Badly formed line in configuration file: %s\n", kSectionLabel, buf));
            tell_listener("section name without ']' on its line");
            return false;
          }
          ch = in_.next();
          break;
        default:
          ch = add_to_name(buf, ch, next, end);
          break;
      }
    }
    assert(next < bufr.size);
    bufr.data[next] = '\0';
    DEBUG(0, ("%s Unexpected EOF in the configuration file: %s\n", kSectionLabel, bufr.data));
    tell_listener("section name without ']' at the end of the file");
    return false;
  }

  // Parameter: "name = value", entered with the name's first character in hand. A line
  // without '=' is dropped with a level 1 message and the reading goes on.
  bool parameter(int ch) {
    size_t next = 0;
    size_t end = 0;
    size_t value_start = 0;
    continuation_.restart();
    while (value_start == 0) {
      if (!make_room(next, kParameterLabel)) return false;
      char *const buf = bufr.data;
      switch (ch) {
        case '=':
          if (end == 0) {
            DEBUG(0, ("%s Invalid parameter name in config. file.\n", kParameterLabel));
            tell_listener("no parameter name before '='");
            return false;
          }
          buf[end] = '\0';  // the name ends at its last non-blank character
          next = end = value_start = end + 1;
          buf[value_start] = '\0';
          break;
        case '\n':
          if (!continue_name(buf, next, end)) {
            buf[end] = '\0';
            DEBUG(1, ("%s Ignoring badly formed line in configuration file: %s\n", kParameterLabel,
                      buf));
            tell_listener("line without '=' ignored");
            return true;
          }
          ch = in_.next();
          break;
        case '\0':
        case kEndOfInput:
          buf[next] = '\0';
          DEBUG(1, ("%s Unexpected end-of-file at: %s\n", kParameterLabel, buf));
          tell_listener("last line without '=' ignored");
          return true;
        default:  // a carriage return included
          ch = add_to_name(buf, ch, next, end);
          break;
      }
    }

    ch = in_.skip_blanks();
    while (ch > 0) {
      if (!make_room(next, kParameterLabel)) return false;
      char *const buf = bufr.data;
      switch (ch) {
        case '\r':
          ch = in_.next();
          break;
        case '\n': {
          const ptrdiff_t pos = continuation_.find(buf, next);
          if (pos < 0) {
            ch = 0;  // the value ends here
            break;
          }
          // The backslash is overwritten; blanks stored before it stay in the value.
          next = end = static_cast<size_t>(pos);
          ch = in_.next();
          break;
        }
        default:
          buf[next++] = static_cast<char>(ch);
          if (!is_blank(ch)) end = next;
          ch = in_.next();
          break;
      }
    }
    assert(end < bufr.size);
    bufr.data[end] = '\0';
    return pfunc_(bufr.data, bufr.data + value_start);
  }

  CharStream in_;
  int (*sfunc_)(char *);
  int (*pfunc_)(char *, char *);
  ContinuationFinder continuation_;
  Reading reading_;
};

// Creates the line buffer for an outermost reading and releases it when that reading ends,
// however it ends.
class OwnedLineBuffer {
 public:
  // False when memory ran out; nothing is owned then.
  bool create() {
    assert(bufr.data == nullptr);
    bufr.data = static_cast<char *>(std::malloc(kBufferStep));
    if (bufr.data == nullptr) return false;
    bufr.size = kBufferStep;
    owned_ = true;
    return true;
  }
  ~OwnedLineBuffer() {
    if (!owned_) return;
    std::free(bufr.data);
    bufr = LineBuffer{};
  }

 private:
  bool owned_ = false;
};

enum class ParseResult { kDone, kStopped, kNoBuffer };

// Runs the parser with the line buffer in place: the existing one inside a nested reading,
// else a new one for this reading alone.
ParseResult parse_with_buffer(const char *file_name, const FileText &text, int (*sfunc)(char *),
                              int (*pfunc)(char *, char *)) {
  OwnedLineBuffer owner;
  if (bufr.data == nullptr && !owner.create()) return ParseResult::kNoBuffer;
  Parser parser(file_name, {text.bytes.get(), text.size}, sfunc, pfunc);
  return parser.parse() ? ParseResult::kDone : ParseResult::kStopped;
}

bool process(const char *file_name, int (*sfunc)(char *), int (*pfunc)(char *, char *)) {
  FileText text;
  switch (open_conf_file(file_name, text)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kFailed:
      return false;
    case ReadResult::kOutOfMemory:
      DEBUG(0, ("%s memory allocation failure.\n", kProcessLabel));
      return false;
  }
  DEBUG(3, ("%s Processing configuration file \"%s\"\n", kProcessLabel, file_name));
  switch (parse_with_buffer(file_name, text, sfunc, pfunc)) {
    case ParseResult::kDone:
      return true;
    case ParseResult::kNoBuffer:
      DEBUG(0, ("%s memory allocation failure.\n", kProcessLabel));
      return false;
    case ParseResult::kStopped:
      break;
  }
  DEBUG(0, ("%s Failed.  Error returned from params:parse().\n", kProcessLabel));
  return false;
}

}  // namespace

extern "C" int pm_process(const char *file_name, int (*sfunc)(char *),
                          int (*pfunc)(char *, char *)) {
  try {
    return process(file_name, sfunc, pfunc) ? 1 : 0;
  } catch (...) {
    // Nothing in the reader throws, but a handler written in C++ might; the exception stops
    // the reading like a refusal.
    return 0;
  }
}

namespace zelko::confreader {

size_t buffer_size() {
  return bufr.size;
}

Position current_position() {
  if (innermost == nullptr) return {};
  const auto *start = innermost->text;
  const auto lines = std::count(start, innermost->line_start, '\n');
  return {innermost->file, static_cast<int>(lines) + 1};
}

void set_problem_listener(ProblemListener listener) {
  problem_listener = listener;
}

void reset() {
  std::free(bufr.data);
  bufr = LineBuffer{};
  in_client = 0;
  problem_listener = nullptr;
}

}  // namespace zelko::confreader
