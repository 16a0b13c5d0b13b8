#pragma once

// The Compact encoding of Thrift values: varints with zigzag for integers,
// field ids as deltas packed with the type into one header byte, bools inside
// their field headers, big-endian doubles and floats.
//
// CompactProtocolWriter appends to an IOBufQueue; CompactProtocolReader reads
// an IOBuf chain through a cursor, possibly bounded. Every writer operation
// returns the number of bytes it appended. Readers throw TProtocolException
// (or std::out_of_range for bad varints and input that ends inside a value)
// on malformed input; they check a declared length or size against the
// remaining input before allocating anything for it, and their position after
// a failure is unspecified.
//
// A reader or writer is used by one thread at a time; the output queue and
// the input chain must outlive it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "corval/Range.h"
#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp2/protocol/Protocol.h"
#include "thrift/lib/cpp2/protocol/ProtocolReaderLimits.h"
#include "thrift/lib/cpp2/protocol/VarintUtils.h"
#include "thrift/lib/cpp2/protocol/detail/FieldIdStack.h"

namespace apache::thrift {

namespace detail::compact {

inline constexpr std::uint8_t kProtocolId = 0x82;
inline constexpr std::uint8_t kVersion = 2;
inline constexpr std::uint8_t kVersionMask = 0x1F;
inline constexpr std::uint8_t kTypeShift = 5;

enum CompactType : std::uint8_t {
  CT_STOP = 0,
  CT_BOOLEAN_TRUE = 1,
  CT_BOOLEAN_FALSE = 2,
  CT_BYTE = 3,
  CT_I16 = 4,
  CT_I32 = 5,
  CT_I64 = 6,
  CT_DOUBLE = 7,
  CT_BINARY = 8,
  CT_LIST = 9,
  CT_SET = 10,
  CT_MAP = 11,
  CT_STRUCT = 12,
  CT_FLOAT = 13,
};

// TType -> compact id; codes without one map to 0.
inline constexpr std::uint8_t kTTypeToCompact[20] = {
    CT_STOP, 0,         CT_BOOLEAN_TRUE, CT_BYTE, CT_DOUBLE, 0,       CT_I16, 0, CT_I32, 0,
    CT_I64,  CT_BINARY, CT_STRUCT,       CT_MAP,  CT_SET,    CT_LIST, 0,      0, 0,      CT_FLOAT,
};

// Compact id (0..13) -> TType.
inline constexpr TType kCompactToTType[14] = {
    protocol::T_STOP, protocol::T_BOOL, protocol::T_BOOL,   protocol::T_BYTE,   protocol::T_I16,
    protocol::T_I32,  protocol::T_I64,  protocol::T_DOUBLE, protocol::T_STRING, protocol::T_LIST,
    protocol::T_SET,  protocol::T_MAP,  protocol::T_STRUCT, protocol::T_FLOAT,
};

inline std::uint8_t toCompactType(TType type) noexcept {
  return type < sizeof(kTTypeToCompact) ? kTTypeToCompact[type] : 0;
}

// Fails with throwUnknownType for the compact ids 14 and 15.
inline TType toTType(std::uint8_t compactType) {
  if (compactType >= sizeof(kCompactToTType)) [[unlikely]] {
    protocol::throwUnknownType(compactType);
  }
  return kCompactToTType[compactType];
}

// Longest string or binary a writer accepts: 2^32 - 1 less the 5 bytes of
// the longest length varint.
inline constexpr std::uint64_t kMaxBinaryLength = 0xFFFFFFFFULL - 5;

}  // namespace detail::compact

class CompactProtocolReader;

class CompactProtocolWriter {
 public:
  using ProtocolReader = CompactProtocolReader;

  explicit CompactProtocolWriter(ExternalBufferSharing sharing = COPY_EXTERNAL_BUFFER) noexcept
      : sharing_(sharing) {}

  static constexpr ProtocolType protocolType() { return T_COMPACT_PROTOCOL; }

  // Appends to `queue` from now on, adding buffers of `growth` bytes when the
  // tail runs out of room.
  void setOutput(corval::IOBufQueue* queue,
                 std::size_t growth = detail::kDefaultWriterGrowth) noexcept {
    out_.reset(queue, growth);
  }

