/*
 * Checks the buffered random device with a fake source, then the public generators with real
 * randomness. The fake source logs the size of each request and fills the data with the request's
 * number, so tests can see when the buffer was refilled and which fill each byte came from. That
 * log is global, and the fixture clears it before each of its tests.
 */
#include "corval/Random.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corval {
namespace {

using detail::BufferedRandomDevice;

// Records every request the device makes of its source.
std::vector<size_t> sourceRequests;

void recordingSource(void* data, size_t size) {
  sourceRequests.push_back(size);
  // The size is read after the push, so the first request writes bytes of 1 and the second bytes
  // of 2.
  std::memset(data, static_cast<int>(sourceRequests.size()), size);
}

class RandomDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { sourceRequests.clear(); }
  BufferedRandomDevice device{BufferedRandomDevice::kDefaultBufferSize, &recordingSource};
};

TEST_F(RandomDeviceTest, RefillsWholeBufferWhenRequestDoesNotFit) {
  unsigned char out[100];
  device.get(out, 100);
  // The source is asked for the whole 128-byte buffer, not the 100 bytes wanted, which leaves 28.
  EXPECT_EQ(sourceRequests, std::vector<size_t>{128});
  EXPECT_EQ(device.remaining(), 28u);
  device.get(out, 100);
  EXPECT_EQ(sourceRequests, (std::vector<size_t>{128, 128}));
  EXPECT_EQ(device.remaining(), 56u);
  // 28 bytes of the first fill, then 72 of the second.
  EXPECT_EQ(std::count(out, out + 100, 1), 28);
  EXPECT_EQ(std::count(out, out + 100, 2), 72);
  // A request for exactly what remains is served without a refill.
  device.get(out, 56);
  EXPECT_EQ(sourceRequests.size(), 2u);
  EXPECT_EQ(device.remaining(), 0u);
}

TEST_F(RandomDeviceTest, LargeRequestsBypassTheBuffer) {
  unsigned char small[10];
  device.get(small, 10);
  std::vector<unsigned char> big(128);
  // A request as large as the buffer goes straight to the source. The 118 buffered bytes stay, and
  // all 128 bytes come from request 2.
  device.get(big.data(), big.size());
  EXPECT_EQ(sourceRequests, (std::vector<size_t>{128, 128}));
  EXPECT_EQ(device.remaining(), 118u);
  EXPECT_EQ(std::count(big.begin(), big.end(), 2), 128);
}

TEST_F(RandomDeviceTest, ZeroBytesOnFreshDeviceRefills) {
  // Even a request for nothing fills a fresh device.
  device.get(nullptr, 0);
  EXPECT_EQ(sourceRequests, std::vector<size_t>{128});
  EXPECT_EQ(device.remaining(), 128u);
}

TEST_F(RandomDeviceTest, NewEpochDiscardsBufferedBytes) {
  unsigned char out[4];
  device.get(out, 4);
  // The 124 bytes left over are dropped, so the next 4 come from a new fill: 128 - 4 = 124.
  BufferedRandomDevice::notifyNewGlobalEpoch();
  device.get(out, 4);
  EXPECT_EQ(sourceRequests, (std::vector<size_t>{128, 128}));
  EXPECT_EQ(device.remaining(), 124u);
}

TEST_F(RandomDeviceTest, ForkChildDiscardsBufferedBytes) {
  unsigned char out[4];
  device.get(out, 4);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit code, since test failures recorded there would not reach
  // the parent. It leaves with _exit to skip the exit handlers inherited from the parent.
  if (pid == 0) {
    device.get(out, 4);
    ::_exit(sourceRequests.size() == 2 && device.remaining() == 124 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  device.get(out, 4);  // the parent keeps its bytes
  // The child's second request happened in its own copy of memory, so the parent still sees one.
  EXPECT_EQ(sourceRequests.size(), 1u);
}

TEST(Random, SecureBytesVary) {
  std::vector<unsigned char> a(1000);
  std::vector<unsigned char> b(1000);
  Random::secureRandom(a.data(), a.size());
  // Fills b in 100 small calls where a took one large one, to cover both request sizes.
  for (size_t i = 0; i < b.size(); i += 10) {
    Random::secureRandom(&b[i], 10);
  }
  // Two equal runs of 1000 random bytes are too unlikely to matter.
  EXPECT_NE(a, b);
  EXPECT_NE(Random::secureRandom<uint64_t>(), Random::secureRandom<uint64_t>());
}

TEST(Random, ThreadsHaveIndependentGenerators) {
  std::vector<uint32_t> first(64);
  std::vector<uint32_t> second(64);
  std::thread([&] {
    for (auto& v : first) {
      v = Random::rand32();
    }
  }).join();
  std::thread([&] {
    for (auto& v : second) {
      v = Random::rand32();
    }
  }).join();
  EXPECT_NE(first, second);
  std::uniform_int_distribution<int> dist(1, 6);
  // The generator has to work as an engine for standard distributions.
  ThreadLocalPRNG prng;
  int roll = dist(prng);
  EXPECT_GE(roll, 1);
  EXPECT_LE(roll, 6);
  auto gen = Random::create();
  auto gen2 = Random::create();
  EXPECT_NE(gen(), gen2());
}

}  // namespace
}  // namespace corval
