#pragma once

// The Binary encoding of Thrift values: every integer at its full width in
// big-endian order, one type byte and a 16-bit id per field header, 32-bit
// lengths and sizes.
//
// BinaryProtocolWriter appends to an IOBufQueue and always writes the strict
// message form; BinaryProtocolReader reads an IOBuf chain through a cursor,
// possibly bounded. Writers return the number of bytes they appended. Readers
// throw TProtocolException (or std::out_of_range "underflow" for input that
// ends inside a value) on malformed input and check a declared length or size
// against the remaining input before allocating anything for it.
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

namespace apache::thrift {

namespace detail::binary {

inline constexpr std::int32_t kVersionMask = static_cast<std::int32_t>(0xFFFF0000);
inline constexpr std::int32_t kVersion1 = static_cast<std::int32_t>(0x80010000);

// Longest length a 32-bit signed length field holds.
inline constexpr std::uint64_t kMaxBinaryLength = 0x7FFFFFFFULL;

}  // namespace detail::binary

class BinaryProtocolReader;

class BinaryProtocolWriter {
 public:
  using ProtocolReader = BinaryProtocolReader;

  BinaryProtocolWriter() noexcept = default;

  static constexpr ProtocolType protocolType() { return T_BINARY_PROTOCOL; }

  // Appends to `queue` from now on, adding buffers of `growth` bytes when the
  // tail runs out of room.
  void setOutput(corval::IOBufQueue* queue,
                 std::size_t growth = detail::kDefaultWriterGrowth) noexcept {
    out_.reset(queue, growth);
  }

  std::uint32_t writeMessageBegin(std::string_view name, TMessageType messageType,
                                  std::int32_t seqid);
  std::uint32_t writeMessageEnd() { return 0; }
  std::uint32_t writeStructBegin(const char*) { return 0; }
  std::uint32_t writeStructEnd() { return 0; }
  std::uint32_t writeFieldBegin(const char* name, TType fieldType, std::int16_t fieldId);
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
  // Lengths above 2^31 - 1 are refused (TProtocolException SIZE_LIMIT)
  // before anything is written.
  std::uint32_t writeString(std::string_view value) { return writeBinary(value); }
  std::uint32_t writeBinary(std::string_view value);
  std::uint32_t writeBinary(corval::ByteRange value);
  std::uint32_t writeBinary(const corval::IOBuf& chain);
  std::uint32_t writeBinary(const std::unique_ptr<corval::IOBuf>& chain);

  // Exact sizes (upper bounds for strings) of what each operation writes.
  static std::uint32_t serializedMessageSize(std::string_view name) {
    return static_cast<std::uint32_t>(12 + name.size());
  }
  static constexpr std::uint32_t serializedFieldSize() { return 3; }
  static constexpr std::uint32_t serializedSizeStop() { return 1; }
  static constexpr std::uint32_t serializedSizeMapBegin() { return 6; }
  static constexpr std::uint32_t serializedSizeListBegin() { return 5; }
  static constexpr std::uint32_t serializedSizeSetBegin() { return 5; }
  static constexpr std::uint32_t serializedSizeBool() { return 1; }
  static constexpr std::uint32_t serializedSizeByte() { return 1; }
  static constexpr std::uint32_t serializedSizeI16() { return 2; }
  static constexpr std::uint32_t serializedSizeI32() { return 4; }
  static constexpr std::uint32_t serializedSizeI64() { return 8; }
  static constexpr std::uint32_t serializedSizeDouble() { return 8; }
  static constexpr std::uint32_t serializedSizeFloat() { return 4; }
  static std::uint32_t serializedSizeString(std::string_view value) {
    return static_cast<std::uint32_t>(4 + value.size());
  }
  static std::uint32_t serializedSizeBinary(std::size_t length) {
    return static_cast<std::uint32_t>(4 + length);
  }

 private:
  std::uint32_t writeLength(std::size_t length);

  corval::io::QueueAppender out_;
};

class BinaryProtocolReader {
 public:
  using ProtocolWriter = BinaryProtocolWriter;

  // Takes both size limits from the flags as they are now; strict reading on.
  BinaryProtocolReader() noexcept : limits_(detail::ProtocolReaderLimits::fromFlags()) {}
  BinaryProtocolReader(std::int32_t stringLimit, std::int32_t containerLimit) noexcept
      : limits_{stringLimit, containerLimit} {}

  static constexpr ProtocolType protocolType() { return T_BINARY_PROTOCOL; }

