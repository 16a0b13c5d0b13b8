#include "VeskarNative/VideoSession.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>

#include "H264TestStream.h"
#include "VeskarNative/FrameScaling.h"
#include "VeskarNative/SpareHistoryEncoder.h"
#include "VideoTestSupport.h"

namespace veskar {
namespace {

using test::encodeH264;
using test::eventually;
using test::TestPacket;

constexpr int64_t kInterval = 1'000'000'000 / 60;

struct CollectedLog {
  std::mutex mutex;
  std::vector<std::string> lines;

  LogSink sink() {
    return [this](std::string line) {
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    };
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

class VideoSessionTest : public testing::Test {
 protected:
  std::unique_ptr<VideoSession> makeSession(uint16_t width, uint16_t height,
                                            int64_t historySeconds = 10,
                                            int32_t bitRate = 1'000'000) {
    VideoConfig config;
    config.width = width;
    config.height = height;
    config.bitRate = bitRate;
    config.historyDuration = historySeconds * 1'000'000'000;
    auto session = VideoSession::createVideoSession(config, log.sink());
    EXPECT_TRUE(session);
    return session;
  }

  static void feed(VideoSession& session, const std::vector<TestPacket>& packets) {
    for (const TestPacket& packet : packets) {
      session.receivePacket(packet.timestampNs, packet.data);
    }
  }

  static void waitProcessed(VideoSession& session, uint64_t count) {
    ASSERT_TRUE(eventually([&] {
      VideoSessionStats stats = session.stats();
      return stats.processedPackets >= count || stats.workerEnded;
    }));
  }

  CollectedLog log;
};

int alphaRowsCovered(const std::vector<uint8_t>& buffer, int width, int height, int* first) {
  int rows = 0;
  *first = -1;
  for (int y = 0; y < height; ++y) {
    bool any = false;
    for (int x = 0; x < width; ++x) {
      any |= buffer[(size_t(y) * width + x) * 4 + 3] != 0;
    }
    if (any) {
      if (*first < 0) {
        *first = y;
      }
      ++rows;
    }
  }
  return rows;
}

TEST_F(VideoSessionTest, DecodedFramesAreLetterboxedIntoTheBuffer) {
  auto packets = encodeH264(320, 180, 12, kInterval,
                            test::uniformGray([](int i) { return test::grayLevelOfFrame(i); }));
  auto session = makeSession(320, 180);
  feed(*session, packets);
  waitProcessed(*session, packets.size());

  std::vector<uint8_t> buffer(frameBufferSize(64, 64));
  clearFrameBuffer(buffer.data(), 64, 64);
  session->fetchFrame(buffer.data(), 64, 64);
  int first = 0;
  // 320x180 into 64x64 is 64x36 at row 14: rows 0-13 and 50-63 stay zero.
  EXPECT_EQ(alphaRowsCovered(buffer, 64, 64, &first), 36);
  EXPECT_EQ(first, 14);
  // Parsing holds the last packet's frame back until the next packet, and
  // the fetch shows the frame before the newest decoded one: frame 9 of 0-11.
  const int shown = buffer[(size_t(32) * 64 + 32) * 4];
  EXPECT_NEAR(shown, test::rgbOfLuma(test::grayLevelOfFrame(9)), 3);
  EXPECT_TRUE(log.get().empty());
}

TEST_F(VideoSessionTest, NothingIsShownBeforeTheSecondDecodedFrame) {
  auto packets = encodeH264(64, 64, 3, kInterval, test::uniformGray([](int) { return 200; }));
  auto session = makeSession(64, 64);
  std::vector<uint8_t> buffer(frameBufferSize(16, 16));
  auto drawn = [&] {
    clearFrameBuffer(buffer.data(), 16, 16);
    session->fetchFrame(buffer.data(), 16, 16);
    return std::count(buffer.begin(), buffer.end(), 0) != static_cast<long>(buffer.size());
  };
  EXPECT_FALSE(drawn());
  // After two packets only the first frame is decoded.
  feed(*session, {packets[0], packets[1]});
  waitProcessed(*session, 2);
  EXPECT_FALSE(drawn());
  feed(*session, {packets[2]});
  waitProcessed(*session, 3);
  EXPECT_TRUE(drawn());
}

TEST_F(VideoSessionTest, FramesWhoseTimeFallsBackAreNotShown) {
  auto packets =
      encodeH264(64, 64, 10, kInterval, test::uniformGray([](int i) { return i < 5 ? 60 : 200; }));
  // Frames 5 and later carry time stamps older than those shown before.
  for (size_t i = 5; i < packets.size(); ++i) {
    packets[i].timestampNs = 1;
  }
  auto session = makeSession(64, 64);
  std::vector<uint8_t> buffer(frameBufferSize(8, 8));
  auto shownLevel = [&] {
    clearFrameBuffer(buffer.data(), 8, 8);
    session->fetchFrame(buffer.data(), 8, 8);
    return int{buffer[0]};
  };
  feed(*session, {packets.begin(), packets.begin() + 5});
  waitProcessed(*session, 5);
  EXPECT_NEAR(shownLevel(), test::rgbOfLuma(60), 3);
  feed(*session, {packets.begin() + 5, packets.end()});
  waitProcessed(*session, packets.size());
  EXPECT_NEAR(shownLevel(), test::rgbOfLuma(60), 3);
}

TEST_F(VideoSessionTest, PacketSizeLimitIsExact) {
  auto packets = encodeH264(64, 64, 4, kInterval, test::uniformGray([](int) { return 120; }));
  auto session = makeSession(64, 64);
  feed(*session, packets);
  // Zero bytes are valid trailing bytes of an H.264 byte stream.
  session->receivePacket(packets.size() * kInterval,
                         std::string(VideoSession::kMaxPacketBytes, '\0'));
  waitProcessed(*session, packets.size() + 1);
  EXPECT_FALSE(session->stats().workerEnded);
  EXPECT_TRUE(log.get().empty());

  session->receivePacket(0, std::string(VideoSession::kMaxPacketBytes + 1, '\0'));
  ASSERT_TRUE(eventually([&] { return session->stats().workerEnded; }));
  ASSERT_EQ(log.get().size(), 1u);
  EXPECT_NE(log.get()[0].find("32257 bytes"), std::string::npos) << log.get()[0];

  // An ended worker takes nothing more, so its queue does not grow.
  feed(*session, packets);
  EXPECT_EQ(session->stats().queuedPackets, 0u);
  // The last published frame stays visible.
  std::vector<uint8_t> buffer(frameBufferSize(8, 8));
  clearFrameBuffer(buffer.data(), 8, 8);
  session->fetchFrame(buffer.data(), 8, 8);
  EXPECT_NEAR(buffer[0], test::rgbOfLuma(120), 3);
}

TEST_F(VideoSessionTest, AStreamOfAnotherSizeEndsTheWorkerWithAMessage) {
  auto packets = encodeH264(96, 64, 4, kInterval, test::uniformGray([](int) { return 120; }));
  auto session = makeSession(64, 64);
  feed(*session, packets);
  ASSERT_TRUE(eventually([&] { return session->stats().workerEnded; }));
  ASSERT_EQ(log.get().size(), 1u);
  EXPECT_NE(log.get()[0].find("96x64"), std::string::npos) << log.get()[0];
}

TEST_F(VideoSessionTest, UndecodableBytesEndTheWorkerWithAMessage) {
  auto session = makeSession(64, 64);
  // A start code followed by a slice NAL that refers to no parameter set.
  std::string junk = std::string("\x00\x00\x00\x01\x65", 5) + std::string(64, '\xff') +
                     std::string("\x00\x00\x00\x01\x65", 5) + std::string(64, '\xff');
  session->receivePacket(0, junk);
  ASSERT_TRUE(eventually([&] { return session->stats().workerEnded; }));
  ASSERT_EQ(log.get().size(), 1u);
  EXPECT_NE(log.get()[0].find("avcodec_send_packet"), std::string::npos) << log.get()[0];
}

TEST_F(VideoSessionTest, HistoryKeepsTheConfiguredDurationAtEncoderTimeStamps) {
  const int count = 5 * 60;
  auto packets = encodeH264(128, 72, count, kInterval, test::noise());
  auto session = makeSession(128, 72, /*historySeconds=*/1, /*bitRate=*/1'000'000);
  feed(*session, packets);
  waitProcessed(*session, packets.size());
  EncodedHistory history = session->copyHistory();
  ASSERT_TRUE(history.header);
  ASSERT_GT(history.packets.size(), 100u);
  EXPECT_EQ((*history.header)->pts, 0);

  // Time stamps are those of the encoded frames: multiples of the interval,
  // rising one frame at a time.
  for (size_t i = 1; i < history.packets.size(); ++i) {
    ASSERT_EQ((*history.packets[i])->pts - (*history.packets[i - 1])->pts, kInterval) << i;
  }
  // One second of duration plus one of margin, to within a frame.
  const int64_t newest = (*history.packets.back())->pts;
  const int64_t oldest = (*history.packets.front())->pts;
  EXPECT_GE(oldest, newest - 2'000'000'000);
  EXPECT_LT(oldest, newest - 2'000'000'000 + kInterval);

  // The encoder keeps to the bit rate, which it can only do when its time
  // base matches the time stamps.
  size_t bytes = 0;
  for (const auto& packet : history.packets) {
    bytes += static_cast<size_t>((*packet)->size);
  }
  const double seconds = double(newest - oldest + kInterval) / 1e9;
  const double bitsPerSecond = double(bytes) * 8 / seconds;
  EXPECT_GT(bitsPerSecond, 0.5e6);
  EXPECT_LT(bitsPerSecond, 2.0e6);
}

// Players size a picture by its sample aspect ratio; the history says 1:1 so
// a snapshot is not stretched.
TEST_F(VideoSessionTest, HistoryDeclaresSquarePixels) {
  // Enough frames to get past the encoder's look-ahead.
  auto packets = encodeH264(128, 72, 120, kInterval, test::noise());
  auto session = makeSession(128, 72);
  feed(*session, packets);
  waitProcessed(*session, packets.size());
  EncodedHistory history = session->copyHistory();
  ASSERT_TRUE(history.header);

  AVCodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
  ASSERT_EQ(avcodec_open2(decoder.get(), decoder->codec, nullptr), 0);
  AVFramePtr frame(av_frame_alloc());
  ASSERT_EQ(avcodec_send_packet(decoder.get(), history.header->get()), 0);
  ASSERT_EQ(avcodec_send_packet(decoder.get(), nullptr), 0);
  ASSERT_EQ(avcodec_receive_frame(decoder.get(), frame.get()), 0);
  EXPECT_EQ(frame->sample_aspect_ratio.num, 1);
  EXPECT_EQ(frame->sample_aspect_ratio.den, 1);
}

TEST_F(VideoSessionTest, TimeStampsAtTheEdgeOfTheRangeDoNotOverflow) {
  auto packets = encodeH264(64, 64, 90, kInterval, test::uniformGray([](int) { return 90; }));
  for (auto& packet : packets) {
    packet.timestampNs += std::numeric_limits<int64_t>::min() + 1;
  }
  auto session = makeSession(64, 64, /*historySeconds=*/0);
  feed(*session, packets);
  waitProcessed(*session, packets.size());
  EXPECT_FALSE(session->stats().workerEnded) << (log.get().empty() ? "" : log.get()[0]);
  EXPECT_FALSE(session->copyHistory().packets.empty());
}

// A reconnect: the next session goes on with the encoder the last one left,
// and its history is its own, decodable from its first packet, with its own
// time stamps (here earlier than the last session's).
TEST_F(VideoSessionTest, ASessionGoesOnWithTheEncoderTheLastOneLeft) {
  VideoConfig config;
  config.width = 128;
  config.height = 72;
  config.bitRate = 1'000'000;
  config.historyDuration = 10'000'000'000;
  auto spare = std::make_shared<SpareHistoryEncoder>();

  auto before = encodeH264(128, 72, 90, kInterval, test::detailedScene());
  for (auto& packet : before) {
    packet.timestampNs += 10'000'000'000;
  }
  auto first = VideoSession::createVideoSession(config, log.sink(), spare);
  ASSERT_TRUE(first);
  feed(*first, before);
  waitProcessed(*first, before.size());
  first.reset();

  constexpr int kLevel = 200;
  auto after = encodeH264(128, 72, 90, kInterval, test::uniformGray([](int) { return kLevel; }));
  auto second = VideoSession::createVideoSession(config, log.sink(), spare);
  ASSERT_TRUE(second);
  feed(*second, after);
  waitProcessed(*second, after.size());
  EncodedHistory history = second->copyHistory();
  ASSERT_TRUE(history.header);
  EXPECT_EQ((*history.header)->pts, after.front().timestampNs);
  EXPECT_TRUE((*history.header)->flags & AV_PKT_FLAG_KEY);
  ASSERT_FALSE(history.packets.empty());
  EXPECT_LE((*history.packets.back())->pts, after.back().timestampNs);

  // Every frame decoded from the history is the second stream's picture.
  AVCodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
  ASSERT_EQ(avcodec_open2(decoder.get(), decoder->codec, nullptr), 0);
  history.packets.insert(history.packets.begin(), history.header);
  AVFramePtr frame(av_frame_alloc());
  size_t decoded = 0;
  auto receiveAll = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      ++decoded;
      const int centre = frame->data[0][(frame->height / 2) * frame->linesize[0] + frame->width / 2];
      EXPECT_NEAR(centre, kLevel, 3) << "frame " << decoded;
    }
  };
  for (const SharedPacket& packet : history.packets) {
    ASSERT_EQ(avcodec_send_packet(decoder.get(), packet->get()), 0);
    receiveAll();
  }
  ASSERT_EQ(avcodec_send_packet(decoder.get(), nullptr), 0);
  receiveAll();
  EXPECT_EQ(decoded, history.packets.size());
  EXPECT_TRUE(log.get().empty());

  // The second session left the encoder in turn; one of another size is not
  // handed out.
  second.reset();
  VideoConfig other = config;
  other.width = 64;
  EXPECT_FALSE(spare->take(other));
  second = VideoSession::createVideoSession(config, log.sink(), spare);
  second.reset();
  EXPECT_TRUE(spare->take(config));
  EXPECT_FALSE(spare->take(config));
}

// The encoder counts a history's time from its first stamp; a stream that
// then jumps across more than the 64-bit range ends with a message instead of
// wrapping around.
TEST_F(VideoSessionTest, TimeStampsSpanningMoreThanTheRangeEndTheWorker) {
  auto packets = encodeH264(64, 64, 12, kInterval, test::uniformGray([](int) { return 90; }));
  for (size_t i = 0; i < packets.size(); ++i) {
    const int64_t steps = static_cast<int64_t>(i);
    packets[i].timestampNs = i < 6 ? std::numeric_limits<int64_t>::min() + steps * kInterval
                                   : std::numeric_limits<int64_t>::max() - 20 + steps;
  }
  auto session = makeSession(64, 64);
  feed(*session, packets);
  ASSERT_TRUE(eventually([&] { return session->stats().workerEnded; }));
  ASSERT_EQ(log.get().size(), 1u);
  EXPECT_NE(log.get()[0].find("64 bits"), std::string::npos) << log.get()[0];
}

TEST_F(VideoSessionTest, EncoderTakesTheBitRateAsUnsigned) {
  // 0x80000000 read as signed would be negative, which no encoder opens with.
  auto session = makeSession(64, 64, 1, static_cast<int32_t>(0x80000000u));
  EXPECT_TRUE(session);
}

TEST_F(VideoSessionTest, SizesTheEncoderCannotTakeGiveNoSession) {
  VideoConfig config;
  config.width = 0;
  config.height = 0;
  config.bitRate = 1'000'000;
  EXPECT_FALSE(VideoSession::createVideoSession(config, nullptr));
}

TEST_F(VideoSessionTest, PacketSinkFeedsTheSessionAndOutlivesIt) {
  auto packets = encodeH264(64, 64, 3, kInterval, test::uniformGray([](int) { return 77; }));
  auto session = makeSession(64, 64);
  VideoSession::PacketSink sink = session->packetSink();
  for (const auto& packet : packets) {
    sink(packet.timestampNs, packet.data);
  }
  waitProcessed(*session, packets.size());
  std::vector<uint8_t> buffer(frameBufferSize(8, 8));
  clearFrameBuffer(buffer.data(), 8, 8);
  session->fetchFrame(buffer.data(), 8, 8);
  EXPECT_NEAR(buffer[0], test::rgbOfLuma(77), 3);
  session.reset();
  // After the session is gone the sink only drops what it is given.
  sink(0, packets[0].data);
}

// The simulated headset's sample (1280x720 with SMPTE bars on top, made at
// set-up), fed in pieces that ignore frame boundaries as a stream may deliver
// them, decodes into the picture of the bars.
TEST_F(VideoSessionTest, TheSimulatedHeadsetSampleDecodesIntoItsPicture) {
  std::ifstream file(std::string(NATIVE_SOURCE_DIR) + "/build/simulated-headset/sample.h264",
                     std::ios::binary);
  if (!file) {
    GTEST_SKIP() << "no sample video; scripts/setup.sh makes it";
  }
  std::string sample((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  constexpr size_t kPiece = 4096;
  auto session = makeSession(1280, 720);
  uint64_t pieces = 0;
  for (size_t pos = 0; pos < sample.size(); pos += kPiece, ++pieces) {
    session->receivePacket(int64_t(pieces) * (1'000'000'000 / 72), sample.substr(pos, kPiece));
  }
  waitProcessed(*session, pieces);
  ASSERT_FALSE(session->stats().workerEnded) << testing::PrintToString(log.get());

  std::vector<uint8_t> buffer(frameBufferSize(1280, 720));
  clearFrameBuffer(buffer.data(), 1280, 720);
  session->fetchFrame(buffer.data(), 1280, 720);
  struct Point {
    int x;
    uint8_t r, g, b;
  };
  // Row 100 crosses the pillars and the seven 75% bars.
  const Point points[] = {{80, 102, 102, 102}, {229, 191, 191, 191}, {366, 191, 191, 0},
                          {503, 0, 191, 191},  {640, 0, 191, 0},     {777, 191, 0, 191},
                          {914, 191, 0, 0},    {1051, 0, 0, 191},    {1200, 102, 102, 102}};
  for (const Point& p : points) {
    const uint8_t* px = &buffer[(size_t(100) * 1280 + p.x) * 4];
    EXPECT_NEAR(px[0], p.r, 40) << "x=" << p.x;
    EXPECT_NEAR(px[1], p.g, 40) << "x=" << p.x;
    EXPECT_NEAR(px[2], p.b, 40) << "x=" << p.x;
    EXPECT_EQ(px[3], 255) << "x=" << p.x;
  }
}

TEST_F(VideoSessionTest, NoSnapshotBeforeTheFirstEncodedPacket) {
  auto session = makeSession(64, 64);
  EXPECT_FALSE(session->createSnapshot());
}

}  // namespace
}  // namespace veskar
