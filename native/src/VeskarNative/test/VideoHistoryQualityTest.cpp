// The history as the session encodes it from its first frame: a live stream
// of a detailed scene at 1280x720 and 72 frames a second, 4 Mbit/s asked.
// Each of the first three seconds must keep to the bit rate and look as good
// as an encoding of the same frames by an encoder that is told the frame
// rate in its time base.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "H264TestStream.h"
#include "VeskarNative/HistoryEncoder.h"
#include "VeskarNative/VideoSession.h"
#include "VideoTestSupport.h"

namespace veskar {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRate = 72;
constexpr int64_t kInterval = 1'000'000'000 / kRate;
constexpr int64_t kBitRate = 4'000'000;
constexpr int kSeconds = 3;
// Past the three seconds, enough frames to push them through the
// encoder's look-ahead and threads.
constexpr int kFrames = (kSeconds + 1) * kRate;

// What FFmpeg logs at warning level or worse, from any context, while an
// instance lives. FFmpeg's log callback is process-wide; the test owns the
// process.
class FFmpegWarnings {
 public:
  FFmpegWarnings() {
    active_ = this;
    av_log_set_callback(&FFmpegWarnings::callback);
  }
  ~FFmpegWarnings() {
    av_log_set_callback(av_log_default_callback);
    active_ = nullptr;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines of info level, which FFmpeg prints by default too.
  std::vector<std::string> infoLines() {
    std::lock_guard lock(mutex_);
    return info_;
  }

 private:
  static void callback(void* context, int level, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    const AVClass* avClass = context != nullptr ? *static_cast<AVClass**>(context) : nullptr;
    std::string line =
        std::string(avClass != nullptr ? avClass->item_name(context) : "") + ": " + text;
    std::lock_guard lock(active_->mutex_);
    if (level <= AV_LOG_WARNING) {
      active_->lines_.push_back(std::move(line));
    } else if (level <= AV_LOG_INFO) {
      active_->info_.push_back(std::move(line));
    }
  }

  static inline FFmpegWarnings* active_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> info_;
};

// Decodes one H.264 stream frame by frame.
class FrameReader {
 public:
  FrameReader() : decoder_(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264))) {
    EXPECT_EQ(avcodec_open2(decoder_.get(), decoder_->codec, nullptr), 0);
  }
  // Hands the decoder one packet; null ends the stream.
  void send(const AVPacket* packet) { ASSERT_EQ(avcodec_send_packet(decoder_.get(), packet), 0); }
  // The next decoded frame, or null when the decoder needs more.
  AVFramePtr next() {
    AVFramePtr frame(av_frame_alloc());
    return avcodec_receive_frame(decoder_.get(), frame.get()) == 0 ? std::move(frame)
                                                                   : AVFramePtr();
  }

 private:
  AVCodecContextPtr decoder_;
};

double lumaMse(const AVFrame& a, const AVFrame& b) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* rowA = a.data[0] + y * a.linesize[0];
    const uint8_t* rowB = b.data[0] + y * b.linesize[0];
    for (int x = 0; x < a.width; ++x) {
      const int d = rowA[x] - rowB[x];
      sum += d * d;
    }
  }
  return sum / (double(a.width) * a.height);
}

double psnr(double mse) { return mse == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 / mse); }

// The reference: the same encoder settings as the history's, but a time
// base of one frame and frame numbers as time stamps.
AVCodecContextPtr openReferenceEncoder() {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  AVCodecContextPtr context(avcodec_alloc_context3(codec));
  av_opt_set(context->priv_data, "preset", "fast", 0);
  av_opt_set(context->priv_data, "x264-params", "log=1", 0);
  context->bit_rate = kBitRate;
  context->width = kWidth;
  context->height = kHeight;
  context->gop_size = 60;
  context->max_b_frames = 0;
  context->pix_fmt = codec->pix_fmts[0];
  context->sample_aspect_ratio = AVRational{1, 1};
  // The rate control depends on the number of threads.
  context->thread_count = HistoryEncoder::defaultThreads();
  context->time_base = AVRational{1, kRate};
  context->framerate = AVRational{kRate, 1};
  EXPECT_EQ(avcodec_open2(context.get(), codec, nullptr), 0);
  return context;
}

