#include "VeskarNative/HistoryEncoder.h"

#include <algorithm>
#include <climits>
#include <memory>

extern "C" {
#include <libavutil/opt.h>
}

namespace veskar {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr uint64_t kLongestInterval = kNanosecondsPerSecond;
constexpr uint64_t kShortestInterval = kNanosecondsPerSecond / 480;
// Any rate does to learn whether the encoder takes a configuration.
constexpr AVRational kTrialRate{60, 1};

std::string ffmpegError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return std::string(what) + " failed: " + text;
}

}  // namespace

AVRational frameRateOfStamps(const std::vector<int64_t>& stamps) {
  std::vector<uint64_t> intervals;
  intervals.reserve(stamps.size());
  for (size_t i = 1; i < stamps.size(); ++i) {
    // Rising stamps from anywhere in the 64-bit range: the unsigned
    // difference is exact where the signed one could overflow.
    intervals.push_back(static_cast<uint64_t>(stamps[i]) - static_cast<uint64_t>(stamps[i - 1]));
  }
  auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  const uint64_t interval = std::clamp(*middle, kShortestInterval, kLongestInterval);
  AVRational rate;
  av_reduce(&rate.num, &rate.den, kNanosecondsPerSecond, static_cast<int64_t>(interval), INT_MAX);
  return rate;
}

AVCodecContextPtr HistoryEncoder::open(const AVCodec& codec, const VideoConfig& config,
                                       AVRational frameRate) {
  AVCodecContextPtr context(avcodec_alloc_context3(&codec));
  if (!context || codec.pix_fmts == nullptr) {
    return {};
  }
  av_opt_set(context->priv_data, "preset", "fast", 0);
  // x264 reports its settings and statistics at its info level; warnings
  // and errors still go to FFmpeg's log. A per-encoder setting, unlike
  // FFmpeg's log level, which belongs to the whole host process. Encoders
  // without the option ignore it.
  av_opt_set(context->priv_data, "x264-params", "log=1", 0);
  context->bit_rate = static_cast<int64_t>(static_cast<uint32_t>(config.bitRate));
  context->width = config.width;
  context->height = config.height;
  context->gop_size = 60;
  context->max_b_frames = 0;
  context->pix_fmt = codec.pix_fmts[0];
  context->sample_aspect_ratio = AVRational{1, 1};
  // Packets keep the frames' nanosecond stamps; the frame rate sets the
  // level and the bits each frame may spend.
  context->time_base = AVRational{1, static_cast<int>(kNanosecondsPerSecond)};
  context->framerate = frameRate;
  if (avcodec_open2(context.get(), &codec, nullptr) != 0) {
    return {};
  }
  return context;
}

bool HistoryEncoder::accepts(const AVCodec& codec, const VideoConfig& config) {
  return static_cast<bool>(open(codec, config, kTrialRate));
}

HistoryEncoder::HistoryEncoder(const AVCodec& codec, const VideoConfig& config)
    : codec_(codec), config_(config) {
  waiting_.reserve(kRateFrames);
}

std::string HistoryEncoder::encode(const AVFrame& frame, const PacketSink& store) {
  if (context_) {
    return send(frame, store);
  }
  AVFramePtr held(av_frame_clone(&frame));
  if (!held) {
    return "out of memory";
  }
  waiting_.push_back(std::move(held));
  if (waiting_.size() < kRateFrames) {
    return {};
  }
  std::vector<int64_t> stamps;
  stamps.reserve(waiting_.size());
  for (const AVFramePtr& waiting : waiting_) {
    stamps.push_back(waiting->pts);
  }
  context_ = open(codec_, config_, frameRateOfStamps(stamps));
  if (!context_) {
    return "the history encoder does not open";
  }
  std::vector<AVFramePtr> frames = std::move(waiting_);
  waiting_.clear();
  for (const AVFramePtr& waiting : frames) {
    std::string failure = send(*waiting.get(), store);
    if (!failure.empty()) {
      return failure;
    }
  }
  return {};
}

std::string HistoryEncoder::send(const AVFrame& frame, const PacketSink& store) {
  int result = avcodec_send_frame(context_.get(), &frame);
  if (result < 0) {
    return ffmpegError("avcodec_send_frame", result);
  }
  while (true) {
    auto packet = std::make_shared<AVPacketPtr>(av_packet_alloc());
    if (!*packet) {
      return "out of memory";
    }
    result = avcodec_receive_packet(context_.get(), packet->get());
    if (result == AVERROR_EOF || result == AVERROR(EAGAIN)) {
      return {};
    }
    if (result < 0) {
      return ffmpegError("avcodec_receive_packet", result);
    }
    store(std::move(packet));
  }
}

}  // namespace veskar