  // Message type is carried in three bits (0..7); higher bits are dropped.
  std::uint32_t writeMessageBegin(std::string_view name, TMessageType messageType,
                                  std::int32_t seqid);
  std::uint32_t writeMessageEnd() { return 0; }
  std::uint32_t writeStructBegin(const char* name);
  std::uint32_t writeStructEnd();
  std::uint32_t writeFieldBegin(const char* name, TType fieldType, std::int16_t fieldId);
  // The same with the id of the field written before it in this struct (0
  // for the first) given by the caller, as generated code knows it; a
  // constant `previousId` lets the compiler fold the header to one byte.
  std::uint32_t writeFieldBegin(const char* name, TType fieldType, std::int16_t fieldId,
                                std::int16_t previousId) {
    lastFieldId_ = previousId;
    return writeFieldBegin(name, fieldType, fieldId);
  }
  std::uint32_t writeFieldEnd() { return 0; }
  std::uint32_t writeFieldStop();
  // Sizes above 2^31 - 1 are refused (TProtocolException SIZE_LIMIT).
  std::uint32_t writeMapBegin(TType keyType, TType valueType, std::uint32_t size);
  std::uint32_t writeMapEnd() { return 0; }
  std::uint32_t writeListBegin(TType elementType, std::uint32_t size);
  std::uint32_t writeListEnd() { return 0; }
  std::uint32_t writeSetBegin(TType elementType, std::uint32_t size);
  std::uint32_t writeSetEnd() { return 0; }
  std::uint32_t writeBool(bool value);
  std::uint32_t writeByte(std::int8_t value);
  std::uint32_t writeI16(std::int16_t value);
  std::uint32_t writeI32(std::int32_t value);
  std::uint32_t writeI64(std::int64_t value);
  std::uint32_t writeDouble(double value);
  std::uint32_t writeFloat(float value);
  // Lengths above 2^32 - 6 are refused (TProtocolException SIZE_LIMIT)
  // before anything is written.
  std::uint32_t writeString(std::string_view value) { return writeBinary(value); }
  std::uint32_t writeBinary(std::string_view value);
  std::uint32_t writeBinary(corval::ByteRange value);
  std::uint32_t writeBinary(const corval::IOBuf& value) { return writeBinaryIOBuf(value); }
  std::uint32_t writeBinary(const std::unique_ptr<corval::IOBuf>& value);
  std::uint32_t writeBinaryIOBuf(const corval::IOBuf& chain);

  // Upper bounds of the bytes each operation writes, for sizing buffers.
  static std::uint32_t serializedMessageSize(std::string_view name) {
    return static_cast<std::uint32_t>(2 + 5 + 5 + name.size());
  }
  static constexpr std::uint32_t serializedFieldSize() { return 4; }
  static constexpr std::uint32_t serializedSizeStop() { return 1; }
  static constexpr std::uint32_t serializedSizeMapBegin() { return 6; }
  static constexpr std::uint32_t serializedSizeListBegin() { return 6; }
  static constexpr std::uint32_t serializedSizeSetBegin() { return 6; }
  static constexpr std::uint32_t serializedSizeBool() { return 1; }
  static constexpr std::uint32_t serializedSizeByte() { return 1; }
  static constexpr std::uint32_t serializedSizeI16() { return 3; }
  static constexpr std::uint32_t serializedSizeI32() { return 5; }
  static constexpr std::uint32_t serializedSizeI64() { return 10; }
  static constexpr std::uint32_t serializedSizeDouble() { return 8; }
  static constexpr std::uint32_t serializedSizeFloat() { return 4; }
  static std::uint32_t serializedSizeString(std::string_view value) {
    return static_cast<std::uint32_t>(5 + value.size());
  }
  static std::uint32_t serializedSizeBinary(std::size_t length) {
    return static_cast<std::uint32_t>(5 + length);
  }

 private:
  std::uint32_t writeFieldHeader(std::uint8_t compactType, std::int16_t fieldId);
  std::uint32_t writeCollectionBegin(std::uint8_t elementType, std::uint32_t size);
  std::uint32_t writeLength(std::size_t length);
  // Copies n bytes into the tail, which has room for them.
  void copyToTail(const std::uint8_t* data, std::size_t n);

  corval::io::QueueAppender out_;
  ExternalBufferSharing sharing_;
  struct PendingBoolField {
    bool present = false;
    std::int16_t fieldId = 0;
  } pendingBool_;
  detail::FieldIdStack lastFieldIds_;
  std::int16_t lastFieldId_ = -1;
};

class CompactProtocolReader {
 public:
  using ProtocolWriter = CompactProtocolWriter;

