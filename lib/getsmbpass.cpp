// The password prompt: reads one line from the terminal with echo off.
//
// The prompt goes to the controlling terminal, not to standard output, so that a program whose
// output is redirected still asks the person at the keyboard; without a terminal it falls back
// to standard input and standard error.

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "system_internal.h"
#include "zelko/system.h"

namespace {

// The line read, NUL included: at most 255 characters.
constexpr size_t kPromptBufferSize = 256;

char prompt_buffer[kPromptBufferSize];

// Echo switched off on a terminal for the lifetime of the object, when it was on.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0 || (saved_.c_lflag & ECHO) == 0) return;
    struct termios quiet = saved_;
    quiet.c_lflag &= ~ECHO;
    switched_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (switched_) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;

 private:
  int fd_;
  struct termios saved_ = {};
  bool switched_ = false;
};

// Reads one line into prompt_buffer without its line feed. The rest of a line too long for the
// buffer is read and dropped: left behind, it would reach whatever reads the terminal next.
void read_line(FILE *in) {
  prompt_buffer[0] = '\0';
  if (std::fgets(prompt_buffer, sizeof(prompt_buffer), in) == nullptr) {
    prompt_buffer[0] = '\0';
    return;
  }
  const size_t len = std::strlen(prompt_buffer);
  if (len > 0 && prompt_buffer[len - 1] == '\n') {
    prompt_buffer[len - 1] = '\0';
    return;
  }
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
  }
}

}  // namespace

extern "C" char *getsmbpass(const char *prompt) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous_interrupt;
  sigaction(SIGINT, &ignore, &previous_interrupt);

  FILE *terminal = std::fopen("/dev/tty", "w+");
  FILE *in = terminal != nullptr ? terminal : stdin;
  FILE *out = terminal != nullptr ? terminal : stderr;
  std::setvbuf(in, nullptr, _IONBF, 0);

  {
    EchoOff echo_off(fileno(in));
    std::fputs(prompt != nullptr ? prompt : "", out);
    std::fflush(out);
    read_line(in);
  }

  if (terminal != nullptr) std::fclose(terminal);
  sigaction(SIGINT, &previous_interrupt, nullptr);
  std::putchar('\n');
  std::fflush(stdout);
  return prompt_buffer;
}

namespace zelko::platform {

void reset_prompt() {
  std::memset(prompt_buffer, 0, sizeof(prompt_buffer));
}

}  // namespace zelko::platform
