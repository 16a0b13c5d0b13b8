#include "VeskarNative/VideoSnapshot.h"

#include <limits>
#include <optional>

#include "VeskarNative/FrameScaling.h"

namespace veskar {
namespace {

// The decoding material owned by the player's thread.
struct Decoder {
  const AVCodec* codec = nullptr;
  AVCodecParserContextPtr parser;
  AVCodecContextPtr context;
  AVFramePtr latest{av_frame_alloc()};
  AVFramePtr scratch{av_frame_alloc()};

  // Makes `latest` refer to every frame the decoder has ready.
  bool receiveFrames() {
    while (true) {
      int result = avcodec_receive_frame(context.get(), scratch.get());
      if (result == AVERROR_EOF || result == AVERROR(EAGAIN)) {
        return true;
      }
      if (result < 0) {
        return false;
      }
      latest.ref(scratch);
      av_frame_unref(scratch.get());
    }
  }

  // Sends one packet (or, with null, the start of draining) and collects the
  // frames that come out.
  bool decodePacket(const AVPacket* packet) {
    if (packet != nullptr) {
      uint8_t* outData = nullptr;
      int outSize = 0;
      int used = av_parser_parse2(parser.get(), context.get(), &outData, &outSize, packet->data,
                                  packet->size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used != packet->size) {
        return false;
      }
    }
    if (avcodec_send_packet(context.get(), packet) != 0) {
      return false;
    }
    return receiveFrames();
  }

  bool restart() {
    parser.reset(av_parser_init(AV_CODEC_ID_H264));
    if (!parser) {
      return false;
    }
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    context.reset(avcodec_alloc_context3(codec));
    if (!context) {
      return false;
    }
    return avcodec_open2(context.get(), codec, nullptr) == 0;
  }
};

}  // namespace

std::unique_ptr<VideoSnapshot> VideoSnapshot::createVideoSnapshot(
    SharedPacket header, std::vector<SharedPacket> packets) {
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (decoder == nullptr) {
    return nullptr;
  }
  return std::unique_ptr<VideoSnapshot>(
      new VideoSnapshot(std::move(header), std::move(packets), decoder));
}

VideoSnapshot::VideoSnapshot(SharedPacket header, std::vector<SharedPacket> packets,
                             const AVCodec* decoder)
    : targetTime_(std::numeric_limits<int64_t>::max()), frame_(av_frame_alloc()) {
  thread_ = std::thread(&VideoSnapshot::snapshotWorkerLoop, this, std::move(header),
                        std::move(packets), decoder);
}

VideoSnapshot::~VideoSnapshot() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  condition_.notify_all();
  thread_.join();
}

void VideoSnapshot::seek(int64_t timeNs) {
  {
    std::lock_guard lock(mutex_);
    targetTime_ = timeNs;
    frameReady_ = false;
    frameFailed_ = false;
  }
  condition_.notify_all();
}

void VideoSnapshot::fetchFrame(uint8_t* buffer, uint16_t width, uint16_t height) {
  std::lock_guard lock(mutex_);
  if (frameReady_ && !frameFailed_) {
    scaleFrameToRgba(*frame_.get(), buffer, width, height);
  }
}

void VideoSnapshot::snapshotWorkerLoop(SharedPacket header, std::vector<SharedPacket> packets,
                                       const AVCodec* codec) {
  Decoder decoder;
  decoder.codec = codec;
  // The request being decoded and the next packet to decode for it.
  int64_t requestTime = -1;
  bool decoding = false;
  size_t next = 0;

  auto fail = [&] {
    std::lock_guard lock(mutex_);
    frameFailed_ = true;
    decoding = false;
  };

  while (true) {
    int64_t target;
    {
      std::unique_lock lock(mutex_);
      if (!running_) {
        return;
      }
      if (frameReady_ || frameFailed_) {
        condition_.wait(lock);
        continue;
      }
      target = targetTime_;
    }

    if (!decoding || target != requestTime) {
      decoding = false;
      if (!decoder.restart()) {
        fail();
        continue;
      }
      std::optional<size_t> key;
      for (size_t i = 0; i < packets.size() && (*packets[i])->pts <= target; ++i) {
        if (((*packets[i])->flags & AV_PKT_FLAG_KEY) != 0) {
          key = i;
        }
      }
      if (!key || !header || !decoder.decodePacket(header->get())) {
        fail();
        continue;
      }
      requestTime = target;
      next = *key;
      decoding = true;
      continue;
    }

    if (!decoder.decodePacket(packets[next]->get())) {
      fail();
      continue;
    }
    ++next;
    if (next < packets.size() && (*packets[next])->pts <= requestTime) {
      continue;
    }
    bool success = decoder.decodePacket(nullptr);
    std::lock_guard lock(mutex_);
    frameReady_ = success;
    frameFailed_ = !success;
    frame_.ref(decoder.latest);
    decoding = false;
  }
}

}  // namespace veskar
