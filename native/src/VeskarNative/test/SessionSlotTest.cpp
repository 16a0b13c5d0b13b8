#include "VeskarNative/SessionSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "H264TestStream.h"
#include "VeskarNative/FrameScaling.h"
#include "VeskarNative/VideoSession.h"

namespace veskar {
namespace {

// A fetch that runs while another thread rebuilds the session keeps the
// session it started with alive; under AddressSanitizer any use of a freed
// session would end the test.
TEST(SessionSlot, FetchDuringRebuildUsesALiveSession) {
  const auto packets = test::encodeH264(64, 64, 6, 1'000'000'000 / 60,
                                        test::uniformGray([](int i) { return 40 + 20 * i; }));
  VideoConfig config{64, 64, 500'000, 1'000'000'000};
  SessionSlot<VideoSession> slot;
  std::atomic<bool> done{false};
  std::atomic<int> fetchesWithSession{0};

  std::thread fetcher([&] {
    std::vector<uint8_t> buffer(frameBufferSize(32, 32));
    while (!done.load()) {
      if (auto session = slot.get()) {
        clearFrameBuffer(buffer.data(), 32, 32);
        session->fetchFrame(buffer.data(), 32, 32);
        if (auto snapshot = session->createSnapshot()) {
          snapshot->seek(0);
        }
        ++fetchesWithSession;
      }
    }
  });
  for (int rebuild = 0; rebuild < 20; ++rebuild) {
    std::shared_ptr<VideoSession> session = VideoSession::createVideoSession(config, nullptr);
    ASSERT_TRUE(session);
    for (const auto& packet : packets) {
      session->receivePacket(packet.timestampNs, packet.data);
    }
    slot.reset(std::move(session));
    if (rebuild % 5 == 4) {
      slot.reset();
    }
  }
  slot.reset();
  done.store(true);
  fetcher.join();
  EXPECT_FALSE(slot);
}

TEST(SessionSlot, ReplacedSessionIsFreedByItsLastUser) {
  struct Tracked {
    explicit Tracked(bool* freed) : freed(freed) {}
    ~Tracked() { *freed = true; }
    bool* freed;
  };
  bool freed = false;
  SessionSlot<Tracked> slot;
  slot.reset(std::make_shared<Tracked>(&freed));
  auto user = slot.get();
  slot.reset();
  EXPECT_FALSE(freed);
  user.reset();
  EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace veskar
