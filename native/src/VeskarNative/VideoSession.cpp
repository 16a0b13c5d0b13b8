#include "VeskarNative/VideoSession.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "VeskarNative/FrameScaling.h"
#include "VeskarNative/HistoryEncoder.h"
#include "VeskarNative/SpareHistoryEncoder.h"

namespace veskar {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

struct ReceivedPacket {
  int64_t timestampNs;
  std::string data;
};

// Frames of these formats have the same memory layout and differ only in the
// range their samples mean, so either can be fed to an encoder opened for the
// other.
bool sameLayout(int frameFormat, AVPixelFormat encoderFormat) {
  auto plain = [](int format) {
    return format == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P : format;
  };
  return plain(frameFormat) == plain(encoderFormat);
}

// The configured duration plus one second, kept within 64 bits.
int64_t historyWindowOf(int64_t duration) {
  const int64_t largest = std::numeric_limits<int64_t>::max() - kNanosecondsPerSecond;
  return std::clamp<int64_t>(duration, 0, largest) + kNanosecondsPerSecond;
}

}  // namespace

struct VideoSession::State {
  State(const VideoConfig& config, LogSink log, std::shared_ptr<SpareHistoryEncoder> spareEncoder)
      : historyWindow(historyWindowOf(config.historyDuration)),
        errorLog(std::move(log)),
        spare(std::move(spareEncoder)) {
    for (auto& frame : frames) {
      frame.reset(av_frame_alloc());
    }
  }

  // Packets older than the newest encoded packet minus this are dropped.
  const int64_t historyWindow;
  const LogSink errorLog;
  // Where the worker leaves its encoder when the session ends; may be null.
  const std::shared_ptr<SpareHistoryEncoder> spare;

  std::mutex mutex;
  std::condition_variable condition;
  bool running = true;
  bool workerEnded = false;
  uint64_t processedPackets = 0;
  std::deque<ReceivedPacket> packets;
  // Slot shown by fetchFrame and slot last written by the worker; the third
  // one is the middle slot.
  int64_t readIndex = 0;
  int64_t writeIndex = 1;
  std::array<AVFramePtr, 3> frames;
  SharedPacket headerPacket;
  std::deque<SharedPacket> history;

  std::thread worker;

  void queuePacket(int64_t timestampNs, std::string data) {
    {
      std::lock_guard lock(mutex);
      if (!running || workerEnded) {
        return;
      }
      packets.push_back(ReceivedPacket{timestampNs, std::move(data)});
    }
    condition.notify_all();
  }

  // Marks the worker as ended, tells the script side and drops the queue so
  // that it no longer grows.
  void endWorker(const std::string& reason) {
    {
      std::lock_guard lock(mutex);
      workerEnded = true;
      packets.clear();
    }
    if (errorLog) {
      errorLog("Video decoding stopped: " + reason);
    }
  }
};

namespace {

std::string ffmpegError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return std::string(what) + " failed: " + text;
}

// Stores one packet of the history encoder and drops the packets that have
// left the window of the newest one.
void storeEncoded(VideoSession::State& state, SharedPacket packet) {
  // Time stamps come from the peer: the limit saturates instead of
  // overflowing.
  const int64_t newest = (*packet)->pts;
  const int64_t oldestKept = newest < std::numeric_limits<int64_t>::min() + state.historyWindow
                                 ? std::numeric_limits<int64_t>::min()
                                 : newest - state.historyWindow;
  std::lock_guard lock(state.mutex);
  if (!state.headerPacket) {
    state.headerPacket = std::move(packet);
    return;
  }
  state.history.push_back(std::move(packet));
  while (!state.history.empty() && (*state.history.front())->pts < oldestKept) {
    state.history.pop_front();
  }
}

