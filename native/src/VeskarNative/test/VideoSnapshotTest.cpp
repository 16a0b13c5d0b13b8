/*
 * Checks that a VideoSnapshot player draws the right frame for a time. Suite set-up runs 150
 * encoded gray frames through a VideoSession and keeps a copy of its history. Most tests build a
 * player over those shared packets, seek by nanosecond time stamp and poll fetchFrame until the
 * centre pixel is opaque. Since the gray level depends on the frame index, the drawn value tells
 * which frame was decoded.
 */
#include "VeskarNative/VideoSnapshot.h"

#include <gtest/gtest.h>

#include "H264TestStream.h"
#include "VeskarNative/FrameScaling.h"
#include "VeskarNative/VideoSession.h"
#include "VideoTestSupport.h"

namespace veskar {
namespace {

using test::eventually;

constexpr int64_t kInterval = 1'000'000'000 / 60;
constexpr int kFrames = 150;

// One session's history of 150 frames, each of its own gray level, made once
// for all tests.
class VideoSnapshotTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    VideoConfig config;
    config.width = 64;
    config.height = 64;
    config.bitRate = 1'000'000;
    // The 150 frames span 2.5 seconds, well inside these ten, so the history drops none for age.
    config.historyDuration = 10'000'000'000;
    auto session = VideoSession::createVideoSession(config, nullptr);
    ASSERT_TRUE(session);
    auto packets =
        test::encodeH264(64, 64, kFrames, kInterval,
                         test::uniformGray([](int i) { return test::grayLevelOfFrame(i); }));
    for (const auto& packet : packets) {
      session->receivePacket(packet.timestampNs, packet.data);
    }
    // Copying earlier would give a shorter history, as packets are processed asynchronously.
    ASSERT_TRUE(eventually([&] { return session->stats().processedPackets == packets.size(); }));
    // The copy outlives the session, which ends with this function.
    history_ = new EncodedHistory(session->copyHistory());
  }
  static void TearDownTestSuite() {
    delete history_;
    history_ = nullptr;
  }

  static std::unique_ptr<VideoSnapshot> makePlayer() {
    auto player = VideoSnapshot::createVideoSnapshot(history_->header, history_->packets);
    EXPECT_TRUE(player);
    return player;
  }

  // The gray value drawn at the centre of an 8x8 fetch, or -1 if nothing is
  // drawn.
  static int drawn(VideoSnapshot& player) {
    std::vector<uint8_t> buffer(frameBufferSize(8, 8));
    clearFrameBuffer(buffer.data(), 8, 8);
    player.fetchFrame(buffer.data(), 8, 8);
    // For the centre pixel, (4 * 8 + 4) * 4 = 144 is its first colour byte and 147 its alpha. The
    // clear beforehand leaves alpha zero wherever the player draws nothing, so black is still told
    // apart from no picture.
    return buffer[(4 * 8 + 4) * 4 + 3] == 0 ? -1 : buffer[(4 * 8 + 4) * 4];
  }

  // Returns the first value drawn, so after a second seek a picture left from the former one would
  // fail the comparison.
  static int waitDrawn(VideoSnapshot& player) {
    int value = -1;
    EXPECT_TRUE(eventually([&] { return (value = drawn(player)) >= 0; }));
    return value;
  }

  static int expectedOfFrame(int64_t index) {
    return test::rgbOfLuma(test::grayLevelOfFrame(static_cast<int>(index)));
  }

  // Looks only at the packets, not at the separate header, which is a key frame too. A result of
  // -1 means there is none.
  static int64_t firstKeyTime() {
    for (const auto& packet : history_->packets) {
      if (((*packet)->flags & AV_PKT_FLAG_KEY) != 0) {
        return (*packet)->pts;
      }
    }
    return -1;
  }

  static EncodedHistory* history_;
};

EncodedHistory* VideoSnapshotTest::history_ = nullptr;

TEST_F(VideoSnapshotTest, HistoryCoversAKeyFrameAndFramesAfterIt) {
  ASSERT_GT(history_->packets.size(), 80u);
  EXPECT_EQ((*history_->header)->flags & AV_PKT_FLAG_KEY, AV_PKT_FLAG_KEY);
  EXPECT_GE(firstKeyTime(), 0);
  EXPECT_LT(firstKeyTime(), 61 * kInterval);
}

