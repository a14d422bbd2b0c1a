// pm_process against a small reference reader written straight from the reader's rules: one
// character at a time from the text, the line buffer as a plain string with its size kept by
// the growth rule, and every continuation decided by a walk from the buffer's start. Both
// must make the same handler calls, see the same buffer size in each, return the same result
// and write the same log text at the same levels.
//
// Input: byte 0 picks the client code page (bits 0-2) and the debug level 0 to 3 (bits 3-4);
// byte 1 is the index of the handler call that refuses (255: none); the rest is the file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/codepage_dir.h"
#include "param/params_internal.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/params.h"

namespace {

// One handler call: "[name]" or "name=value", and the line buffer's size at the time.
struct Call {
  std::string text;
  size_t buffer_size;
  bool operator==(const Call &) const = default;
};

std::vector<Call> calls;
size_t refuse_at = SIZE_MAX;
// The model's buffer size, which its handlers report instead of the library's.
const size_t *model_buffer_size = nullptr;

size_t current_buffer_size() {
  return model_buffer_size != nullptr ? *model_buffer_size : zelko::confreader::buffer_size();
}

int section_handler(char *name) {
  calls.push_back({"[" + std::string(name) + "]", current_buffer_size()});
  return calls.size() - 1 != refuse_at;
}

int parameter_handler(char *name, char *value) {
  calls.push_back({std::string(name) + "=" + value, current_buffer_size()});
  return calls.size() - 1 != refuse_at;
}

// The reference reader.
class Model {
 public:
  explicit Model(const std::string &text) : text_(text) {}

  bool process(const char *file_name) {
    DEBUG(3, ("%s Processing configuration file \"%s\"\n", "params:pm_process() -", file_name));
    size_ = 1024;
    model_buffer_size = &size_;
    const bool ok = parse();
    model_buffer_size = nullptr;
    if (!ok) {
      DEBUG(0, ("%s Failed.  Error returned from params:parse().\n", "params:pm_process() -"));
    }
    return ok;
  }

 private:
  int get() { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : -1; }

  static bool blank(int c) { return c == ' ' || c == '\t'; }

  int eat_whitespace() {
    int c = get();
    while (blank(c))
      c = get();
    return c;
  }

  int eat_comment() {
    int c = get();
    while (c > 0 && c != '\n')
      c = get();
    return c;
  }

  void put(long i, int c) {
    if (buf_.size() <= static_cast<size_t>(i)) buf_.resize(i + 1);
    buf_[i] = static_cast<char>(c);
  }

  // The growth rule, which can never fail here.
  void grow(long next) {
    if (next > static_cast<long>(size_) - 2) size_ += 1024;
  }

  long continuation(long next) {
    long pos = next - 1;
    while (pos >= 0 && blank(buf_[pos]))
      pos--;
    long i = 0;
    while (pos >= 0 && i <= pos) {
      const int skip = global_is_multibyte_codepage ? skip_multibyte_char(buf_[i]) : 0;
      if (skip != 0) {
        i += skip;
      } else if (i == pos) {
        return buf_[i] == '\\' ? pos : -1;
      } else {
        i++;
      }
    }
    return -1;
  }

  bool parse() {
    int c = eat_whitespace();
    while (c > 0) {
      if (c == '\n') {
        c = eat_whitespace();
      } else if (c == ';' || c == '#') {
        c = eat_comment();
      } else if (c == '[') {
        if (!section()) return false;
        c = eat_whitespace();
      } else if (c == '\\') {
        c = eat_whitespace();
      } else {
        if (!parameter(c)) return false;
        c = eat_whitespace();
      }
    }
    return true;
  }

