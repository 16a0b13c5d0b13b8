#pragma once

// System calls over file descriptors that retry on EINTR ("NoInt"), loop
// until a whole buffer is transferred ("Full"), and write a file atomically
// through a temporary file and a rename.
//
// Every function reports failure the POSIX way: -1 (or, for
// writeFileAtomicNoThrow, the errno value) with errno set; only
// writeFileAtomic throws. Thread-safe as the underlying calls are; the
// vector forms of the Full family modify the caller's vector in place, so
// that vector must not be shared during the call.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>

#include "corval/Range.h"
#include "corval/net/NetworkSocket.h"

namespace corval {

// Retry while the call fails with EINTR.
int openNoInt(const char* name, int flags, mode_t mode = 0666);
int fsyncNoInt(int fd);
// A data-only flush (fdatasync).
int fdatasyncNoInt(int fd);
int dupNoInt(int fd);
int dup2NoInt(int oldFd, int newFd);
int ftruncateNoInt(int fd, off_t length);
int truncateNoInt(const char* path, off_t length);
// `operation` as for flock: LOCK_SH, LOCK_EX, optionally | LOCK_NB, or
// LOCK_UN.
int flockNoInt(int fd, int operation);
int shutdownNoInt(NetworkSocket fd, int how);
ssize_t readNoInt(int fd, void* buf, std::size_t n);
ssize_t preadNoInt(int fd, void* buf, std::size_t n, off_t offset);
ssize_t readvNoInt(int fd, const iovec* iov, int count);
ssize_t preadvNoInt(int fd, const iovec* iov, int count, off_t offset);
ssize_t writeNoInt(int fd, const void* buf, std::size_t n);
ssize_t pwriteNoInt(int fd, const void* buf, std::size_t n, off_t offset);
ssize_t writevNoInt(int fd, const iovec* iov, int count);
ssize_t pwritevNoInt(int fd, const iovec* iov, int count, off_t offset);

// Close without retrying: a close interrupted by a signal has still closed
// the descriptor, so EINTR counts as success (0).
int closeNoInt(int fd);
int closeNoInt(NetworkSocket fd);

// Transfer until `n` bytes are moved or the end of the file is reached;
// return the total, or -1 when a call fails with anything but EINTR (even
// if some bytes were moved before). A count of 0 makes one call of 0.
ssize_t readFull(int fd, void* buf, std::size_t n);
ssize_t preadFull(int fd, void* buf, std::size_t n, off_t offset);
ssize_t writeFull(int fd, const void* buf, std::size_t n);
ssize_t pwriteFull(int fd, const void* buf, std::size_t n, off_t offset);

// The same over a vector, which is advanced in place (covered elements are
// dropped, a partly covered one shortened). A count of 0 returns 0.
ssize_t readvFull(int fd, iovec* iov, int count);
ssize_t preadvFull(int fd, iovec* iov, int count, off_t offset);
ssize_t writevFull(int fd, iovec* iov, int count);
ssize_t pwritevFull(int fd, iovec* iov, int count, off_t offset);

enum class SyncType {
  // The temporary file is flushed to storage before the rename, and the
  // directory after it, so the new contents survive a power failure.
  WITH_SYNC = 0,
  WITHOUT_SYNC = 1,
};

// Writes the vector to "<filename>.XXXXXX" (a fresh temporary beside the
// target), sets its permissions, optionally syncs, and renames it over
// `filename`. Returns 0, or the errno of the failing step; on failure no
// temporary file is left behind and the target is either untouched or
// (when only the final directory sync failed) already replaced.
int writeFileAtomicNoThrow(StringPiece filename, iovec* iov, int count, mode_t permissions = 0644,
                           SyncType syncType = SyncType::WITHOUT_SYNC);

// As writeFileAtomicNoThrow, but throws std::system_error "writeFileAtomic()
// failed to update <filename>" with the errno in the generic category.
void writeFileAtomic(StringPiece filename, iovec* iov, int count, mode_t permissions = 0644,
                     SyncType syncType = SyncType::WITHOUT_SYNC);
void writeFileAtomic(StringPiece filename, ByteRange data, mode_t permissions = 0644,
                     SyncType syncType = SyncType::WITHOUT_SYNC);
void writeFileAtomic(StringPiece filename, StringPiece data, mode_t permissions = 0644,
                     SyncType syncType = SyncType::WITHOUT_SYNC);

}  // namespace corval
