// The configuration reader when memory runs out: for the file's text, for the line buffer,
// and for a growth of the line buffer in each reader. Every failure stops the reading with
// its message, and the next reading starts afresh.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/failing_malloc.h"
#include "param/params_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/params.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::TempDir;
using zelko_test::write_file;

std::vector<std::string> calls;

int record_section(char *name) {
  calls.push_back("[" + std::string(name) + "]");
  return 1;
}

int record_parameter(char *name, char *value) {
  calls.push_back(std::string(name) + "=" + value);
  return 1;
}

// Makes every allocation fail from the first section on.
int failing_section(char *name) {
  record_section(name);
  failing_malloc::fail_after(0);
  return 1;
}

const std::string kFailed = "params:pm_process() - Failed.  Error returned from params:parse().\n";
const std::string kNoMemory = "params:pm_process() - memory allocation failure.\n";

class ConfReaderMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_FAILING_MALLOC();
    zelko::confreader::reset();
    calls.clear();
    // The handlers record without allocating while the heap fails: room for the calls, and
    // texts short enough to need no block of their own.
    calls.reserve(16);
  }
  void TearDown() override {
    failing_malloc::reset();
    initialize_multibyte_vectors(850);
    zelko::confreader::reset();
  }

  // The messages up to level of a reading of text whose allocations fail after allowed of
  // them (-1: from the section handler on); the result in result.
  std::string read(const std::string &text, long allowed, int level, int &result) {
    write_file(path_, text);
    LogCapture log(level);
    DEBUG(0, ("start\n"));  // the log is open before the heap runs out
    if (allowed >= 0) failing_malloc::fail_after(allowed);
    result = pm_process(path_.c_str(), allowed >= 0 ? record_section : failing_section,
                        record_parameter);
    failing_malloc::reset();
    failed_calls_ = calls;
    const std::string bodies = log.bodies();
    EXPECT_EQ(zelko::confreader::buffer_size(), 0u);
    // The heap is back: the same file reads normally.
    calls.clear();
    EXPECT_EQ(pm_process(path_.c_str(), record_section, record_parameter), 1);
    EXPECT_FALSE(calls.empty());
    return bodies.substr(bodies.find('\n') + 1);
  }

  TempDir dir_;
  const std::string path_ = dir_.file("zelko.conf");
  std::vector<std::string> failed_calls_;  // the calls of the reading that ran out of memory
};

TEST_F(ConfReaderMemory, FirstAllocationsFailBeforeAnyHandler) {
  // The first allocation holds the file's text; the second, the line buffer, comes after the
  // file is reported as being processed.
  const std::string processing =
      "params:pm_process() - Processing configuration file \"" + path_ + "\"\n";
  for (const long allowed : {0L, 1L}) {
    SCOPED_TRACE(allowed);
    int result = -1;
    EXPECT_EQ(read("[a]\nx = 1\n", allowed, 3, result),
              (allowed == 1 ? processing : "") + kNoMemory);
    EXPECT_EQ(result, 0);
  }
}

// The line buffer cannot grow for the long line after the first section. The reader's own
// message has no line feed, so pm_process's message goes on on the same line.
TEST_F(ConfReaderMemory, GrowthFailureStopsTheReading) {
  const std::string grown = "Memory allocation error: failed to expand to 2048 bytes\n";
  struct Case {
    std::string text;
    std::string label;
  };
  const Case cases[] = {
      {"[a]\n[" + std::string(2000, 's') + "]\n", "params:Section() -"},
      {"[a]\n" + std::string(2000, 'n') + " = v\n", "params:Parameter() -"},
      {"[a]\nn = " + std::string(2000, 'v') + "\n", "params:Parameter() -"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    int result = -1;
    EXPECT_EQ(read(c.text, -1, 0, result),
              grown + c.label + " Memory re-allocation failure." + kFailed);
    EXPECT_EQ(result, 0);
  }
}

// Under a double-byte code page the reader remembers where characters start; without memory
// for that it walks from the buffer's start each time, with the same results.
TEST_F(ConfReaderMemory, ContinuationsAreDecidedWithoutMemory) {
  initialize_multibyte_vectors(932);
  int result = -1;
  EXPECT_EQ(read("[a]\nv = \x81\x40\\\n\xb1\\\nc\x81\\\nd\n", -1, 1, result),
            "params:Parameter() - Ignoring badly formed line in configuration file: d\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(failed_calls_, (std::vector<std::string>{"[a]",
                                                     "v=\x81\x40\xb1"
                                                     "c\x81\\"}));
}

}  // namespace
