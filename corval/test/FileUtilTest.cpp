/*
 * Tests the system call wrappers that retry after EINTR, the Full transfers that go on until the
 * count, the end of the file or an error, and writeFileAtomic. The program defines its own fsync,
 * which notes whether each descriptor is a directory while recording is on and then calls the C
 * library's. The fixture gives each test a temporary directory, and listing it shows whether an
 * atomic write left a temporary file behind.
 */
#include "corval/FileUtil.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "corval/File.h"

namespace {

// Records which kinds of descriptor fsync was called on, so that the tests
// can see that a synced atomic write also syncs its directory. The calls go
// on to the C library's fsync.
std::mutex gSyncMutex;
// Off except during a measured write, so that other syncs add no entries. gSyncMutex guards both
// this flag and the vector.
bool gRecordSyncs = false;
std::vector<bool> gSyncedDirectories;  // one entry per fsync: directory or not

}  // namespace

// Having C linkage and the same name, this definition in the executable is found before the one in
// the shared C library.
extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  // RTLD_NEXT skips this definition and finds the following one; a plain call to fsync would
  // recurse. The static is initialised once, even with several threads.
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  {
    std::lock_guard<std::mutex> guard(gSyncMutex);
    if (gRecordSyncs) {
      struct stat st;
      // A descriptor on which fstat fails is recorded as not a directory.
      gSyncedDirectories.push_back(::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode));
    }
  }
  return real(fd);
}

namespace corval {
namespace {

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corval-fileutil-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // unlink fails on a directory, and rmdir then removes it. Only one level is handled, so a test
    // must not leave files in a subdirectory.
    for (const auto& name : entries()) {
      const std::string path = dir_ + "/" + name;
      if (::unlink(path.c_str()) != 0) {
        ::rmdir(path.c_str());
      }
    }
    ::rmdir(dir_.c_str());
  }

  // Lists the directory without the two dot entries. The order is whatever readdir gives, so
  // comparing whole lists is reliable only for a single entry.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
      }
    }
    ::closedir(d);
    return names;
  }

  std::string read(const std::string& path) const {
    File file(path);
    // At most 65536 bytes are read and a longer file comes back cut off. A read error gives an
    // empty string.
    std::string content(1 << 16, '\0');
    const ssize_t n = readFull(file.fd(), content.data(), content.size());
    content.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return content;
  }

  std::string dir_;
};

