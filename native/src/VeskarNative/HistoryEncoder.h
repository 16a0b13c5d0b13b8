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
// An open encoder holds its threads and a few hundred megabytes of buffers,
// which the allocator does not all give back when it closes; a reconnected
// stream with the same settings goes on with the encoder of the last one
// (startNewHistory) instead of opening another.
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
  // and `frameRate`, or null when the encoder does not take them. `threads`
  // 0 means defaultThreads().
  static AVCodecContextPtr open(const AVCodec& codec, const VideoConfig& config,
                                AVRational frameRate, int threads = 0);

  // The threads of a history's encoder: the encoder's own choice for this
  // machine, up to 8.
  static int defaultThreads();

  // Whether `codec` can encode a history for `config` (it is opened once,
  // with one thread, and closed again).
  static bool accepts(const AVCodec& codec, const VideoConfig& config);

  // `codec` must outlive the encoder (FFmpeg's codecs are static).
  HistoryEncoder(const AVCodec& codec, const VideoConfig& config);

  HistoryEncoder(const HistoryEncoder&) = delete;
  HistoryEncoder& operator=(const HistoryEncoder&) = delete;

  // The size and pixel layout of the frames it takes.
  int width() const { return config_.width; }
  int height() const { return config_.height; }
  AVPixelFormat pixelFormat() const { return codec_.pix_fmts[0]; }

  // Whether it encodes with the settings of `config`.
  bool encodes(const VideoConfig& config) const;

  // Makes the next frame the first of a new history, as from a new encoder:
  // its time stamp may be any, the first packet handed out is a keyframe
  // carrying the stream headers, and the packets of earlier frames still in
  // the encoder are dropped. The frame rate is measured again; the open
  // encoder goes on only when the rate has not changed by more than 1%.
  void startNewHistory();

  using PacketSink = std::function<void(SharedPacket packet)>;

  // Takes one frame whose pts is above every earlier frame's of the current
  // history and hands each packet the encoder finishes to `store`, in order;
  // a packet's pts is the time stamp of the frame it encodes. Returns an
  // empty text, or why encoding cannot go on (also when a history's stamps
  // span more than the 64-bit range).
  std::string encode(const AVFrame& frame, const PacketSink& store);

 private:
  // Opens the encoder for the waiting frames' rate, or keeps the open one.
  bool openForWaitingFrames();
  std::string send(const AVFrame& frame, const PacketSink& store);

  const AVCodec& codec_;
  const VideoConfig config_;
  // Frames waiting for the frame rate; empty while the encoder runs.
  std::vector<AVFramePtr> waiting_;
  AVCodecContextPtr context_;
  AVRational frameRate_{0, 1};
  // The encoder's own stamps rise over all its histories: a frame of the
  // current history goes in at historyStart_ plus its distance from the
  // history's first stamp (firstStamp_), and packets come out with stamps
  // mapped back.
  int64_t historyStart_ = 0;
  int64_t firstStamp_ = 0;
  int64_t lastSent_ = 0;
  // The current history's frame rate is known: frames go straight in.
  bool rateMeasured_ = false;
  // The next frame sent must be a keyframe with headers.
  bool keyframeDue_ = false;
};

}  // namespace veskar