struct SecondFigures {
  double historyBits = 0;
  double historyPsnrSum = 0;
  double referencePsnrSum = 0;
  int historyFrames = 0;
  int referenceFrames = 0;
};

TEST(VideoHistoryQualityTest, FirstSecondsKeepTheBitRateAndTheQualityOfAFrameRateTimeBase) {
  // The headset's stream, cut to the session's packet limit; the pieces of
  // one frame share its time stamp.
  const std::vector<test::TestPacket> frames =
      test::encodeH264(kWidth, kHeight, kFrames, kInterval, test::detailedScene(), kRate, kBitRate);
  ASSERT_EQ(frames.size(), size_t(kFrames));

  VideoConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.bitRate = kBitRate;
  config.historyDuration = 60'000'000'000;
  std::vector<std::string> warnings;
  EncodedHistory history;
  {
    FFmpegWarnings log;
    auto session = VideoSession::createVideoSession(config, nullptr);
    ASSERT_TRUE(session);
    uint64_t pieces = 0;
    for (const test::TestPacket& frame : frames) {
      for (size_t at = 0; at < frame.data.size(); at += VideoSession::kMaxPacketBytes, ++pieces) {
        session->receivePacket(frame.timestampNs,
                               frame.data.substr(at, VideoSession::kMaxPacketBytes));
      }
    }
    ASSERT_TRUE(test::eventually([&] {
      VideoSessionStats stats = session->stats();
      return stats.processedPackets == pieces || stats.workerEnded;
    }));
    ASSERT_FALSE(session->stats().workerEnded);
    history = session->copyHistory();
    session.reset();
    warnings = log.lines();
  }
  EXPECT_EQ(warnings, std::vector<std::string>{});
  ASSERT_TRUE(history.header);
  EXPECT_EQ((*history.header)->pts, 0);

  // Time stamp -> frame number, and the live frames (decoded here from the
  // same bytes as in the session), kept until both encodings of them have
  // been compared.
  std::map<int64_t, int> frameOf;
  for (int i = 0; i < kFrames; ++i) {
    frameOf[frames[size_t(i)].timestampNs] = i;
  }
  std::map<int, AVFramePtr> live;
  std::vector<SecondFigures> seconds(kSeconds);
  auto secondOf = [](int frame) { return frame / kRate; };
  std::map<int, int> comparisonsDone;
  auto compare = [&](int index, const AVFrame& encoded, bool fromHistory) {
    if (secondOf(index) >= kSeconds) {
      return;
    }
    auto found = live.find(index);
    ASSERT_NE(found, live.end()) << index;
    SecondFigures& second = seconds[size_t(secondOf(index))];
    const double value = psnr(lumaMse(*found->second.get(), encoded));
    if (fromHistory) {
      second.historyPsnrSum += value;
      ++second.historyFrames;
    } else {
      second.referencePsnrSum += value;
      ++second.referenceFrames;
    }
    if (++comparisonsDone[index] == 2) {
      live.erase(found);
    }
  };

  seconds[0].historyBits += 8.0 * (*history.header)->size;
  for (const SharedPacket& packet : history.packets) {
    const int second = secondOf(frameOf.at((*packet)->pts));
    if (second < kSeconds) {
      seconds[size_t(second)].historyBits += 8.0 * (*packet)->size;
    }
  }

  FrameReader liveReader;
  FrameReader historyReader;
  FrameReader referenceReader;
  AVCodecContextPtr reference = openReferenceEncoder();
  historyReader.send(history.header->get());
  size_t historyNext = 0;
  auto readHistory = [&] {
    while (AVFramePtr frame = historyReader.next()) {
      compare(frameOf.at(frame->pts), *frame.get(), true);
    }
  };
  auto readReference = [&] {
    AVPacketPtr packet(av_packet_alloc());
    while (avcodec_receive_packet(reference.get(), packet.get()) == 0) {
      referenceReader.send(packet.get());
      av_packet_unref(packet.get());
      while (AVFramePtr frame = referenceReader.next()) {
        compare(int(frame->pts), *frame.get(), false);
      }
    }
  };
  // Every frame goes to the reference, so that the compared ones are
  // encoded with a full look-ahead, as in the session.
  for (int i = 0; i < kFrames; ++i) {
    AVPacketPtr packet(av_packet_alloc());
    packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(frames[size_t(i)].data.data()));
    packet->size = int(frames[size_t(i)].data.size());
    packet->pts = frames[size_t(i)].timestampNs;
    liveReader.send(packet.get());
    while (AVFramePtr frame = liveReader.next()) {
      const int index = frameOf.at(frame->pts);
      AVFramePtr input(av_frame_clone(frame.get()));
      input->pts = index;
      input->pict_type = AV_PICTURE_TYPE_NONE;
      ASSERT_EQ(avcodec_send_frame(reference.get(), input.get()), 0);
      if (secondOf(index) < kSeconds) {
        live.emplace(index, std::move(frame));
      }
      readReference();
      // The history's packets up to this frame.
      while (historyNext < history.packets.size() &&
             frameOf.at((*history.packets[historyNext])->pts) <= index) {
        historyReader.send(history.packets[historyNext++]->get());
        readHistory();
      }
    }
  }
  ASSERT_EQ(avcodec_send_frame(reference.get(), nullptr), 0);
  readReference();
  historyReader.send(nullptr);
  readHistory();

  for (int s = 0; s < kSeconds; ++s) {
    const SecondFigures& second = seconds[size_t(s)];
    ASSERT_EQ(second.historyFrames, kRate) << "second " << s;
    ASSERT_EQ(second.referenceFrames, kRate) << "second " << s;
    const double historyPsnr = second.historyPsnrSum / kRate;
    const double referencePsnr = second.referencePsnrSum / kRate;
    std::printf("second %d: history %.0f bit/s, PSNR-Y %.2f dB; reference PSNR-Y %.2f dB\n", s,
                second.historyBits, historyPsnr, referencePsnr);
    EXPECT_NEAR(second.historyBits, kBitRate, 0.25 * kBitRate) << "second " << s;
    EXPECT_NEAR(historyPsnr, referencePsnr, 0.3) << "second " << s;
  }
}

