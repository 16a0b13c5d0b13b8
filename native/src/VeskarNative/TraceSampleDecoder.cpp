/*
 * Scans serialized protobuf traces field by field, without message classes, and passes integer
 * counter values to a sink. decodeTrace hands each packet to decodePacket, which first lets
 * decodeTrackDescriptor update the two maps keyed by uuid and then looks up the event's track
 * there. The maps outlive the call, so a descriptor has to come before the events that refer to
 * it, in the same trace or an earlier one.
 */
#include "VeskarNative/TraceSampleDecoder.h"

#include <optional>

#include "VeskarNative/ProtoFieldScanner.h"

namespace veskar {
namespace {

// Field numbers of the trace format.
namespace trace {
constexpr uint32_t kPacket = 1;
}
namespace packet {
constexpr uint32_t kTimestamp = 8;
constexpr uint32_t kTrackEvent = 11;
constexpr uint32_t kTimestampClockId = 58;
constexpr uint32_t kTrackDescriptor = 60;
}  // namespace packet
namespace track_descriptor {
constexpr uint32_t kUuid = 1;
constexpr uint32_t kName = 2;
constexpr uint32_t kProcess = 3;
constexpr uint32_t kParentUuid = 5;
}  // namespace track_descriptor
namespace process_descriptor {
constexpr uint32_t kProcessName = 6;
}
namespace track_event {
constexpr uint32_t kType = 9;
constexpr uint32_t kTrackUuid = 11;
constexpr uint32_t kCounterValue = 30;
constexpr uint64_t kTypeCounter = 4;
}  // namespace track_event

}  // namespace

bool TraceSampleDecoder::decodeTrace(std::string_view bytes, const SampleSink& sink) {
  ProtoFieldScanner scanner(bytes);
  ProtoField field;
  while (scanner.next(field)) {
    // Only a false from the sink ends the walk here; a packet without a usable sample returns true
    // and is passed over.
    if (field.number == trace::kPacket && field.isBytes() && !decodePacket(field.bytes, sink)) {
      return false;
    }
  }
  return true;
}

// Fields count only with the wire type they are defined with; of repeated
// occurrences of a singular field the last one wins, as in protobuf.
bool TraceSampleDecoder::decodePacket(std::string_view bytes, const SampleSink& sink) {
  std::optional<uint64_t> timestamp;
  // Nested messages are kept as views and scanned after the loop, because fields may come in any
  // order and the last occurrence has to win.
  std::optional<std::string_view> trackEvent;
  std::optional<std::string_view> trackDescriptor;
  bool hasClockId = false;
  ProtoFieldScanner scanner(bytes);
  ProtoField field;
  while (scanner.next(field)) {
    switch (field.number) {
      case packet::kTimestamp:
        if (field.isVarint()) {
          timestamp = field.varint;
        }
        break;
      case packet::kTrackEvent:
        if (field.isBytes()) {
          trackEvent = field.bytes;
        }
        break;
      case packet::kTimestampClockId:
        // Only the presence of a clock id matters, not its value; |= keeps one already found when
        // a later occurrence has another wire type.
        hasClockId |= field.isVarint();
        break;
      case packet::kTrackDescriptor:
        if (field.isBytes()) {
          trackDescriptor = field.bytes;
        }
        break;
      default:
        break;
    }
  }

  // A descriptor is taken in before a counter event of the same packet.
  if (trackDescriptor) {
    decodeTrackDescriptor(*trackDescriptor);
  }
  if (!timestamp || !trackEvent || hasClockId) {
    return true;
  }

  // Optionals tell an absent field from one sent as 0, so a counter value of 0 is still reported.
  std::optional<uint64_t> type;
  std::optional<uint64_t> trackUuid;
  std::optional<uint64_t> counterValue;
  ProtoFieldScanner event(*trackEvent);
  while (event.next(field)) {
    if (!field.isVarint()) {
      continue;
    }
    switch (field.number) {
      case track_event::kType:
        type = field.varint;
        break;
      case track_event::kTrackUuid:
        trackUuid = field.varint;
        break;
      case track_event::kCounterValue:
        counterValue = field.varint;
        break;
      default:
        break;
    }
  }
  // An empty optional is unequal to any number, so an event without a type is skipped as well.
  if (type != track_event::kTypeCounter || !trackUuid || !counterValue) {
    return true;
  }
  auto track = tracks_.find(*trackUuid);
  if (track == tracks_.end()) {
    return true;
  }
  // The varint holds a signed value in two's complement: 2^64 - 5 becomes -5 before the conversion
  // to double, which is exact for magnitudes up to 2^53.
  return sink(static_cast<int64_t>(*timestamp), track->second.name, track->second.processName,
              static_cast<double>(static_cast<int64_t>(*counterValue)));
}

void TraceSampleDecoder::decodeTrackDescriptor(std::string_view bytes) {
  std::optional<uint64_t> uuid;
  std::optional<std::string_view> name;
  std::optional<std::string_view> process;
  std::optional<uint64_t> parentUuid;
  ProtoFieldScanner scanner(bytes);
  ProtoField field;
  while (scanner.next(field)) {
    switch (field.number) {
      case track_descriptor::kUuid:
        if (field.isVarint()) {
          uuid = field.varint;
        }
        break;
      case track_descriptor::kName:
        if (field.isBytes()) {
          name = field.bytes;
        }
        break;
      case track_descriptor::kProcess:
        if (field.isBytes()) {
          process = field.bytes;
        }
        break;
      case track_descriptor::kParentUuid:
        if (field.isVarint()) {
          parentUuid = field.varint;
        }
        break;
      default:
        break;
    }
  }
  if (!uuid) {
    return;
  }
  if (process) {
    std::optional<std::string_view> processName;
    ProtoFieldScanner processScanner(*process);
    while (processScanner.next(field)) {
      if (field.number == process_descriptor::kProcessName && field.isBytes()) {
        processName = field.bytes;
      }
    }
    if (processName) {
      // Stored under the descriptor's own uuid, where its child tracks look for it.
      processNames_[*uuid] = std::string(*processName);
    }
  }
  if (name) {
    std::string processName;
    // With uuid 7 announcing process "app", a track 9 named "fps" with parent 7 is stored as "fps"
    // of "app". The process name is copied at this moment and looked up one level only; with no
    // entry for the parent it stays empty.
    if (parentUuid) {
      auto parent = processNames_.find(*parentUuid);
      if (parent != processNames_.end()) {
        processName = parent->second;
      }
    }
    // A repeated descriptor with a name replaces both strings of its track.
    Track& track = tracks_[*uuid];
    track.name = std::string(*name);
    track.processName = std::move(processName);
  }
}

}  // namespace veskar
