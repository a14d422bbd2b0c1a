// Owned file descriptors and whole reads, shared by the library's file readers and the map
// compiler. Internal: not installed.
#ifndef ZELKO_LIB_FILE_IO_H
#define ZELKO_LIB_FILE_IO_H

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zelko_detail {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result: for a file being written, a failed close is a failed
  // write.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 ? 0 : ::close(fd);
  }

 private:
  int fd_;
};

// Reads exactly size bytes, going on after short and interrupted reads; false on an error or
// when the file ends first.
inline bool read_fully(int fd, void *buffer, size_t size) {
  auto *p = static_cast<unsigned char *>(buffer);
  while (size > 0) {
    const ssize_t got = ::read(fd, p, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace zelko_detail

#endif  // ZELKO_LIB_FILE_IO_H
