// A still-frame player over a frozen copy of a video session's encoded
// history.
//
// The player owns one thread. `seek` asks it for the picture at a time; the
// thread decodes the header packet and the packets from the last key packet at
// or before that time up to the last packet at or before it, then publishes
// the last decoded frame for `fetchFrame`. All public members are called from
// one owner thread (the script thread); they never block on decoding, except
// that a publish waits for a running `fetchFrame`.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VeskarNative/FFmpegHolders.h"

namespace veskar {

using SharedPacket = std::shared_ptr<AVPacketPtr>;

class VideoSnapshot {
 public:
  // Builds a player over `header` (the first packet the encoder produced) and
  // `packets` (the later ones, oldest first, time stamps in nanoseconds, not
  // decreasing). The packets are shared and never modified. Returns null when
  // no H.264 decoder exists.
  static std::unique_ptr<VideoSnapshot> createVideoSnapshot(SharedPacket header,
                                                            std::vector<SharedPacket> packets);

  // Stops and joins the thread; a decode in progress stops after its current
  // packet.
  ~VideoSnapshot();

  VideoSnapshot(const VideoSnapshot&) = delete;
  VideoSnapshot& operator=(const VideoSnapshot&) = delete;

  // Requests the picture at `timeNs`; returns at once.
  void seek(int64_t timeNs);

  // Scales the picture of the latest finished request into the buffer
  // (see scaleFrameToRgba); leaves the buffer alone while no request has
  // succeeded since the last seek.
  void fetchFrame(uint8_t* buffer, uint16_t width, uint16_t height);

 private:
  VideoSnapshot(SharedPacket header, std::vector<SharedPacket> packets, const AVCodec* decoder);

  void snapshotWorkerLoop(SharedPacket header, std::vector<SharedPacket> packets,
                          const AVCodec* decoder);

  std::mutex mutex_;
  std::condition_variable condition_;
  bool running_ = true;
  int64_t targetTime_;
  bool frameReady_ = false;
  // True at construction so that the thread waits for the first seek.
  bool frameFailed_ = true;
  AVFramePtr frame_;
  std::thread thread_;
};

}  // namespace veskar