TEST_F(FileUtilTest, ReadFullStopsAtEnd) {
  const std::string path = dir_ + "/ten";
  writeFileAtomic(path, StringPiece("0123456789"));
  File file(path);
  char buffer[100];
  // A count below the one asked for means the end was reached, so the next read returns 0.
  // preadFull takes its own offset and still finds the 6 bytes from offset 4 on.
  EXPECT_EQ(readFull(file.fd(), buffer, sizeof buffer), 10);
  EXPECT_EQ(readFull(file.fd(), buffer, sizeof buffer), 0);
  EXPECT_EQ(preadFull(file.fd(), buffer, 100, 4), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(readFull(-1, buffer, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FileUtilTest, WriteFullHardErrorAfterSomeBytes) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  // The pipe takes its capacity, then the write fails with EAGAIN.
  const std::string big(4 << 20, 'x');
  // 4 MiB is more than a pipe holds by default, and nobody reads. The result is -1 even though
  // some bytes went through, which the read below confirms, so a caller cannot learn how many were
  // written.
  EXPECT_EQ(writeFull(fds[1], big.data(), big.size()), -1);
  EXPECT_EQ(errno, EAGAIN);
  char byte;
  EXPECT_EQ(::read(fds[0], &byte, 1), 1);
  closeNoInt(fds[0]);
  closeNoInt(fds[1]);
}

TEST_F(FileUtilTest, PositionalTransfers) {
  const std::string path = dir_ + "/positional";
  File file(path, O_RDWR | O_CREAT, 0600);
  // Writing 6 bytes at offset 10 makes a file of 16 bytes whose first 10 read as zeros, and leaves
  // the file position at 0.
  EXPECT_EQ(pwriteFull(file.fd(), "abcdef", 6, 10), 6);
  EXPECT_EQ(::lseek(file.fd(), 0, SEEK_CUR), 0);
  char buffer[16];
  EXPECT_EQ(preadFull(file.fd(), buffer, 16, 0), 16);
  EXPECT_EQ(std::string(buffer + 10, 6), "abcdef");
  EXPECT_EQ(std::string(buffer, 10), std::string(10, '\0'));
  // The file is cut to 12 bytes through the descriptor and then to 11 by path, so the last read
  // finds 11.
  EXPECT_EQ(ftruncateNoInt(file.fd(), 12), 0);
  EXPECT_EQ(truncateNoInt(path.c_str(), 11), 0);
  EXPECT_EQ(preadFull(file.fd(), buffer, 16, 0), 11);
}

TEST_F(FileUtilTest, VectorTransfers) {
  const std::string path = dir_ + "/vector";
  File file(path, O_RDWR | O_CREAT, 0600);
  char a[] = "abc";
  char c[] = "defg";
  // The empty middle element must be skipped: 3 + 0 + 4 gives 7, and its null pointer is never
  // used.
  iovec out[3] = {{a, 3}, {nullptr, 0}, {c, 4}};
  EXPECT_EQ(writevFull(file.fd(), out, 3), 7);
  EXPECT_EQ(writevFull(file.fd(), out, 0), 0);
  char x[2], y[3], z[10];
  // The 7 bytes fill x and y and leave 2 for z, so the third element moves on by 2 and has 8 left.
  // A caller that needs its vector again must keep a copy.
  iovec in[3] = {{x, 2}, {y, 3}, {z, 10}};
  EXPECT_EQ(preadvFull(file.fd(), in, 3, 0), 7);
  EXPECT_EQ(std::string(x, 2) + std::string(y, 3) + std::string(z, 2), "abcdefg");
  // The vector was advanced in place: the last element is partly filled.
  EXPECT_EQ(in[2].iov_base, z + 2);
  EXPECT_EQ(in[2].iov_len, 8U);
  // The gathering write left the position at 7, and readvFull reads from the current position.
  EXPECT_EQ(::lseek(file.fd(), 0, SEEK_SET), 0);
  char r[7];
  iovec whole[2] = {{r, 4}, {r + 4, 3}};
  EXPECT_EQ(readvFull(file.fd(), whole, 2), 7);
  EXPECT_EQ(std::string(r, 7), "abcdefg");
  char tail[4] = {'W', 'X', 'Y', 'Z'};
  iovec patch[1] = {{tail, 4}};
  // Starting at offset 5, this overwrites "fg" and extends the file from 7 to 9 bytes.
  EXPECT_EQ(pwritevFull(file.fd(), patch, 1, 5), 4);
  EXPECT_EQ(read(path), "abcdeWXYZ");
}

TEST_F(FileUtilTest, RetriesInterruptedCalls) {
  struct sigaction action {};
  // The handler does nothing but must exist, since SIGUSR1 ends the process by default.
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read fails with EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The signals must hit the thread that blocks in read; one sent to the process could be
  // delivered to another thread.
  const pthread_t reader = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    // Sends up to 20 signals about a millisecond apart before the byte is written. A read that
    // returns early sets done, which ends the loop sooner.
    for (int i = 0; i < 20 && !done; ++i) {
      ::pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(::write(fds[1], "z", 1), 1);
  });
  char byte = 0;
  // The pipe stays empty while the signals arrive, so without the retry this would return -1 with
  // EINTR.
  EXPECT_EQ(readNoInt(fds[0], &byte, 1), 1);
  done = true;
  interrupter.join();
  EXPECT_EQ(byte, 'z');
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(closeNoInt(fds[0]), 0);
  // The socket overload closes the same descriptor, as the failing second close shows.
  EXPECT_EQ(closeNoInt(NetworkSocket::fromFd(fds[1])), 0);
  EXPECT_EQ(closeNoInt(fds[1]), -1);
}

TEST_F(FileUtilTest, WriteFileAtomic) {
  const std::string path = dir_ + "/atomic";
  char a[] = "abc";
  char c[] = "defg";
  iovec parts[3] = {{a, 3}, {nullptr, 0}, {c, 4}};
  writeFileAtomic(path, parts, 3, 0640);
  EXPECT_EQ(read(path), "abcdefg");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640U);
  writeFileAtomic(path, StringPiece("replaced"));
  EXPECT_EQ(read(path), "replaced");
  const unsigned char raw[] = {0, 1, 2};
  writeFileAtomic(path, ByteRange(raw, 3));
  // The explicit length is needed because the data starts with a zero byte, where a plain C string
  // would end.
  EXPECT_EQ(read(path), std::string("\0\1\2", 3));
  // Only the target remains after three writes, so each temporary file was renamed or removed.
  EXPECT_EQ(entries(), std::vector<std::string>{"atomic"});
}

