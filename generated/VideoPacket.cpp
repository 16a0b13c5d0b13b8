#include "generated/VideoPacket.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace VeskarThrift {

using apache::thrift::protocol::TType;
namespace protocol = apache::thrift::protocol;

namespace {

struct FieldEntry {
  std::string_view name;
  std::int16_t id;
  TType type;
};
constexpr FieldEntry kFields[] = {
    {"timestampInNanoseconds", 1, protocol::T_I64},
    {"data", 2, protocol::T_STRING},
};

template <class Reader>
std::uint32_t readRecord(Reader& reader, VideoPacket& packet) {
  const std::size_t start = reader.getCursorPosition();
  std::string name;
  reader.readStructBegin(name);
  for (;;) {
    TType fieldType = protocol::T_STOP;
    std::int16_t fieldId = 0;
    reader.readFieldBegin(name, fieldType, fieldId);
    if (fieldType == protocol::T_STOP) {
      break;
    }
    if (fieldId == 1 && fieldType == protocol::T_I64) {
      reader.readI64(packet.timestampInNanoseconds);
      packet.isSet.timestampInNanoseconds = true;
    } else if (fieldId == 2 && fieldType == protocol::T_STRING) {
      reader.readBinary(packet.data);
      packet.isSet.data = true;
    } else {
      reader.skip(fieldType);
    }
    reader.readFieldEnd();
  }
  reader.readStructEnd();
  return static_cast<std::uint32_t>(reader.getCursorPosition() - start);
}

template <class Writer>
std::uint32_t writeRecord(Writer& writer, const VideoPacket& packet) {
  std::uint32_t written = writer.writeStructBegin("VideoPacket");
  written += writer.writeFieldBegin("timestampInNanoseconds", protocol::T_I64, 1);
  written += writer.writeI64(packet.timestampInNanoseconds);
  written += writer.writeFieldEnd();
  written += writer.writeFieldBegin("data", protocol::T_STRING, 2);
  written += writer.writeBinary(std::string_view(packet.data));
  written += writer.writeFieldEnd();
  written += writer.writeFieldStop();
  written += writer.writeStructEnd();
  return written;
}

template <class Writer>
std::uint32_t recordSize(const VideoPacket& packet) {
  return 2 * Writer::serializedFieldSize() + Writer::serializedSizeI64() +
         Writer::serializedSizeBinary(packet.data.size()) + Writer::serializedSizeStop();
}

}  // namespace

void VideoPacket::clear() {
  timestampInNanoseconds = 0;
  std::string().swap(data);
  isSet = IsSet{};
}

void VideoPacket::swap(VideoPacket& other) noexcept {
  std::swap(timestampInNanoseconds, other.timestampInNanoseconds);
  data.swap(other.data);
  std::swap(isSet, other.isSet);
}

bool VideoPacket::operator==(const VideoPacket& other) const noexcept {
  return timestampInNanoseconds == other.timestampInNanoseconds && data == other.data;
}

bool VideoPacket::operator<(const VideoPacket& other) const noexcept {
  if (timestampInNanoseconds != other.timestampInNanoseconds) {
    return timestampInNanoseconds < other.timestampInNanoseconds;
  }
  const std::size_t common = std::min(data.size(), other.data.size());
  const int order = common == 0 ? 0 : std::memcmp(data.data(), other.data.data(), common);
  return order != 0 ? order < 0 : data.size() < other.data.size();
}

void VideoPacket::translateFieldName(std::string_view name, std::int16_t& fieldId,
                                     TType& fieldType) noexcept {
  for (const FieldEntry& entry : kFields) {
    if (entry.name == name) {
      fieldId = entry.id;
      fieldType = entry.type;
      return;
    }
  }
}

std::uint32_t VideoPacket::read(apache::thrift::BinaryProtocolReader& reader) {
  return readRecord(reader, *this);
}
std::uint32_t VideoPacket::read(apache::thrift::CompactProtocolReader& reader) {
  return readRecord(reader, *this);
}
std::uint32_t VideoPacket::write(apache::thrift::BinaryProtocolWriter& writer) const {
  return writeRecord(writer, *this);
}
std::uint32_t VideoPacket::write(apache::thrift::CompactProtocolWriter& writer) const {
  return writeRecord(writer, *this);
}
std::uint32_t VideoPacket::serializedSize(const apache::thrift::BinaryProtocolWriter&) const {
  return recordSize<apache::thrift::BinaryProtocolWriter>(*this);
}
std::uint32_t VideoPacket::serializedSize(const apache::thrift::CompactProtocolWriter&) const {
  return recordSize<apache::thrift::CompactProtocolWriter>(*this);
}

}  // namespace VeskarThrift
