#include "corval/FileUtil.h"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "corval/net/NetOps.h"

namespace corval {

namespace {

template <class F, class... Args>
auto retryNoInt(F f, Args... args) {
  decltype(f(args...)) r;
  do {
    r = f(args...);
  } while (r == -1 && errno == EINTR);
  return r;
}

template <class Op>
ssize_t transferFull(Op op, char* buf, std::size_t n, off_t offset) {
  ssize_t total = 0;
  do {
    const ssize_t r = op(buf, n, offset);
    if (r == -1) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (r == 0) {
      break;
    }
    total += r;
    buf += r;
    n -= static_cast<std::size_t>(r);
    offset += r;
  } while (n != 0);
  return total;
}

// `op(iov, count, offset)` transfers into or from the leading elements.
template <class Op>
ssize_t transferVectorFull(Op op, iovec* iov, int count, off_t offset) {
  ssize_t total = 0;
  while (count > 0) {
    if (iov->iov_len == 0) {
      ++iov;
      --count;
      continue;
    }
    const ssize_t r = op(iov, std::min(count, IOV_MAX), offset);
    if (r == -1) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (r == 0) {
      break;
    }
    total += r;
    offset += r;
    auto left = static_cast<std::size_t>(r);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (left != 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return total;
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename in `directory` durable.
int syncDirectory(const std::string& directory) {
  const int fd = openNoInt(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) {
    return errno;
  }
  const int r = fsyncNoInt(fd);
  const int err = errno;
  closeNoInt(fd);
  return r == -1 ? err : 0;
}

}  // namespace

int openNoInt(const char* name, int flags, mode_t mode) {
  return retryNoInt([](const char* n, int f, mode_t m) { return ::open(n, f, m); }, name, flags,
                    mode);
}

int fsyncNoInt(int fd) { return retryNoInt(::fsync, fd); }

int fdatasyncNoInt(int fd) { return retryNoInt(::fdatasync, fd); }

int dupNoInt(int fd) { return retryNoInt(::dup, fd); }

int dup2NoInt(int oldFd, int newFd) { return retryNoInt(::dup2, oldFd, newFd); }

int ftruncateNoInt(int fd, off_t length) { return retryNoInt(::ftruncate, fd, length); }

int truncateNoInt(const char* path, off_t length) { return retryNoInt(::truncate, path, length); }

int flockNoInt(int fd, int operation) { return retryNoInt(::flock, fd, operation); }

int shutdownNoInt(NetworkSocket fd, int how) { return retryNoInt(netops::shutdown, fd, how); }

ssize_t readNoInt(int fd, void* buf, std::size_t n) { return retryNoInt(::read, fd, buf, n); }

ssize_t preadNoInt(int fd, void* buf, std::size_t n, off_t offset) {
  return retryNoInt(::pread, fd, buf, n, offset);
}

ssize_t readvNoInt(int fd, const iovec* iov, int count) {
  return retryNoInt(::readv, fd, iov, count);
}

ssize_t preadvNoInt(int fd, const iovec* iov, int count, off_t offset) {
  return retryNoInt(::preadv, fd, iov, count, offset);
}

ssize_t writeNoInt(int fd, const void* buf, std::size_t n) {
  return retryNoInt(::write, fd, buf, n);
}

ssize_t pwriteNoInt(int fd, const void* buf, std::size_t n, off_t offset) {
  return retryNoInt(::pwrite, fd, buf, n, offset);
}

ssize_t writevNoInt(int fd, const iovec* iov, int count) {
  return retryNoInt(::writev, fd, iov, count);
}

ssize_t pwritevNoInt(int fd, const iovec* iov, int count, off_t offset) {
  return retryNoInt(::pwritev, fd, iov, count, offset);
}

int closeNoInt(int fd) {
  const int r = ::close(fd);
  return r == -1 && errno == EINTR ? 0 : r;
}

int closeNoInt(NetworkSocket fd) {
  const int r = netops::close(fd);
  return r == -1 && errno == EINTR ? 0 : r;
}

ssize_t readFull(int fd, void* buf, std::size_t n) {
  return transferFull([fd](char* b, std::size_t c, off_t) { return ::read(fd, b, c); },
                      static_cast<char*>(buf), n, 0);
}

ssize_t preadFull(int fd, void* buf, std::size_t n, off_t offset) {
  return transferFull([fd](char* b, std::size_t c, off_t o) { return ::pread(fd, b, c, o); },
                      static_cast<char*>(buf), n, offset);
}

ssize_t writeFull(int fd, const void* buf, std::size_t n) {
  return transferFull([fd](char* b, std::size_t c, off_t) { return ::write(fd, b, c); },
                      const_cast<char*>(static_cast<const char*>(buf)), n, 0);
}

ssize_t pwriteFull(int fd, const void* buf, std::size_t n, off_t offset) {
  return transferFull([fd](char* b, std::size_t c, off_t o) { return ::pwrite(fd, b, c, o); },
                      const_cast<char*>(static_cast<const char*>(buf)), n, offset);
}

ssize_t readvFull(int fd, iovec* iov, int count) {
  return transferVectorFull([fd](iovec* v, int c, off_t) { return ::readv(fd, v, c); }, iov, count,
                            0);
}

ssize_t preadvFull(int fd, iovec* iov, int count, off_t offset) {
  return transferVectorFull([fd](iovec* v, int c, off_t o) { return ::preadv(fd, v, c, o); }, iov,
                            count, offset);
}

ssize_t writevFull(int fd, iovec* iov, int count) {
  return transferVectorFull([fd](iovec* v, int c, off_t) { return ::writev(fd, v, c); }, iov, count,
                            0);
}

ssize_t pwritevFull(int fd, iovec* iov, int count, off_t offset) {
  return transferVectorFull([fd](iovec* v, int c, off_t o) { return ::pwritev(fd, v, c, o); }, iov,
                            count, offset);
}

int writeFileAtomicNoThrow(StringPiece filename, iovec* iov, int count, mode_t permissions,
                           SyncType syncType) {
  const std::string target = filename.str();
  std::string temporary = target + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd == -1) {
    return errno;
  }
  const auto fail = [&]() {
    const int err = errno;
    if (fd != -1) {
      closeNoInt(fd);
    }
    ::unlink(temporary.c_str());
    return err;
  };
  if (writevFull(fd, iov, count) == -1) {
    return fail();
  }
  if (::fchmod(fd, permissions) == -1) {
    return fail();
  }
  if (syncType == SyncType::WITH_SYNC && fsyncNoInt(fd) == -1) {
    return fail();
  }
  const int closed = closeNoInt(fd);
  fd = -1;
  if (closed == -1) {
    return fail();
  }
  if (::rename(temporary.c_str(), target.c_str()) == -1) {
    return fail();
  }
  if (syncType == SyncType::WITH_SYNC) {
    return syncDirectory(directoryOf(target));
  }
  return 0;
}

void writeFileAtomic(StringPiece filename, iovec* iov, int count, mode_t permissions,
                     SyncType syncType) {
  const int err = writeFileAtomicNoThrow(filename, iov, count, permissions, syncType);
  if (err != 0) {
    throw std::system_error(err, std::generic_category(),
                            "writeFileAtomic() failed to update " + filename.str());
  }
}

void writeFileAtomic(StringPiece filename, ByteRange data, mode_t permissions, SyncType syncType) {
  iovec element;
  element.iov_base = const_cast<unsigned char*>(data.data());
  element.iov_len = data.size();
  writeFileAtomic(filename, &element, 1, permissions, syncType);
}

void writeFileAtomic(StringPiece filename, StringPiece data, mode_t permissions,
                     SyncType syncType) {
  writeFileAtomic(filename,
                  ByteRange(reinterpret_cast<const unsigned char*>(data.begin()),
                            reinterpret_cast<const unsigned char*>(data.end())),
                  permissions, syncType);
}

}  // namespace corval