TEST_F(FileUtilTest, WriteFileAtomicFailuresLeaveNoTemporary) {
  const std::string missing = dir_ + "/no-such-dir/file";
  try {
    writeFileAtomic(missing, StringPiece("x"));
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category()));
    EXPECT_EQ(std::string(e.what()).rfind("writeFileAtomic() failed to update " + missing, 0), 0U);
  }
  // The temporary is made, but the rename over a directory fails: the
  // temporary is removed and the target left alone.
  const std::string directory = dir_ + "/target-is-a-directory";
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  // No parts means empty content. This variant returns the errno value itself, not -1.
  EXPECT_EQ(writeFileAtomicNoThrow(directory, nullptr, 0), EISDIR);
  EXPECT_EQ(entries(), std::vector<std::string>{"target-is-a-directory"});
}

TEST_F(FileUtilTest, SyncedWriteAlsoSyncsTheDirectory) {
  const std::string path = dir_ + "/durable";
  const auto syncsOf = [&](SyncType type) {
    {
      // The lock is held only to reset the record. The fsync above takes the same mutex during the
      // write, so holding it across writeFileAtomic would deadlock.
      std::lock_guard<std::mutex> guard(gSyncMutex);
      gSyncedDirectories.clear();
      gRecordSyncs = true;
    }
    writeFileAtomic(path, StringPiece("data"), 0644, type);
    std::lock_guard<std::mutex> guard(gSyncMutex);
    gRecordSyncs = false;
    // The lambda returns by value, so the record is copied while the guard is still held.
    return gSyncedDirectories;
  };
  // The temporary file first, then the directory that holds the rename.
  EXPECT_EQ(syncsOf(SyncType::WITH_SYNC), (std::vector<bool>{false, true}));
  EXPECT_TRUE(syncsOf(SyncType::WITHOUT_SYNC).empty());
  EXPECT_EQ(read(path), "data");
}

TEST_F(FileUtilTest, DescriptorWrappers) {
  const std::string path = dir_ + "/wrappers";
  const int fd = openNoInt(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const int copy = dupNoInt(fd);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(dup2NoInt(fd, copy), copy);
  EXPECT_EQ(writeNoInt(fd, "ab", 2), 2);
  // The duplicate shares the file position, which stays at 2 because a positional write does not
  // move it.
  EXPECT_EQ(pwriteNoInt(copy, "c", 1, 2), 1);
  char buffer[3];
  EXPECT_EQ(preadNoInt(fd, buffer, 3, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(fsyncNoInt(fd), 0);
  EXPECT_EQ(fdatasyncNoInt(fd), 0);
  EXPECT_EQ(flockNoInt(fd, LOCK_EX), 0);
  // A second open gives a description of its own, so its lock conflicts with the one on fd.
  // LOCK_NB turns the wait into EWOULDBLOCK.
  const int other = openNoInt(path.c_str(), O_RDONLY);
  EXPECT_EQ(flockNoInt(other, LOCK_SH | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(flockNoInt(fd, LOCK_UN), 0);
  EXPECT_EQ(flockNoInt(other, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(openNoInt((dir_ + "/missing/x").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  char x[1];
  iovec v[1] = {{x, 1}};
  EXPECT_EQ(preadvNoInt(fd, v, 1, 1), 1);
  EXPECT_EQ(x[0], 'b');
  // other still has its own position at 0 and reads 'a', while the positional read before it took
  // 'b' at offset 1.
  EXPECT_EQ(readvNoInt(other, v, 1), 1);
  EXPECT_EQ(x[0], 'a');
  // v is used again as it stands, which works only because these single-call wrappers leave the
  // vector alone, unlike the Full functions.
  EXPECT_EQ(writevNoInt(fd, v, 1), 1);
  EXPECT_EQ(pwritevNoInt(fd, v, 1, 0), 1);
  EXPECT_EQ(closeNoInt(other), 0);
  EXPECT_EQ(closeNoInt(copy), 0);
  EXPECT_EQ(closeNoInt(fd), 0);
  // copy and fd were separate numbers and each needed its own close; closing one twice fails with
  // EBADF.
  EXPECT_EQ(closeNoInt(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace corval
