// The live video of one headset connection.
//
// The session takes the H.264 packets that the service streams
// (`receivePacket`), and one worker thread parses and decodes them, publishes
// each decoded frame through three frame slots, re-encodes it for the history
// (HistoryEncoder.h) and keeps the encoded packets of the configured history
// duration (plus one second) for snapshot players. `fetchFrame` scales the newest
// published frame into a script buffer.
//
// Threads: `receivePacket` may be called from any one thread (the event loop);
// `fetchFrame`, `copyHistory`, `createSnapshot` and `stats` from one owner
// thread at a time. The destructor stops and joins the worker, which leaves
// its encoder to the session's spare, if it has one, unless it ended early.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VeskarNative/LogSink.h"
#include "VeskarNative/VideoConfig.h"
#include "VeskarNative/VideoSnapshot.h"

namespace veskar {

class HistoryEncoder;
class SpareHistoryEncoder;

// The encoded packets kept by a session: the first packet the encoder made
// (which carries the stream headers) and the later ones, oldest first. Time
// stamps are nanoseconds.
struct EncodedHistory {
  SharedPacket header;
  std::vector<SharedPacket> packets;
};

struct VideoSessionStats {
  // Received packets the worker has finished with.
  uint64_t processedPackets = 0;
  // Received packets waiting for the worker.
  size_t queuedPackets = 0;
  // The worker has met a condition it cannot go on from.
  bool workerEnded = false;
};

class VideoSession {
 public:
  // The largest received packet the worker accepts, in bytes.
  static constexpr size_t kMaxPacketBytes = 32256;

  // Opens the H.264 parser, decoder and encoder for `config` and starts the
  // worker. Returns null when any of them cannot be made. `errorLog` receives
  // a line when the worker stops early. With a `spare`, the session takes the
  // encoder kept there when it fits `config` and leaves its own there at the
  // end.
  static std::unique_ptr<VideoSession> createVideoSession(
      const VideoConfig& config, LogSink errorLog,
      std::shared_ptr<SpareHistoryEncoder> spare = nullptr);

  ~VideoSession();
  VideoSession(const VideoSession&) = delete;
  VideoSession& operator=(const VideoSession&) = delete;

  // Queues one received packet: its time stamp in nanoseconds and its bytes
  // (any cut of the H.264 elementary stream). Dropped once the worker has
  // ended.
  void receivePacket(int64_t timestampNs, std::string data);

  // The same as receivePacket, for a stream callback that may outlive the
  // session: it shares the session's packet queue, not the session, and
  // drops packets once the session is freed.
  using PacketSink = std::function<void(int64_t timestampNs, std::string data)>;
  PacketSink packetSink();

  // Scales the newest frame the worker has finished handing over into the
  // buffer of frameBufferSize(width, height) bytes; draws nothing before the
  // second decoded frame. The caller clears the buffer first.
  void fetchFrame(uint8_t* buffer, uint16_t width, uint16_t height);

  // The encoded history as it is now, sharing the packets.
  EncodedHistory copyHistory();

  // A player over the current history, or null before the first encoded
  // packet.
  std::unique_ptr<VideoSnapshot> createSnapshot();

  VideoSessionStats stats();

  struct State;

 private:
  VideoSession(const VideoConfig& config, LogSink errorLog,
               std::shared_ptr<SpareHistoryEncoder> spare, AVCodecParserContextPtr parser,
               AVCodecContextPtr decoder, std::unique_ptr<HistoryEncoder> encoder);

  std::shared_ptr<State> state_;
};

}  // namespace veskar