  // Takes both size limits from the flags as they are now.
  CompactProtocolReader() noexcept : limits_(detail::ProtocolReaderLimits::fromFlags()) {}
  CompactProtocolReader(std::int32_t stringLimit, std::int32_t containerLimit) noexcept
      : limits_{stringLimit, containerLimit} {}

  static constexpr ProtocolType protocolType() { return T_COMPACT_PROTOCOL; }

  void setInput(const corval::IOBuf* input) { cursor_.reset(input); }
  void setInput(const corval::io::Cursor& cursor) { cursor_ = cursor; }
  corval::io::Cursor& getCursor() noexcept { return cursor_; }
  std::size_t getCursorPosition() const noexcept { return cursor_.getCurrentPosition(); }

  void readMessageBegin(std::string& name, TMessageType& messageType, std::int32_t& seqid);
  void readMessageEnd() {}
  void readStructBegin(std::string& name);
  void readStructEnd();
  // The stop byte gives T_STOP and leaves `fieldId` unchanged. `name` is
  // never filled.
  void readFieldBegin(std::string& name, TType& fieldType, std::int16_t& fieldId);
  // The same with the id of the previous field of this struct given by the
  // caller (generated readers keep it themselves).
  void readFieldBegin(std::string& name, TType& fieldType, std::int16_t& fieldId,
                      std::int16_t previousId) {
    previousFieldId_ = previousId;
    readFieldBegin(name, fieldType, fieldId);
  }
  void readFieldEnd() {}
  // An empty map reports key and value type T_STOP.
  void readMapBegin(TType& keyType, TType& valueType, std::uint32_t& size);
  void readMapEnd() {}
  void readListBegin(TType& elementType, std::uint32_t& size);
  void readListEnd() {}
  void readSetBegin(TType& elementType, std::uint32_t& size);
  void readSetEnd() {}
  void readBool(bool& value);
  void readByte(std::int8_t& value);
  void readI16(std::int16_t& value);
  void readI32(std::int32_t& value);
  void readI64(std::int64_t& value);
  void readDouble(double& value);
  void readFloat(float& value);
  void readString(std::string& value) { readBinary(value); }
  void readBinary(std::string& value);
  // Shares the input's buffers instead of copying.
  void readBinary(std::unique_ptr<corval::IOBuf>& value);
  void readBinary(corval::IOBuf& value);

  // Reads a map of strings to strings into `map` (std::map-like, with
  // emplace_hint). A repeated key keeps one entry with the last value. A map
  // whose declared types are not string and string is skipped, leaving `map`
  // as it was.
  template <class Map>
  void readStringMap(Map& map);

  // Consumes one value of `type`. Nesting deeper than 64 structs and
  // containers is refused.
  void skip(TType type) {
    int depth = 0;
    skipValue(type, depth);
  }

 private:
  std::int32_t readLength();
  std::uint32_t readCheckedStringLength();
  void readCollectionBegin(TType& elementType, std::uint32_t& size);
  // Fails with throwNotEnoughBytes unless `bytes` remain in the input.
  void requireBytes(std::uint64_t bytes) const;
  void skipValue(TType type, int& depth);

