// The record form of TApplicationException in the Binary and Compact
// encodings: {1: string message, 2: i32 type}.

#include <string>

#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace apache::thrift {

namespace {

// Adds up the bytes each call reports. In Binary the message "nope" gives 3 + 4 + 4 for its field,
// 3 + 4 for the type and 1 for the stop, 19 in all.
template <class Writer>
std::uint32_t writeRecord(Writer& writer, const std::string& message, std::int32_t type) {
  std::uint32_t written = writer.writeStructBegin("TApplicationException");
  written += writer.writeFieldBegin("message", protocol::T_STRING, 1);
  written += writer.writeString(message);
  written += writer.writeFieldEnd();
  written += writer.writeFieldBegin("type", protocol::T_I32, 2);
  written += writer.writeI32(type);
  written += writer.writeFieldEnd();
  // Ends the record; readRecord loops until it meets this marker.
  written += writer.writeFieldStop();
  written += writer.writeStructEnd();
  return written;
}

// Fields may come in any order. A missing one leaves the exception's value as it was, and a
// repeated one overwrites the earlier.
template <class Reader>
std::uint32_t readRecord(Reader& reader, TApplicationException& exception) {
  std::size_t start = reader.getCursorPosition();
  std::string name;
  reader.readStructBegin(name);
  for (;;) {
    TType fieldType;
    std::int16_t fieldId = 0;
    reader.readFieldBegin(name, fieldType, fieldId);
    if (fieldType == protocol::T_STOP) {
      break;
    }
    // Id and type must both match, since reading a value as the wrong type would put the reader
    // out of step with the data.
    if (fieldId == 1 && fieldType == protocol::T_STRING) {
      std::string message;
      reader.readString(message);
      exception.setMessage(std::move(message));
    } else if (fieldId == 2 && fieldType == protocol::T_I32) {
      std::int32_t type;
      reader.readI32(type);
      exception.setType(static_cast<TApplicationException::TApplicationExceptionType>(type));
    } else {
      // The unwanted value still has to be consumed, or the next field header would be read from
      // inside it.
      reader.skip(fieldType);
    }
    reader.readFieldEnd();
  }
  reader.readStructEnd();
  // The size is the distance the cursor moved, skipped fields included.
  return static_cast<std::uint32_t>(reader.getCursorPosition() - start);
}

}  // namespace

std::uint32_t TApplicationException::writeBinary(BinaryProtocolWriter& writer) const {
  return writeRecord(writer, message_, type_);
}

std::uint32_t TApplicationException::writeCompact(CompactProtocolWriter& writer) const {
  return writeRecord(writer, message_, type_);
}

std::uint32_t TApplicationException::readBinary(BinaryProtocolReader& reader) {
  return readRecord(reader, *this);
}

std::uint32_t TApplicationException::readCompact(CompactProtocolReader& reader) {
  return readRecord(reader, *this);
}

}  // namespace apache::thrift
