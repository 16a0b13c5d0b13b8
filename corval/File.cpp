#include "corval/File.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glog/logging.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "corval/FileUtil.h"
#include "corval/lang/SystemError.h"

namespace corval {

File::File(int fd, bool ownsFd) : fd_(fd), ownsFd_(ownsFd) {
  CHECK_GE(fd, -1) << "fd must be -1 or non-negative";
  CHECK(fd != -1 || !ownsFd) << "cannot own -1";
}

File::File(const char* name, int flags, mode_t mode)
    : fd_(::open(name, flags, mode)), ownsFd_(false) {
  if (fd_ == -1) {
    const std::string message = fmt::format("open(\"{}\", {:#o}, 0{:#o}) failed", name, flags,
                                            static_cast<unsigned int>(mode));
    throwSystemError(message.c_str());
  }
  ownsFd_ = true;
}

File::File(const std::string& name, int flags, mode_t mode) : File(name.c_str(), flags, mode) {}

File::File(StringPiece name, int flags, mode_t mode) : File(name.str(), flags, mode) {}

File::File(File&& other) noexcept : fd_(other.fd_), ownsFd_(other.ownsFd_) { other.release(); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    closeNoThrow();
    swap(other);
  }
  return *this;
}

File::~File() { closeNoThrow(); }

File File::temporary() {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    throwSystemError("tmpfile() failed");
  }
  const int fd = ::dup(fileno(stream));
  const int err = errno;
  std::fclose(stream);
  if (fd == -1) {
    throwSystemErrorExplicit(err, "dup() failed");
  }
  return File(fd, true);
}

File File::dup() const {
  if (fd_ == -1) {
    return File();
  }
  const int fd = ::dup(fd_);
  if (fd == -1) {
    throwSystemError("dup() failed");
  }
  return File(fd, true);
}

File File::dupCloseOnExec() const {
  if (fd_ == -1) {
    return File();
  }
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd == -1) {
    throwSystemError("dup() failed");
  }
  return File(fd, true);
}

int File::release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  ownsFd_ = false;
  return fd;
}

void File::swap(File& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(ownsFd_, other.ownsFd_);
}

bool File::closeNoThrow() noexcept {
  const int r = ownsFd_ ? ::close(fd_) : 0;
  release();
  return r == 0;
}

void File::close() {
  if (!closeNoThrow()) {
    throwSystemError("close() failed");
  }
}

void File::doLock(int operation) {
  if (flockNoInt(fd_, operation) == -1) {
    throwSystemError("flock() failed (lock)");
  }
}

bool File::doTryLock(int operation) {
  if (flockNoInt(fd_, operation | LOCK_NB) == -1) {
    if (errno == EWOULDBLOCK) {
      return false;
    }
    throwSystemError("flock() failed (try_lock)");
  }
  return true;
}

void File::lock() { doLock(LOCK_EX); }

bool File::try_lock() { return doTryLock(LOCK_EX); }

void File::unlock() {
  if (flockNoInt(fd_, LOCK_UN) == -1) {
    throwSystemError("flock() failed (unlock)");
  }
}

void File::lock_shared() { doLock(LOCK_SH); }

bool File::try_lock_shared() { return doTryLock(LOCK_SH); }

void File::unlock_shared() { unlock(); }

}  // namespace corval
