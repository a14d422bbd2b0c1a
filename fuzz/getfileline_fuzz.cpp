// getfileline over arbitrary password files and line buffer sizes. Each line read must be
// exactly what the reading rules give when worked out over the file's lines one by one: a
// line cut to the buffer, its line feed removed, blank, comment and colon-less lines skipped,
// 0 or -1 at the end. The line buffer is allocated to exactly its size, so a write past it is
// caught.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zelko/util_file.h"

namespace {

// The first two bytes choose the buffer size, 1 to this.
constexpr int kMaxBufferSize = 300;

struct Record {
  std::string text;  // without its line feed
  bool has_line_feed;
};

std::vector<Record> records_of(const char *data, size_t size) {
  std::vector<Record> records;
  size_t start = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n') {
      records.push_back({std::string(data + start, i - start), true});
      start = i + 1;
    }
  }
  if (start < size) records.push_back({std::string(data + start, size - start), false});
  return records;
}

struct Expected {
  int result;
  std::string line;
};

// The reading rules, worked out record by record.
class Model {
 public:
  Model(std::vector<Record> records, int buffer_size)
      : records_(std::move(records)), limit_(static_cast<size_t>(buffer_size) - 1) {}

  Expected next() {
    while (!at_end_) {
      if (next_record_ == records_.size()) {
        at_end_ = true;  // the read finds nothing: an empty buffer at the end
        return {0, ""};
      }
      const Record &record = records_[next_record_++];
      std::string kept = record.text + (record.has_line_feed ? "\n" : "");
      kept.resize(std::min(kept.size(), limit_));
      // A last line without a line feed is read, or skipped, up to the end of the file.
      if (!record.has_line_feed) at_end_ = true;
      const int length = static_cast<int>(kept.size());
      if (!kept.empty() && kept.back() == '\n') kept.pop_back();
      const std::string line = kept.substr(0, kept.find('\0'));
      if (line.empty() && at_end_) return {0, ""};
      if (line.empty() || line[0] == '#' || line.find(':') == std::string::npos) continue;
      return {length, line};
    }
    return {-1, ""};
  }

 private:
  std::vector<Record> records_;
  size_t limit_;
  size_t next_record_ = 0;
  bool at_end_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int buffer_size = 1 + (data[0] | data[1] << 8) % kMaxBufferSize;
  const char *contents = reinterpret_cast<const char *>(data + 2);
  const size_t length = size - 2;

  // fmemopen needs a buffer of at least one byte; an empty file is one that ends at once.
  std::vector<char> file(contents, contents + length);
  file.push_back('\0');
  FILE *fp = fmemopen(file.data(), length == 0 ? 1 : length, "r");
  if (fp == nullptr) abort();
  if (length == 0) std::fgetc(fp);  // at the end before the first line

  Model model(records_of(contents, length), buffer_size);
  char *buffer = static_cast<char *>(std::malloc(static_cast<size_t>(buffer_size)));
  for (;;) {
    const Expected expected = model.next();
    const int result = getfileline(fp, buffer, buffer_size);
    if (result != expected.result) abort();
    if (result <= 0) break;
    if (std::strlen(buffer) >= static_cast<size_t>(buffer_size)) abort();
    if (expected.line != buffer) abort();
  }
  // Once at the end, it stays there.
  if (getfileline(fp, buffer, buffer_size) != -1) abort();
  std::free(buffer);
  std::fclose(fp);
  return 0;
}