  bool section() {
    long next = 0;
    long end = 0;
    int c = eat_whitespace();
    while (c > 0) {
      grow(next);
      if (c == ']') {
        put(end, 0);
        if (end == 0) {
          DEBUG(0, ("%s Empty section name in configuration file.\n", "params:Section() -"));
          return false;
        }
        if (!section_handler(buf_.data())) return false;
        eat_comment();
        return true;
      }
      if (c == '\n') {
        const long pos = continuation(next);
        if (pos < 0) {
          put(end, 0);
          DEBUG(0, ("%s Badly formed line in configuration file: %s\n", "params:Section() -",
                    buf_.c_str()));
          return false;
        }
        next = pos;
        end = next > 0 && buf_[next - 1] == ' ' ? next - 1 : next;
        c = get();
      } else if (blank(c)) {
        put(end, ' ');
        next = end + 1;
        c = eat_whitespace();
      } else {
        put(next++, c);
        end = next;
        c = get();
      }
    }
    put(next, 0);
    DEBUG(0, ("%s Unexpected EOF in the configuration file: %s\n", "params:Section() -",
              buf_.c_str()));
    return false;
  }

  bool parameter(int c) {
    long next = 0;
    long end = 0;
    long vstart = 0;
    while (vstart == 0) {
      grow(next);
      if (c == '=') {
        if (end == 0) {
          DEBUG(0, ("%s Invalid parameter name in config. file.\n", "params:Parameter() -"));
          return false;
        }
        put(end, 0);
        next = end = vstart = end + 1;
        put(vstart, 0);
      } else if (c == '\n') {
        const long pos = continuation(next);
        if (pos < 0) {
          put(end, 0);
          DEBUG(1, ("%s Ignoring badly formed line in configuration file: %s\n",
                    "params:Parameter() -", buf_.c_str()));
          return true;
        }
        next = pos;
        end = next > 0 && buf_[next - 1] == ' ' ? next - 1 : next;
        c = get();
      } else if (c <= 0) {
        put(next, 0);
        DEBUG(1, ("%s Unexpected end-of-file at: %s\n", "params:Parameter() -", buf_.c_str()));
        return true;
      } else if (blank(c)) {
        put(end, ' ');
        next = end + 1;
        c = eat_whitespace();
      } else {
        put(next++, c);
        end = next;
        c = get();
      }
    }
    c = eat_whitespace();
    while (c > 0) {
      grow(next);
      if (c == '\r') {
        c = get();
      } else if (c == '\n') {
        const long pos = continuation(next);
        if (pos < 0) {
          c = 0;
        } else {
          next = pos;
          for (end = next; end >= 0 && blank(buf_[end]); end--) {
          }
          c = get();
        }
      } else {
        put(next++, c);
        if (!blank(c)) end = next;
        c = get();
      }
    }
    put(end, 0);
    return parameter_handler(buf_.data(), buf_.data() + vstart);
  }

  const std::string &text_;
  size_t at_ = 0;
  std::string buf_;
  size_t size_ = 0;
};

// The log text written while fn runs.
template <typename Fn>
std::string logged(Fn fn) {
  char *text = nullptr;
  size_t size = 0;
  dbf = open_memstream(&text, &size);
  if (dbf == nullptr) abort();
  fn();
  dbgflush();
  std::fclose(dbf);
  dbf = nullptr;
  std::string out(text, size);
  std::free(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Memory-backed when the host has it: every run writes the file anew.
  fuzz_support::CodepageDir::create(access("/dev/shm", W_OK) == 0
                                        ? "/dev/shm/params-model-fuzz-XXXXXX"
                                        : "/tmp/params-model-fuzz-XXXXXX",
                                    "zelko.conf");
  setup_logging("params_model_fuzz", 1);  // no headers: the two logs compare byte for byte
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  constexpr int kCodePages[] = {850, 932, 936, 949, 950};
  initialize_multibyte_vectors(kCodePages[(data[0] & 7) % 5]);
  DEBUGLEVEL = (data[0] >> 3) & 3;
  refuse_at = data[1] == 255 ? SIZE_MAX : data[1];
  const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
  fuzz_support::CodepageDir::write(text);
  const char *path = fuzz_support::CodepageDir::file().c_str();

  calls.clear();
  int result = -1;
  const std::string log =
      logged([&] { result = pm_process(path, section_handler, parameter_handler); });
  const std::vector<Call> real_calls = calls;

  calls.clear();
  bool expected = false;
  const std::string expected_log = logged([&] { expected = Model(text).process(path); });

  if (result != (expected ? 1 : 0) || real_calls != calls || log != expected_log) abort();
  if (zelko::confreader::buffer_size() != 0) abort();
  return 0;
}
