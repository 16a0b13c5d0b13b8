// Turns serialized traces into metric samples.
//
// The decoder remembers the tracks that the traces describe (track
// descriptors with a name, and the process names announced by process
// descriptors) and reports each integer counter event on a known track.
// Descriptors of one trace serve the counter events of later ones. Not
// thread-safe: one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veskar {

class TraceSampleDecoder {
 public:
  struct Track {
    std::string name;
    std::string processName;
  };

  // Called for each sample; returns whether decoding goes on. The strings are
  // the decoder's own: valid only until the decoder is used again.
  using SampleSink = std::function<bool(int64_t timeNs, const std::string& trackName,
                                        const std::string& processName, double value)>;

  // Walks the packets of one trace in order. Returns false when the sink
  // asked to stop. Bytes that stop being well-formed end the walk there;
  // what came before counts.
  bool decodeTrace(std::string_view trace, const SampleSink& sink);

  const std::unordered_map<uint64_t, Track>& tracks() const { return tracks_; }

 private:
  bool decodePacket(std::string_view packet, const SampleSink& sink);
  void decodeTrackDescriptor(std::string_view descriptor);

  std::unordered_map<uint64_t, std::string> processNames_;
  std::unordered_map<uint64_t, Track> tracks_;
};

}  // namespace veskar
