/*
 * Tests File, which holds a descriptor and closes it on destruction only if it owns it. The checks
 * look past the object by asking fcntl whether a descriptor number is still open, and they cover
 * transfer of ownership, error texts, duplication and flock locks. Descriptors a File does not own
 * are closed by hand with closeNoInt. The fixture gives the tests that need a path a fresh
 * directory with one empty file.
 */
#include "corval/File.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "corval/FileUtil.h"

namespace corval {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a modifiable array.
    char pattern[] = "/tmp/corval-file-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/data";
    // The unnamed File creates the empty file and closes it again at the end of the statement.
    File(path_, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }

  std::string dir_;
  std::string path_;
};

TEST(FileDeathTest, BadDescriptors) {
  // -1 stands for an empty File; other negative numbers are refused, and so is owning -1.
  EXPECT_DEATH(File(-2, false), "fd must be -1 or non-negative");
  EXPECT_DEATH(File(-1, true), "cannot own -1");
}

TEST(File, EmptyAndHolding) {
  File empty(-1, false);
  EXPECT_FALSE(empty);
  // Closing an empty File does nothing and may be repeated.
  EXPECT_NO_THROW(empty.close());
  EXPECT_NO_THROW(empty.close());
  EXPECT_FALSE(empty.dup());
  EXPECT_FALSE(File().dupCloseOnExec());

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    File held(fds[0], false);
    EXPECT_EQ(held.fd(), fds[0]);
    EXPECT_FALSE(held.ownsFd());
  }
  // Not owned, so still open.
  EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);
  { File owned(fds[1], true); }
  // The owner's scope has ended, so the number must be closed by now. errno is checked before
  // another call can change it.
  EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  closeNoInt(fds[0]);
}

TEST(File, OpenFailureText) {
  // Expects the open to fail with ENOENT and compares the whole message. Flags and mode are
  // printed in octal: on Linux O_WRONLY | O_CREAT is 01 | 0100 and gives 0101, and mode 0640 gives
  // 00640.
  const auto expectOpenError = [](const char* name, int flags, mode_t mode,
                                  const std::string& text) {
    try {
      File file(name, flags, mode);
      ADD_FAILURE() << name;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category()));
      // std::system_error appends a colon and the system's message to the text it was given.
      EXPECT_EQ(std::string(e.what()), text + ": " + std::generic_category().message(ENOENT));
    }
  };
  expectOpenError("/nonexistent-dir/missing", O_RDONLY, 0666,
                  "open(\"/nonexistent-dir/missing\", 0, 00666) failed");
  expectOpenError("/nonexistent-dir/missing", O_WRONLY | O_CREAT, 0640,
                  "open(\"/nonexistent-dir/missing\", 0101, 00640) failed");
  EXPECT_THROW(File(std::string("/nonexistent-dir/x")), std::system_error);
  EXPECT_THROW(File(StringPiece("/nonexistent-dir/x")), std::system_error);
}

TEST_F(FileTest, DupMoveReleaseSwap) {
  File original(path_, O_RDWR);
  File copy = original.dup();
  EXPECT_TRUE(copy.ownsFd());
  EXPECT_NE(copy.fd(), original.fd());
  File cloexec = original.dupCloseOnExec();
  EXPECT_EQ(::fcntl(cloexec.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  const int fd = original.fd();
  File moved(std::move(original));
  EXPECT_FALSE(original);  // NOLINT: moved-from is specified as empty
  EXPECT_EQ(moved.fd(), fd);
  File target(path_);
  const int targetFd = target.fd();
  target = std::move(moved);
  EXPECT_EQ(target.fd(), fd);
  // The target closed what it owned before taking the other descriptor.
  EXPECT_TRUE(::fcntl(targetFd, F_GETFD) == -1 || targetFd == fd);

  swap(target, copy);
  EXPECT_NE(target.fd(), fd);
  EXPECT_EQ(copy.fd(), fd);
  // After release the File no longer closes the descriptor, so the test has to. The result of 0
  // below also proves it was still open.
  const int released = copy.release();
  EXPECT_EQ(released, fd);
  EXPECT_FALSE(copy);
  EXPECT_EQ(closeNoInt(released), 0);
}

TEST(File, CloseFailure) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  closeNoInt(fds[0]);
  closeNoInt(fds[1]);
  // The number is already closed, so closing it fails. The File must be empty afterwards all the
  // same, or its destructor would close a number that may by then belong to another file.
  File stale(fds[0], true);
  EXPECT_FALSE(stale.closeNoThrow());
  EXPECT_FALSE(stale);
  File again(fds[1], true);
  try {
    again.close();
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EBADF);
    // rfind with position 0 tests for a prefix, which leaves out the system's message.
    EXPECT_EQ(std::string(e.what()).rfind("close() failed", 0), 0U);
  }
  EXPECT_FALSE(again);
}

TEST(File, Temporary) {
  File temp = File::temporary();
  ASSERT_TRUE(temp);
  EXPECT_EQ(writeFull(temp.fd(), "hello", 5), 5);
  char buffer[5];
  // Reading at offset 0 needs no seek, although the write left the file position at 5.
  EXPECT_EQ(preadFull(temp.fd(), buffer, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST_F(FileTest, LocksAcrossTwoDescriptors) {
  // flock locks belong to the open file description. Two separate opens therefore conflict even
  // within one process.
  File first(path_, O_RDWR);
  File second(path_, O_RDWR);
  first.lock();
  EXPECT_FALSE(second.try_lock());
  EXPECT_FALSE(second.try_lock_shared());
  // A duplicate shares the open file description, and so the lock.
  File shared = first.dup();
  EXPECT_TRUE(shared.try_lock());
  // Unlocking through first also ends the lock that shared reported, since it is the same one.
  first.unlock();
  EXPECT_TRUE(second.try_lock());
  EXPECT_FALSE(first.try_lock_shared());
  second.unlock();

  first.lock_shared();
  EXPECT_TRUE(second.try_lock_shared());
  // Two shared locks coexist, but both block an exclusive one. After second gives up its own, the
  // lock of first alone still blocks it.
  EXPECT_FALSE(File(path_, O_RDONLY).try_lock());
  second.unlock_shared();
  EXPECT_FALSE(second.try_lock());
  first.unlock_shared();
  EXPECT_TRUE(second.try_lock());
  second.unlock();

  // An empty File has no valid descriptor. try_lock returns false only for a lock held elsewhere;
  // other failures throw, and the message names the operation.
  File closed;
  try {
    closed.lock();
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("flock() failed (lock)", 0), 0U);
  }
  try {
    closed.try_lock();
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("flock() failed (try_lock)", 0), 0U);
  }
  try {
    closed.unlock();
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("flock() failed (unlock)", 0), 0U);
  }
}

}  // namespace
}  // namespace corval
