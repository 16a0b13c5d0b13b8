#pragma once

// File: a file descriptor that the object either owns (and closes) or
// merely holds, with whole-file advisory locks.
//
// An empty File holds -1 and owns nothing. Files move but do not copy; a
// moved-from File is empty. Closing, releasing and moving out always leave
// the object empty; destroying an owning File closes its descriptor
// (ignoring errors). Failures throw std::system_error with errno in the
// generic category; a descriptor below -1, or -1 given as owned, is a
// fatal check.
//
// The locks (lock, try_lock, unlock and the shared forms) are flock locks:
// they belong to the open file description, so they coordinate separate
// opens of a file (and other processes), not threads sharing one File.
// Threads: a File is used by one thread at a time.

#include <fcntl.h>
#include <sys/types.h>

#include <string>

#include "corval/Range.h"

namespace corval {

class File {
 public:
  File() noexcept = default;
  // Takes `fd`, closing it on destruction when `ownsFd`.
  explicit File(int fd, bool ownsFd = false);
  // Opens the file (no retry on EINTR) and owns the descriptor. Throws
  // std::system_error "open("<name>", <flags>, 0<mode>) failed" (flags and
  // mode in octal).
  explicit File(const char* name, int flags = O_RDONLY, mode_t mode = 0666);
  explicit File(const std::string& name, int flags = O_RDONLY, mode_t mode = 0666);
  explicit File(StringPiece name, int flags = O_RDONLY, mode_t mode = 0666);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // An owned descriptor on an anonymous temporary file.
  static File temporary();

  int fd() const noexcept { return fd_; }
  bool ownsFd() const noexcept { return ownsFd_; }
  explicit operator bool() const noexcept { return fd_ != -1; }

  // An owned duplicate (empty for an empty File); the CloseOnExec form
  // sets FD_CLOEXEC on the duplicate.
  File dup() const;
  File dupCloseOnExec() const;

  // Returns the descriptor, which the caller now owns; leaves this empty.
  int release() noexcept;
  void swap(File& other) noexcept;

  // Closes the descriptor if owned and leaves this empty in every case;
  // closeNoThrow returns false when the close failed, close() throws
  // "close() failed".
  void close();
  bool closeNoThrow() noexcept;

  // Exclusive and shared whole-file locks. The try forms return false when
  // the lock is held through another open file description.
  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  void doLock(int operation);
  bool doTryLock(int operation);

  int fd_ = -1;
  bool ownsFd_ = false;
};

inline void swap(File& a, File& b) noexcept { a.swap(b); }

}  // namespace corval