void videoWorkerLoop(std::shared_ptr<VideoSession::State> state, AVCodecParserContextPtr parser,
                     AVCodecContextPtr decoder, std::unique_ptr<HistoryEncoder> encoder) {
  VideoSession::State& s = *state;
  const HistoryEncoder::PacketSink store = [&s](SharedPacket encoded) {
    storeEncoded(s, std::move(encoded));
  };
  AVPacketPtr packet(av_packet_alloc());
  // The parser reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the data.
  std::array<uint8_t, VideoSession::kMaxPacketBytes + AV_INPUT_BUFFER_PADDING_SIZE> buffer;
  int64_t lastEncodedPts = std::numeric_limits<int64_t>::min();
  if (!packet) {
    s.endWorker("out of memory");
    return;
  }

  while (true) {
    ReceivedPacket received;
    {
      std::unique_lock lock(s.mutex);
      if (!s.running) {
        lock.unlock();
        if (s.spare) {
          s.spare->put(std::move(encoder));
        }
        return;
      }
      if (s.packets.empty()) {
        s.condition.wait(lock);
        continue;
      }
      received = std::move(s.packets.front());
      s.packets.pop_front();
    }

    const size_t size = received.data.size();
    if (size > VideoSession::kMaxPacketBytes) {
      s.endWorker("a packet of " + std::to_string(size) + " bytes is larger than " +
                  std::to_string(VideoSession::kMaxPacketBytes));
      return;
    }
    std::memcpy(buffer.data(), received.data.data(), size);
    std::memset(buffer.data() + size, 0, buffer.size() - size);

    const int64_t passTime = received.timestampNs;
    const uint8_t* position = buffer.data();
    int remaining = static_cast<int>(size);
    while (remaining > 0) {
      // The time stamp goes in with the bytes, so each parsed frame carries
      // the time stamp of the packet in which it began.
      int used = av_parser_parse2(parser.get(), decoder.get(), &packet->data, &packet->size,
                                  position, remaining, passTime, passTime, 0);
      if (used < 0) {
        s.endWorker(ffmpegError("av_parser_parse2", used));
        return;
      }
      position += used;
      remaining -= used;
      if (packet->size == 0) {
        continue;
      }
      packet->pts = parser->pts != AV_NOPTS_VALUE ? parser->pts : passTime;
      packet->dts = AV_NOPTS_VALUE;
      int result = avcodec_send_packet(decoder.get(), packet.get());
      // The parsed bytes belong to the parser; forget them.
      av_packet_unref(packet.get());
      if (result != 0) {
        s.endWorker(ffmpegError("avcodec_send_packet", result));
        return;
      }

      while (true) {
        AVFramePtr frame(av_frame_alloc());
        if (!frame) {
          s.endWorker("out of memory");
          return;
        }
        result = avcodec_receive_frame(decoder.get(), frame.get());
        if (result == AVERROR_EOF || result == AVERROR(EAGAIN)) {
          break;
        }
        if (result < 0) {
          s.endWorker(ffmpegError("avcodec_receive_frame", result));
          return;
        }
        if (frame->width != encoder->width() || frame->height != encoder->height() ||
            !sameLayout(frame->format, encoder->pixelFormat())) {
          s.endWorker("the stream's frames are " + std::to_string(frame->width) + "x" +
                      std::to_string(frame->height) + ", the configured size is " +
                      std::to_string(encoder->width()) + "x" + std::to_string(encoder->height()));
          return;
        }
        if (frame->pts == AV_NOPTS_VALUE) {
          frame->pts = passTime;
        }
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        int64_t slot;
        {
          std::lock_guard lock(s.mutex);
          s.writeIndex = 3 - s.writeIndex - s.readIndex;
          slot = s.writeIndex;
        }
        s.frames[slot].ref(frame);

        // The encoder needs rising time stamps; a frame that does not move
        // time forward is shown but not recorded.
        if (frame->pts <= lastEncodedPts) {
          continue;
        }
        lastEncodedPts = frame->pts;
        std::string failure = encoder->encode(*frame.get(), store);
        if (!failure.empty()) {
          s.endWorker(failure);
          return;
        }
      }
    }
    std::lock_guard lock(s.mutex);
    ++s.processedPackets;
  }
}

}  // namespace

