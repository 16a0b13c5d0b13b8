#pragma once
// The element of the subscribeToVideo stream: one H.264 packet and its time
// stamp in nanoseconds.
//
// Record {1: i64 timestampInNanoseconds, 2: binary data}; the presence
// flags tell which fields were read or set by the all-fields constructor.
// Readers skip unknown fields and throw the protocol's errors on malformed
// input (the record is then partly read). A plain value; one thread at a
// time.
#include <cstdint>
#include <string>
#include <string_view>

#include "thrift/lib/cpp/protocol/TType.h"

namespace apache::thrift {
class BinaryProtocolReader;
class BinaryProtocolWriter;
class CompactProtocolReader;
class CompactProtocolWriter;
}  // namespace apache::thrift

namespace VeskarThrift {

class VideoPacket {
 public:
  struct IsSet {
    bool timestampInNanoseconds = false;
    bool data = false;
  };

  VideoPacket() = default;
  VideoPacket(std::int64_t timestampInNanoseconds, std::string data)
      : timestampInNanoseconds(timestampInNanoseconds), data(std::move(data)), isSet{true, true} {}

  // Time stamp 0, data emptied (its storage released), flags cleared.
  void clear();
  void swap(VideoPacket& other) noexcept;

  // Compares the fields only, not the flags; `<` by time stamp, then data
  // bytewise as unsigned bytes (a prefix first).
  bool operator==(const VideoPacket& other) const noexcept;
  bool operator<(const VideoPacket& other) const noexcept;

  // Field id and type of a field name; both untouched when none matches.
  static void translateFieldName(std::string_view name, std::int16_t& fieldId,
                                 apache::thrift::protocol::TType& fieldType) noexcept;

  // Return the bytes read or written.
  std::uint32_t read(apache::thrift::BinaryProtocolReader& reader);
  std::uint32_t read(apache::thrift::CompactProtocolReader& reader);
  std::uint32_t write(apache::thrift::BinaryProtocolWriter& writer) const;
  std::uint32_t write(apache::thrift::CompactProtocolWriter& writer) const;
  std::uint32_t serializedSize(const apache::thrift::BinaryProtocolWriter& writer) const;
  std::uint32_t serializedSize(const apache::thrift::CompactProtocolWriter& writer) const;

  std::int64_t timestampInNanoseconds = 0;
  std::string data;
  IsSet isSet;
};

inline void swap(VideoPacket& a, VideoPacket& b) noexcept { a.swap(b); }

}  // namespace VeskarThrift