  corval::io::Cursor cursor_;
  detail::ProtocolReaderLimits limits_;
  detail::FieldIdStack previousFieldIds_;
  std::int16_t previousFieldId_ = 0;
  struct PendingBool {
    bool present = false;
    bool value = false;
  } pendingBool_;
};

// ---- Inline hot paths. ----

inline std::uint32_t CompactProtocolWriter::writeByte(std::int8_t value) {
  out_.write(value);
  return 1;
}

inline std::uint32_t CompactProtocolWriter::writeI16(std::int16_t value) {
  return util::writeVarint(out_, util::zigzagToUnsigned(static_cast<std::int32_t>(value)));
}

inline std::uint32_t CompactProtocolWriter::writeI32(std::int32_t value) {
  return util::writeVarint(out_, util::zigzagToUnsigned(value));
}

inline std::uint32_t CompactProtocolWriter::writeI64(std::int64_t value) {
  return util::writeVarint(out_, util::zigzagToUnsigned(value));
}

inline std::uint32_t CompactProtocolWriter::writeDouble(double value) {
  out_.writeBE(value);
  return 8;
}

inline std::uint32_t CompactProtocolWriter::writeFloat(float value) {
  out_.writeBE(value);
  return 4;
}

inline std::uint32_t CompactProtocolWriter::writeFieldHeader(std::uint8_t compactType,
                                                             std::int16_t fieldId) {
  int delta = int{fieldId} - int{lastFieldId_};
  lastFieldId_ = fieldId;
  if (delta > 0 && delta <= 15) [[likely]] {
    out_.write(static_cast<std::uint8_t>((delta << 4) | compactType));
    return 1;
  }
  out_.write(compactType);
  return 1 + writeI16(fieldId);
}

inline std::uint32_t CompactProtocolWriter::writeFieldBegin(const char*, TType fieldType,
                                                            std::int16_t fieldId) {
  if (fieldType == protocol::T_BOOL) {
    pendingBool_.present = true;
    pendingBool_.fieldId = fieldId;
    return 0;
  }
  return writeFieldHeader(detail::compact::toCompactType(fieldType), fieldId);
}

inline std::uint32_t CompactProtocolWriter::writeFieldStop() {
  out_.write(std::uint8_t{detail::compact::CT_STOP});
  return 1;
}

inline std::uint32_t CompactProtocolWriter::writeBool(bool value) {
  std::uint8_t compactType =
      value ? detail::compact::CT_BOOLEAN_TRUE : detail::compact::CT_BOOLEAN_FALSE;
  if (pendingBool_.present) {
    pendingBool_.present = false;
    return writeFieldHeader(compactType, pendingBool_.fieldId);
  }
  out_.write(compactType);
  return 1;
}

inline void CompactProtocolReader::readFieldBegin(std::string&, TType& fieldType,
                                                  std::int16_t& fieldId) {
  std::uint8_t header = cursor_.read<std::uint8_t>();
  std::uint8_t compactType = header & 0x0F;
  if (compactType == detail::compact::CT_STOP) {
    fieldType = protocol::T_STOP;
    return;
  }
  std::uint8_t delta = header >> 4;
  if (delta != 0) [[likely]] {
    fieldId = static_cast<std::int16_t>(previousFieldId_ + delta);
  } else {
    fieldId =
        static_cast<std::int16_t>(util::zigzagToSigned(util::readVarint<std::uint32_t>(cursor_)));
  }
  fieldType = detail::compact::toTType(compactType);
  if (compactType <= detail::compact::CT_BOOLEAN_FALSE) {
    pendingBool_.present = true;
    pendingBool_.value = compactType == detail::compact::CT_BOOLEAN_TRUE;
  }
  previousFieldId_ = fieldId;
}

inline void CompactProtocolReader::readBool(bool& value) {
  if (pendingBool_.present) {
    pendingBool_.present = false;
    value = pendingBool_.value;
    return;
  }
  value = cursor_.read<std::uint8_t>() == detail::compact::CT_BOOLEAN_TRUE;
}

inline void CompactProtocolReader::readByte(std::int8_t& value) {
  value = cursor_.read<std::int8_t>();
}

inline void CompactProtocolReader::readI16(std::int16_t& value) {
  value = static_cast<std::int16_t>(util::zigzagToSigned(util::readVarint<std::uint32_t>(cursor_)));
}

inline void CompactProtocolReader::readI32(std::int32_t& value) {
  value = util::zigzagToSigned(util::readVarint<std::uint32_t>(cursor_));
}

inline void CompactProtocolReader::readI64(std::int64_t& value) {
  value = util::zigzagToSigned(util::readVarint<std::uint64_t>(cursor_));
}

inline void CompactProtocolReader::readDouble(double& value) { value = cursor_.readBE<double>(); }

inline void CompactProtocolReader::readFloat(float& value) { value = cursor_.readBE<float>(); }

template <class Map>
void CompactProtocolReader::readStringMap(Map& map) {
  TType keyType;
  TType valueType;
  std::uint32_t size;
  readMapBegin(keyType, valueType, size);
  if (size != 0 && (keyType != protocol::T_STRING || valueType != protocol::T_STRING)) {
    int depth = 1;
    for (std::uint32_t i = 0; i < size; ++i) {
      skipValue(keyType, depth);
      skipValue(valueType, depth);
    }
    return;
  }
  for (std::uint32_t i = 0; i < size; ++i) {
    std::string key;
    readBinary(key);
    auto it = map.emplace_hint(map.end(), std::move(key), std::string());
    readBinary(it->second);
  }
}

}  // namespace apache::thrift
