// The H.264 encoder of a video session's history.
//
// Decoded frames keep the stream's time stamps, in nanoseconds, and so do the
// encoded packets: the encoder's time base is one nanosecond. Its rate
// control and the level it declares also need the stream's frame rate, which
// no single time stamp tells. So the encoder opens only once the first
// frames have shown the rate (the median of their intervals); until then it
// holds them, by reference, and then encodes them in order. From its first
// frame on it spends the configured bit rate.
//
// The encoder logs warnings and errors, not its progress, so a host's
// standard error stays quiet in normal operation.
//
// Threads: one thread at a time (the session's worker).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VeskarNative/FFmpegHolders.h"
#include "VeskarNative/VideoConfig.h"
#include "VeskarNative/VideoSnapshot.h"

namespace veskar {

// The frame rate of frames stamped `stamps` (nanoseconds, rising, at least
// two): one over the median interval, kept between 1 and 480 frames a second
// so that a stalled or bursting start cannot give the encoder a rate no
// level allows.
AVRational frameRateOfStamps(const std::vector<int64_t>& stamps);

class HistoryEncoder {
 public:
  // Frames whose stamps give the frame rate before the encoder opens.
  static constexpr size_t kRateFrames = 4;

  // An encoder of `codec` opened with the history's settings for `config`
  // and `frameRate`, or null when the encoder does not take them.
  static AVCodecContextPtr open(const AVCodec& codec, const VideoConfig& config,
                                AVRational frameRate);

  // Whether `codec` can encode a history for `config` (it is opened once and
  // closed again).
  static bool accepts(const AVCodec& codec, const VideoConfig& config);

  // `codec` must outlive the encoder (FFmpeg's codecs are static).
  HistoryEncoder(const AVCodec& codec, const VideoConfig& config);

  HistoryEncoder(const HistoryEncoder&) = delete;
  HistoryEncoder& operator=(const HistoryEncoder&) = delete;

  // The size and pixel layout of the frames it takes.
  int width() const { return config_.width; }
  int height() const { return config_.height; }
  AVPixelFormat pixelFormat() const { return codec_.pix_fmts[0]; }

  using PacketSink = std::function<void(SharedPacket packet)>;

  // Takes one frame whose pts is above every earlier frame's and hands each
  // packet the encoder finishes to `store`, in order; a packet's pts is the
  // time stamp of the frame it encodes. Returns an empty text, or why
  // encoding cannot go on.
  std::string encode(const AVFrame& frame, const PacketSink& store);

 private:
  std::string send(const AVFrame& frame, const PacketSink& store);

  const AVCodec& codec_;
  const VideoConfig config_;
  // Frames waiting for the frame rate; empty once the encoder is open.
  std::vector<AVFramePtr> waiting_;
  AVCodecContextPtr context_;
};

}  // namespace veskar