std::unique_ptr<VideoSession> VideoSession::createVideoSession(
    const VideoConfig& config, LogSink errorLog, std::shared_ptr<SpareHistoryEncoder> spare) {
  const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
  const AVCodec* encoderCodec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (decoderCodec == nullptr || encoderCodec == nullptr || encoderCodec->pix_fmts == nullptr) {
    return nullptr;
  }
  AVCodecParserContextPtr parser(av_parser_init(AV_CODEC_ID_H264));
  if (!parser) {
    return nullptr;
  }
  AVCodecContextPtr decoder(avcodec_alloc_context3(decoderCodec));
  if (!decoder || avcodec_open2(decoder.get(), decoderCodec, nullptr) != 0) {
    return nullptr;
  }
  std::unique_ptr<HistoryEncoder> encoder = spare ? spare->take(config) : nullptr;
  if (!encoder) {
    // The worker opens its encoder once the stream shows its frame rate; a
    // configuration the encoder does not take gives no session now.
    if (!HistoryEncoder::accepts(*encoderCodec, config)) {
      return nullptr;
    }
    encoder = std::make_unique<HistoryEncoder>(*encoderCodec, config);
  }
  return std::unique_ptr<VideoSession>(new VideoSession(config, std::move(errorLog),
                                                        std::move(spare), std::move(parser),
                                                        std::move(decoder), std::move(encoder)));
}

VideoSession::VideoSession(const VideoConfig& config, LogSink errorLog,
                           std::shared_ptr<SpareHistoryEncoder> spare,
                           AVCodecParserContextPtr parser, AVCodecContextPtr decoder,
                           std::unique_ptr<HistoryEncoder> encoder)
    : state_(std::make_shared<State>(config, std::move(errorLog), std::move(spare))) {
  state_->worker = std::thread(videoWorkerLoop, state_, std::move(parser), std::move(decoder),
                               std::move(encoder));
}

VideoSession::~VideoSession() {
  {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
  }
  state_->condition.notify_all();
  state_->worker.join();
}

void VideoSession::receivePacket(int64_t timestampNs, std::string data) {
  state_->queuePacket(timestampNs, std::move(data));
}

VideoSession::PacketSink VideoSession::packetSink() {
  return [state = state_](int64_t timestampNs, std::string data) {
    state->queuePacket(timestampNs, std::move(data));
  };
}

void VideoSession::fetchFrame(uint8_t* buffer, uint16_t width, uint16_t height) {
  State& s = *state_;
  int64_t slot;
  {
    std::lock_guard lock(s.mutex);
    const int64_t middle = 3 - s.readIndex - s.writeIndex;
    if (s.frames[middle]->pts > s.frames[s.readIndex]->pts) {
      s.readIndex = middle;
    }
    slot = s.readIndex;
  }
  scaleFrameToRgba(*s.frames[slot].get(), buffer, width, height);
}

EncodedHistory VideoSession::copyHistory() {
  std::lock_guard lock(state_->mutex);
  EncodedHistory copy;
  copy.header = state_->headerPacket;
  copy.packets.assign(state_->history.begin(), state_->history.end());
  return copy;
}

std::unique_ptr<VideoSnapshot> VideoSession::createSnapshot() {
  EncodedHistory history = copyHistory();
  if (!history.header) {
    return nullptr;
  }
  return VideoSnapshot::createVideoSnapshot(std::move(history.header), std::move(history.packets));
}

VideoSessionStats VideoSession::stats() {
  std::lock_guard lock(state_->mutex);
  return VideoSessionStats{state_->processedPackets, state_->packets.size(), state_->workerEnded};
}

}  // namespace veskar
