/*
 * Encodes and decodes the Binary format straight on the transport, without buffering of its own.
 * Composite calls are built from the byte, integer and string primitives, and the multi-byte
 * numbers pass through writeBE and readBE. Each call returns the number of bytes it wrote or
 * consumed, so callers can add the results up. The reader keeps no position or nesting state: the
 * caller must issue reads in the order in which the data was written.
 */
#include "thrift/lib/cpp/protocol/TBinaryProtocol.h"

#include <bit>
#include <cstring>

#include "corval/io/Cursor.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp/protocol/detail/LegacyStringReader.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

namespace apache::thrift::protocol {

namespace {

// On a little-endian host the swap puts the most significant byte first: the i32 value 1 goes out
// as 00 00 00 01.
template <class T, class Transport>
std::uint32_t writeBE(Transport* trans, T value) {
  T be = corval::io::detail::swapBytes(value);
  trans->write(reinterpret_cast<const std::uint8_t*>(&be), sizeof(T));
  return sizeof(T);
}

template <class T, class Transport>
std::uint32_t readBE(Transport* trans, T& value) {
  T be;
  trans->readAll(reinterpret_cast<std::uint8_t*>(&be), sizeof(T));
  // Assigned only after readAll has returned, so a read that throws leaves the caller's value as
  // it was.
  value = corval::io::detail::swapBytes(be);
  return sizeof(T);
}

}  // namespace

template <class Transport>
void TBinaryProtocolT<Transport>::setVersion(std::int8_t) {
  throw TProtocolException(TProtocolException::NOT_IMPLEMENTED,
                           "this protocol does not support setVersion (yet)");
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeMessageBegin(const std::string& name,
                                                             TMessageType messageType,
                                                             std::int32_t seqid) {
  // The strict header is one word holding version and message type, then name and sequence id: 16
  // bytes for the name "ping" (4 + 4 + 4 + 4). The old form starts with the name and gives the
  // type its own byte: 13 bytes (4 + 4 + 1 + 4). readMessageBegin tells them apart by the sign of
  // the first word.
  if (strictWrite_) {
    std::uint32_t n = writeI32(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(apache::thrift::detail::binary::kVersion1) |
        std::uint32_t(messageType)));
    n += writeString(name);
    return n + writeI32(seqid);
  }
  std::uint32_t n = writeString(name);
  n += writeByte(static_cast<std::int8_t>(messageType));
  return n + writeI32(seqid);
}

// The field name is ignored because the format identifies fields by id; a field header takes 3
// bytes.
template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeFieldBegin(const char*, TType fieldType,
                                                           std::int16_t fieldId) {
  return writeByte(static_cast<std::int8_t>(fieldType)) + writeI16(fieldId);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeMapBegin(TType keyType, TType valueType,
                                                         std::uint32_t size) {
  // Checked before the first write, so that a size refused with an exception leaves no partial
  // header in the transport.
  apache::thrift::detail::checkContainerSize(size);
  return writeByte(static_cast<std::int8_t>(keyType)) +
         writeByte(static_cast<std::int8_t>(valueType)) + writeI32(static_cast<std::int32_t>(size));
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeListBegin(TType elementType, std::uint32_t size) {
  apache::thrift::detail::checkContainerSize(size);
  return writeByte(static_cast<std::int8_t>(elementType)) +
         writeI32(static_cast<std::int32_t>(size));
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeByte(std::int8_t value) {
  trans_->write(reinterpret_cast<const std::uint8_t*>(&value), 1);
  return 1;
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeI16(std::int16_t value) {
  return writeBE(trans_, value);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeI32(std::int32_t value) {
  return writeBE(trans_, value);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeI64(std::int64_t value) {
  return writeBE(trans_, value);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeDouble(double value) {
  // The bit pattern is swapped as an integer, so every value, NaN payloads included, keeps its
  // exact bits. 1.0 goes out as 3F F0 followed by six zero bytes.
  return writeBE(trans_, std::bit_cast<std::uint64_t>(value));
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeFloat(float value) {
  return writeBE(trans_, std::bit_cast<std::uint32_t>(value));
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::writeString(const std::string& value) {
  // The test uses the full size_t and has to precede the narrowing below, which would otherwise
  // cut a length above 32 bits down to a small one. It also precedes the length prefix, so an
  // oversized string writes nothing.
  if (value.size() > apache::thrift::detail::binary::kMaxBinaryLength) {
    throwProtocolSizeLimit(value.size(), apache::thrift::detail::binary::kMaxBinaryLength);
  }
  auto size = static_cast<std::uint32_t>(value.size());
  std::uint32_t n = writeI32(static_cast<std::int32_t>(size));
  trans_->write(reinterpret_cast<const std::uint8_t*>(value.data()), size);
  return n + size;
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readMessageBegin(std::string& name,
                                                            TMessageType& messageType,
                                                            std::int32_t& seqid) {
  std::int32_t word;
  std::uint32_t n = readI32(word);
  // A negative word has its top bit set and is a versioned header; a name length in the old form
  // is zero or more.
  if (word < 0) {
    if ((word & apache::thrift::detail::binary::kVersionMask) !=
        apache::thrift::detail::binary::kVersion1) {
      throwBadVersionIdentifier(word);
    }
    // The low byte of the version word carries the message type, matching the OR in
    // writeMessageBegin.
    messageType = static_cast<TMessageType>(word & 0xFF);
    n += readString(name);
    return n + readI32(seqid);
  }
  if (strictRead_) {
    throwMissingVersionIdentifier(word);
  }
  // The word already consumed is the length of the name, so the characters are read directly;
  // readString would take the next four bytes for a length. For "ping" the word is 4 and the total
  // comes to 4 + 4 + 1 + 4 = 13.
  detail::readLegacyString(*trans_, word, stringLimit_, name);
  n += static_cast<std::uint32_t>(word);
  std::int8_t type;
  n += readByte(type);
  messageType = static_cast<TMessageType>(type);
  return n + readI32(seqid);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readFieldBegin(std::string&, TType& fieldType,
                                                          std::int16_t& fieldId) {
  std::int8_t type;
  std::uint32_t n = readByte(type);
  fieldType = static_cast<TType>(type);
  // The stop marker is a single byte with no id after it. Reading an id here would swallow two
  // bytes of whatever follows the struct.
  if (fieldType == T_STOP) {
    fieldId = 0;
    return n;
  }
  return n + readI16(fieldId);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readSize(std::uint32_t& size) {
  std::int32_t value;
  std::uint32_t n = readI32(value);
  // The count is passed on signed, as it came from the wire, and the caller's size is set only
  // once the check has returned.
  size = detail::checkLegacyContainerSize(value, containerLimit_);
  return n;
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readMapBegin(TType& keyType, TType& valueType,
                                                        std::uint32_t& size, bool& sizeUnknown) {
  std::int8_t k;
  std::int8_t v;
  std::uint32_t n = readByte(k) + readByte(v);
  keyType = static_cast<TType>(k);
  valueType = static_cast<TType>(v);
  // This format always carries an element count, so the size is known even for an empty map, which
  // still takes 6 bytes with its two type bytes.
  sizeUnknown = false;
  return n + readSize(size);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readListBegin(TType& elementType, std::uint32_t& size,
                                                         bool& sizeUnknown) {
  std::int8_t e;
  std::uint32_t n = readByte(e);
  elementType = static_cast<TType>(e);
  sizeUnknown = false;
  return n + readSize(size);
}

// An element of vector<bool> is a proxy that cannot bind to bool&, so the value is read into a
// local and then assigned.
template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readBool(std::vector<bool>::reference value) {
  bool b;
  std::uint32_t n = readBool(b);
  value = b;
  return n;
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readBool(bool& value) {
  // Read as an integer and compared, because placing a byte such as 2 directly into a bool would
  // be undefined behaviour.
  std::int8_t b;
  std::uint32_t n = readByte(b);
  value = b != 0;
  return n;
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readByte(std::int8_t& value) {
  trans_->readAll(reinterpret_cast<std::uint8_t*>(&value), 1);
  return 1;
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readI16(std::int16_t& value) {
  return readBE(trans_, value);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readI32(std::int32_t& value) {
  return readBE(trans_, value);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readI64(std::int64_t& value) {
  return readBE(trans_, value);
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readDouble(double& value) {
  // The bits stay in an integer until they have been swapped, mirroring writeDouble.
  std::uint64_t bits;
  std::uint32_t n = readBE(trans_, bits);
  value = std::bit_cast<double>(bits);
  return n;
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readFloat(float& value) {
  std::uint32_t bits;
  std::uint32_t n = readBE(trans_, bits);
  value = std::bit_cast<float>(bits);
  return n;
}

template <class Transport>
std::uint32_t TBinaryProtocolT<Transport>::readString(std::string& value) {
  std::int32_t length;
  std::uint32_t n = readI32(length);
  // The length is passed on as read, together with stringLimit_, so judging it is left to
  // readLegacyString. "abc" gives a count of 4 + 3 = 7.
  detail::readLegacyString(*trans_, length, stringLimit_, value);
  return n + static_cast<std::uint32_t>(length);
}

// The member bodies are visible only in this source, so using another Transport needs its own
// instantiation here; without it the program fails to link.
template class TBinaryProtocolT<transport::TBufferBase>;

}  // namespace apache::thrift::protocol
