// Owned file descriptors and the one reader of data files, shared by the library's loaders (code
// page files, Unicode maps) and the map compiler. A data file's type and size always come from
// the descriptor that was opened (fstat), never from the path before opening, so a file renamed
// over the path in between can never pass one file's checks and then be read as another.
// Internal: not installed.
#ifndef ZELKO_LIB_FILE_IO_H
#define ZELKO_LIB_FILE_IO_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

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
  FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor &operator=(FileDescriptor &&other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  // Closes now and reports the result: for a file being written, a failed close is a failed
  // write.
  int close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 ? 0 : ::close(fd);
  }

 private:
  int fd_;
};

// Reads exactly size bytes, going on after short and interrupted reads; false on an error
// (errno set) or when the file ends first (errno unchanged).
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

// A data file opened for reading, with the status of the opened descriptor.
class DataFile {
 public:
  // Why a file could not be opened: the path has no status at all (missing, a dangling link, a
  // directory on the way that cannot be searched), or it has one and still cannot be opened.
  enum class Failure { kNone, kNoStatus, kCannotOpen };
  // How the open treats a FIFO without a writer: wait for one (a command that may read a pipe)
  // or return at once (a loader, which refuses anything but a file of the exact size).
  enum class Fifo { kWaitForWriter, kDoNotWait };

  // Opens path read-only and takes its status from the descriptor. On failure the result is
  // not open and failure() and error() (the errno value) say why. The path is looked at again
  // only after a failed open, and only to tell the two failures apart.
  static DataFile open(const char *path, Fifo fifo) {
    DataFile file;
    const int flags = O_RDONLY | O_CLOEXEC | (fifo == Fifo::kDoNotWait ? O_NONBLOCK : 0);
    file.fd_ = FileDescriptor(::open(path, flags));
    if (file.fd_.get() < 0) {
      const int open_error = errno;
      struct stat st;
      const bool has_status = ::stat(path, &st) == 0;
      file.fail(has_status ? Failure::kCannotOpen : Failure::kNoStatus,
                has_status ? open_error : errno);
      return file;
    }
    if (::fstat(file.fd_.get(), &file.status_) != 0) {
      file.fail(Failure::kNoStatus, errno);
      file.fd_.close();
    }
    return file;
  }

  bool is_open() const { return fd_.get() >= 0; }
  Failure failure() const { return failure_; }
  int error() const { return error_; }

  // The status of the opened descriptor.
  const struct stat &status() const { return status_; }
  bool is_regular() const { return S_ISREG(status_.st_mode); }
  off_t size() const { return status_.st_size; }

  // Reads exactly size bytes; false on an error (errno set) or when the file ends first.
  bool read_exact(void *buffer, size_t size) { return read_fully(fd_.get(), buffer, size); }

  // Reads until the end of the file or until limit bytes are in buffer, going on after short
  // and interrupted reads. Returns the number of bytes read, or -1 with errno set.
  ssize_t read_up_to(void *buffer, size_t limit) {
    auto *p = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < limit) {
      const ssize_t got = ::read(fd_.get(), p + done, limit - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
  }

  // Closes the file now.
  void close() { fd_.close(); }

 private:
  DataFile() = default;
  void fail(Failure failure, int error) {
    failure_ = failure;
    error_ = error;
  }

  FileDescriptor fd_;
  struct stat status_ {};
  Failure failure_ = Failure::kNone;
  int error_ = 0;
};

}  // namespace zelko_detail

#endif  // ZELKO_LIB_FILE_IO_H