  // With strict reading off, message headers of the old form (no version
  // word) are accepted.
  void setStrictRead(bool strict) noexcept { strictRead_ = strict; }

  void setInput(const corval::IOBuf* input) { cursor_.reset(input); }
  void setInput(const corval::io::Cursor& cursor) { cursor_ = cursor; }
  corval::io::Cursor& getCursor() noexcept { return cursor_; }
  std::size_t getCursorPosition() const noexcept { return cursor_.getCurrentPosition(); }

  void readMessageBegin(std::string& name, TMessageType& messageType, std::int32_t& seqid);
  void readMessageEnd() {}
  void readStructBegin(std::string&) {}
  void readStructEnd() {}
  // The stop byte gives T_STOP and no id is read.
  void readFieldBegin(std::string& name, TType& fieldType, std::int16_t& fieldId);
  void readFieldEnd() {}
  // Type bytes are not checked here: an unknown type fails when the element
  // is read or skipped.
  void readMapBegin(TType& keyType, TType& valueType, std::uint32_t& size);
  void readMapEnd() {}
  void readListBegin(TType& elementType, std::uint32_t& size);
  void readListEnd() {}
  void readSetBegin(TType& elementType, std::uint32_t& size);
  void readSetEnd() {}
  // A byte other than 0 or 1 is refused, as in `skip`.
  void readBool(bool& value);
  void readByte(std::int8_t& value) { value = cursor_.read<std::int8_t>(); }
  void readI16(std::int16_t& value) { value = cursor_.readBE<std::int16_t>(); }
  void readI32(std::int32_t& value) { value = cursor_.readBE<std::int32_t>(); }
  void readI64(std::int64_t& value) { value = cursor_.readBE<std::int64_t>(); }
  void readDouble(double& value) { value = cursor_.readBE<double>(); }
  void readFloat(float& value) { value = cursor_.readBE<float>(); }
  void readString(std::string& value) { readBinary(value); }
  void readBinary(std::string& value);
  // Shares the input's buffers instead of copying.
  void readBinary(std::unique_ptr<corval::IOBuf>& value);
  void readBinary(corval::IOBuf& value);

  // Consumes one value of `type`. Nesting deeper than 64 structs and
  // containers is refused.
  void skip(TType type) {
    int depth = 0;
    skipValue(type, depth);
  }

 private:
  std::uint32_t readCheckedLength();
  // A size with the negative, limit and input checks; every entry takes at
  // least `entryMinimum` bytes.
  std::uint32_t readCheckedSize(std::uint32_t entryMinimum);
  void requireBytes(std::uint64_t bytes) const;
  void skipValue(TType type, int& depth);

  corval::io::Cursor cursor_;
  detail::ProtocolReaderLimits limits_;
  bool strictRead_ = true;
};

// ---- Inline hot paths. ----

inline std::uint32_t BinaryProtocolWriter::writeFieldBegin(const char*, TType fieldType,
                                                           std::int16_t fieldId) {
  out_.write(static_cast<std::uint8_t>(fieldType));
  out_.writeBE(fieldId);
  return 3;
}

inline std::uint32_t BinaryProtocolWriter::writeFieldStop() {
  out_.write(std::uint8_t{protocol::T_STOP});
  return 1;
}

inline std::uint32_t BinaryProtocolWriter::writeBool(bool value) {
  out_.write(static_cast<std::uint8_t>(value ? 1 : 0));
  return 1;
}

inline std::uint32_t BinaryProtocolWriter::writeByte(std::int8_t value) {
  out_.write(value);
  return 1;
}

inline std::uint32_t BinaryProtocolWriter::writeI16(std::int16_t value) {
  out_.writeBE(value);
  return 2;
}

inline std::uint32_t BinaryProtocolWriter::writeI32(std::int32_t value) {
  out_.writeBE(value);
  return 4;
}

inline std::uint32_t BinaryProtocolWriter::writeI64(std::int64_t value) {
  out_.writeBE(value);
  return 8;
}

inline std::uint32_t BinaryProtocolWriter::writeDouble(double value) {
  out_.writeBE(value);
  return 8;
}

inline std::uint32_t BinaryProtocolWriter::writeFloat(float value) {
  out_.writeBE(value);
  return 4;
}

inline void BinaryProtocolReader::readFieldBegin(std::string&, TType& fieldType,
                                                 std::int16_t& fieldId) {
  fieldType = static_cast<TType>(cursor_.read<std::uint8_t>());
  if (fieldType == protocol::T_STOP) {
    return;
  }
  fieldId = cursor_.readBE<std::int16_t>();
}

}  // namespace apache::thrift