// Warnings of the history encoder still reach FFmpeg's log (a frame rate no
// level allows makes one); its progress and statistics do not.
TEST(VideoHistoryQualityTest, TheHistoryEncoderLogsWarningsButNotItsProgress) {
  VideoConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.bitRate = kBitRate;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  FFmpegWarnings log;
  {
    AVCodecContextPtr encoder = HistoryEncoder::open(*codec, config, AVRational{kRate, 1});
    ASSERT_TRUE(encoder);
  }
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
  {
    AVCodecContextPtr encoder = HistoryEncoder::open(*codec, config, AVRational{1'000'000'000, 1});
    ASSERT_TRUE(encoder);
  }
  const std::vector<std::string> warnings = log.lines();
  ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
  EXPECT_NE(warnings[0].find("level limit"), std::string::npos) << warnings[0];
  EXPECT_EQ(log.infoLines(), std::vector<std::string>{});
}

struct RateCase {
  const char* what;
  std::vector<int64_t> stamps;
  double framesPerSecond;
};

TEST(VideoHistoryQualityTest, FrameRateIsTheMedianIntervalWithinBounds) {
  const int64_t low = std::numeric_limits<int64_t>::min();
  const RateCase cases[] = {
      {"even", {0, 13'888'889, 27'777'778, 41'666'667}, 72.0},
      {"one late frame", {0, 16'666'667, 60'000'000, 76'666'667}, 60.0},
      {"two frames", {5, 11'111'116}, 90.0},
      {"a stalled start", {0, 5'000'000'000, 10'000'000'000, 15'000'000'000}, 1.0},
      {"a burst", {0, 1, 2, 3}, 480.0},
      {"across the whole range", {low, -1, std::numeric_limits<int64_t>::max()}, 1.0},
      {"at the bottom of the range", {low, low + 8'333'333, low + 16'666'666}, 120.0},
  };
  for (const RateCase& c : cases) {
    const AVRational rate = frameRateOfStamps(c.stamps);
    EXPECT_NEAR(av_q2d(rate), c.framesPerSecond, 0.01) << c.what;
  }
}

}  // namespace
}  // namespace veskar
