#include "VeskarNative/HistoryEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
}

namespace veskar {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr uint64_t kLongestInterval = kNanosecondsPerSecond;
constexpr uint64_t kShortestInterval = kNanosecondsPerSecond / 480;
constexpr AVRational kNanosecond{1, static_cast<int>(kNanosecondsPerSecond)};
// The encoder's own choice is 1.5 threads a core. Each thread holds frames
// of its own, all resident once 2 MB pages back them: at 1280x720 and 72 fps
// 8 threads encode about 2.1 times as fast as the stream comes, at 250 MB,
// and 22 (a 15-core machine) 2.3 times, at 400 MB.
constexpr int kMostThreads = 8;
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
                                       AVRational frameRate, int threads) {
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
  // A forced keyframe (the start of a new history) must be an IDR frame:
  // it carries the stream headers and needs no earlier frame.
  av_opt_set(context->priv_data, "forced-idr", "1", 0);
  context->thread_count = threads != 0 ? threads : defaultThreads();
  context->bit_rate = static_cast<int64_t>(static_cast<uint32_t>(config.bitRate));
  context->width = config.width;
  context->height = config.height;
  context->gop_size = 60;
  context->max_b_frames = 0;
  context->pix_fmt = codec.pix_fmts[0];
  context->sample_aspect_ratio = AVRational{1, 1};
  // Packets keep the frames' nanosecond stamps; the frame rate sets the
  // level and the bits each frame may spend.
  context->time_base = kNanosecond;
  context->framerate = frameRate;
  if (avcodec_open2(context.get(), &codec, nullptr) != 0) {
    return {};
  }
  return context;
}

int HistoryEncoder::defaultThreads() { return std::min(av_cpu_count() * 3 / 2, kMostThreads); }

bool HistoryEncoder::accepts(const AVCodec& codec, const VideoConfig& config) {
  // One thread takes the same settings; more would only cost memory.
  return static_cast<bool>(open(codec, config, kTrialRate, 1));
}

HistoryEncoder::HistoryEncoder(const AVCodec& codec, const VideoConfig& config)
    : codec_(codec), config_(config) {
  waiting_.reserve(kRateFrames);
}

bool HistoryEncoder::encodes(const VideoConfig& config) const {
  return config.width == config_.width && config.height == config_.height &&
         config.bitRate == config_.bitRate;
}

void HistoryEncoder::startNewHistory() {
  waiting_.clear();
  rateMeasured_ = false;
}

std::string HistoryEncoder::encode(const AVFrame& frame, const PacketSink& store) {
  if (rateMeasured_) {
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
  if (!openForWaitingFrames()) {
    return "the history encoder does not open";
  }
  rateMeasured_ = true;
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

bool HistoryEncoder::openForWaitingFrames() {
  std::vector<int64_t> stamps;
  stamps.reserve(waiting_.size());
  for (const AVFramePtr& waiting : waiting_) {
    stamps.push_back(waiting->pts);
  }
  const AVRational rate = frameRateOfStamps(stamps);
  firstStamp_ = stamps.front();
  if (context_ && std::abs(av_q2d(rate) / av_q2d(frameRate_) - 1) <= 0.01) {
    // One frame interval after the last history, so the rate control sees
    // no jump.
    const int64_t interval = av_rescale_q(1, av_inv_q(frameRate_), kNanosecond);
    if (lastSent_ <= std::numeric_limits<int64_t>::max() - interval) {
      historyStart_ = lastSent_ + interval;
      keyframeDue_ = true;
      return true;
    }
  }
  // The old encoder goes before the new one takes its memory.
  context_.reset();
  context_ = open(codec_, config_, rate);
  frameRate_ = rate;
  historyStart_ = 0;
  keyframeDue_ = false;
  return static_cast<bool>(context_);
}

std::string HistoryEncoder::send(const AVFrame& frame, const PacketSink& store) {
  const uint64_t distance = static_cast<uint64_t>(frame.pts) - static_cast<uint64_t>(firstStamp_);
  if (distance > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - historyStart_)) {
    return "the history's time stamps span more than 64 bits";
  }
  AVFramePtr input(av_frame_clone(&frame));
  if (!input) {
    return "out of memory";
  }
  input->pts = historyStart_ + static_cast<int64_t>(distance);
  if (keyframeDue_) {
    input->pict_type = AV_PICTURE_TYPE_I;
    keyframeDue_ = false;
  }
  lastSent_ = input->pts;
  int result = avcodec_send_frame(context_.get(), input.get());
  if (result < 0) {
    return ffmpegError("avcodec_send_frame", result);
  }
  // Back to the stream's stamps; modular arithmetic is exact here, as the
  // distance fitted on the way in.
  auto streamStamp = [this](int64_t stamp) {
    return static_cast<int64_t>(static_cast<uint64_t>(stamp) - static_cast<uint64_t>(historyStart_) +
                                static_cast<uint64_t>(firstStamp_));
  };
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
    AVPacket& encoded = *packet->get();
    if (encoded.pts < historyStart_) {
      // The end of an earlier history, which nobody keeps any more.
      continue;
    }
    encoded.pts = streamStamp(encoded.pts);
    if (encoded.dts != AV_NOPTS_VALUE) {
      encoded.dts = streamStamp(encoded.dts);
    }
    store(std::move(packet));
  }
}

}  // namespace veskar