TEST_F(VideoSnapshotTest, SeekRendersTheFrameOfThatTime) {
  auto player = makePlayer();
  EXPECT_EQ(drawn(*player), -1) << "drawn before the first seek";
  // Time stamps are whole multiples of kInterval, so the division gives the exact frame index.
  const int64_t key = firstKeyTime() / kInterval;
  for (int64_t index : {key, key + 1, key + 10, key + 23}) {
    player->seek(index * kInterval);
    EXPECT_NEAR(waitDrawn(*player), expectedOfFrame(index), 4) << "frame " << index;
  }
  // Between two frames the earlier one shows.
  player->seek((key + 5) * kInterval + kInterval / 2);
  EXPECT_NEAR(waitDrawn(*player), expectedOfFrame(key + 5), 4);
}

TEST_F(VideoSnapshotTest, SeekPastTheNewestShowsTheNewest) {
  auto player = makePlayer();
  player->seek(std::numeric_limits<int64_t>::max());
  // The index comes from the last packet, not from kFrames - 1, because the parser and the
  // encoder's look-ahead hold back the final frames.
  const int64_t newest = (*history_->packets.back())->pts / kInterval;
  EXPECT_NEAR(waitDrawn(*player), expectedOfFrame(newest), 4);
}

TEST_F(VideoSnapshotTest, RepeatedAndSupersededSeeksEndPublished) {
  auto player = makePlayer();
  const int64_t key = firstKeyTime() / kInterval;
  player->seek((key + 3) * kInterval);
  EXPECT_NEAR(waitDrawn(*player), expectedOfFrame(key + 3), 4);
  // The same time again must still end with a picture, though the target frame has not changed.
  player->seek((key + 3) * kInterval);
  EXPECT_NEAR(waitDrawn(*player), expectedOfFrame(key + 3), 4);
  // A seek made while another is decoding wins.
  player->seek((key + 20) * kInterval);
  player->seek((key + 7) * kInterval);
  // Frame key + 20 must not appear here even briefly, as waitDrawn accepts the first picture it
  // sees.
  EXPECT_NEAR(waitDrawn(*player), expectedOfFrame(key + 7), 4);
}

TEST_F(VideoSnapshotTest, SeekBeforeTheFirstKeyFrameDrawsNothingAndTheNextSeekWorks) {
  auto player = makePlayer();
  // One nanosecond before the key frame, no listed packet can start decoding. The seek that
  // follows shows that such a request leaves the player usable.
  player->seek(firstKeyTime() - 1);
  EXPECT_EQ(drawn(*player), -1);
  const int64_t key = firstKeyTime() / kInterval;
  player->seek(key * kInterval);
  EXPECT_NEAR(waitDrawn(*player), expectedOfFrame(key), 4);
}

TEST_F(VideoSnapshotTest, AnEmptyListFailsEveryRequest) {
  // A header alone is enough to create a player, but with no packets even the largest time finds
  // no frame.
  auto player = VideoSnapshot::createVideoSnapshot(history_->header, {});
  ASSERT_TRUE(player);
  player->seek(0);
  player->seek(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(drawn(*player), -1);
}

TEST_F(VideoSnapshotTest, SnapshotFromTheSessionOutlivesIt) {
  VideoConfig config;
  config.width = 64;
  config.height = 64;
  config.bitRate = 1'000'000;
  config.historyDuration = 10'000'000'000;
  auto session = VideoSession::createVideoSession(config, nullptr);
  ASSERT_TRUE(session);
  auto packets =
      test::encodeH264(64, 64, kFrames, kInterval, test::uniformGray([](int) { return 150; }));
  for (const auto& packet : packets) {
    session->receivePacket(packet.timestampNs, packet.data);
  }
  ASSERT_TRUE(eventually([&] { return session->stats().processedPackets == packets.size(); }));
  auto player = session->createSnapshot();
  ASSERT_TRUE(player);
  // The session goes before the first seek, so decoding has to work from what the snapshot itself
  // holds.
  session.reset();
  player->seek(std::numeric_limits<int64_t>::max());
  EXPECT_NEAR(waitDrawn(*player), test::rgbOfLuma(150), 4);
}

}  // namespace
}  // namespace veskar
