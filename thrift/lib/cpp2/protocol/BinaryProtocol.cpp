/*
 * Writes and reads values in Thrift's Binary encoding, with big-endian numbers and a 4-byte length
 * or size for strings and containers. The writer's methods return the bytes they added, so callers
 * can sum them. The reader compares a length or size with its limits and with the bytes left
 * before handing it on, so a false one fails before memory is set aside for it. Unwanted values
 * are skipped by type, with recursion for nested ones.
 */
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"

#include <gflags/gflags.h>

DEFINE_int32(thrift_cpp2_protocol_reader_string_limit, 0,
             "Limit on string size when deserializing thrift, 0 is no limit");
DEFINE_int32(thrift_cpp2_protocol_reader_container_limit, 0,
             "Limit on container size when deserializing thrift, 0 is no limit");

namespace apache::thrift {

using namespace detail::binary;

namespace {

// Width of a value whose width is fixed in this encoding, else 0.
std::uint32_t fixedWidth(TType type) noexcept {
  switch (type) {
    case protocol::T_BOOL:
    case protocol::T_BYTE:
      return 1;
    case protocol::T_I16:
      return 2;
    case protocol::T_I32:
    case protocol::T_FLOAT:
      return 4;
    case protocol::T_I64:
    case protocol::T_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// Fewest bytes a value of `type` takes; 1 for types without an encoding,
// which fail when they are read.
std::uint32_t minimumWidth(TType type) noexcept {
  switch (type) {
    case protocol::T_STRING:
      return 4;
    // Two type bytes and a 4-byte size, the length of an empty map; a list or set has one type
    // byte.
    case protocol::T_MAP:
      return 6;
    case protocol::T_SET:
    case protocol::T_LIST:
      return 5;
    default: {
      std::uint32_t width = fixedWidth(type);
      // A struct has no fixed width and counts as 1, its stop byte.
      return width != 0 ? width : 1;
    }
  }
}

}  // namespace

// ---- Writer. ----

std::uint32_t BinaryProtocolWriter::writeLength(std::size_t length) {
  // Checked before the cast, as a length that turned negative would be refused by the reader.
  if (length > kMaxBinaryLength) [[unlikely]] {
    protocol::throwProtocolSizeLimit(length, kMaxBinaryLength);
  }
  out_.writeBE(static_cast<std::int32_t>(length));
  return 4;
}

std::uint32_t BinaryProtocolWriter::writeMessageBegin(std::string_view name,
                                                      TMessageType messageType,
                                                      std::int32_t seqid) {
  // Version in the upper bits, type in the low byte: a reply, type 2, gives 0x80010002.
  std::uint32_t written = writeI32(kVersion1 | static_cast<std::int32_t>(messageType & 0xFF));
  written += writeBinary(name);
  written += writeI32(seqid);
  return written;
}

std::uint32_t BinaryProtocolWriter::writeMapBegin(TType keyType, TType valueType,
                                                  std::uint32_t size) {
  // Checked before the first write, so a refused size leaves no half-written header.
  detail::checkContainerSize(size);
  out_.write(static_cast<std::uint8_t>(keyType));
  out_.write(static_cast<std::uint8_t>(valueType));
  out_.writeBE(size);
  return 6;
}

std::uint32_t BinaryProtocolWriter::writeListBegin(TType elementType, std::uint32_t size) {
  detail::checkContainerSize(size);
  out_.write(static_cast<std::uint8_t>(elementType));
  out_.writeBE(size);
  return 5;
}

std::uint32_t BinaryProtocolWriter::writeSetBegin(TType elementType, std::uint32_t size) {
  return writeListBegin(elementType, size);
}

std::uint32_t BinaryProtocolWriter::writeBinary(std::string_view value) {
  return writeBinary(
      corval::ByteRange(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

std::uint32_t BinaryProtocolWriter::writeBinary(corval::ByteRange value) {
  std::uint32_t written = writeLength(value.size());
  out_.push(value.data(), value.size());
  return written + static_cast<std::uint32_t>(value.size());
}

std::uint32_t BinaryProtocolWriter::writeBinary(const corval::IOBuf& chain) {
  // The total has to go out before the data, so the chain is walked once to measure and once to
  // write.
  std::size_t length = chain.computeChainDataLength();
  std::uint32_t written = writeLength(length);
  for (corval::ByteRange piece : chain) {
    out_.push(piece);
  }
  return written + static_cast<std::uint32_t>(length);
}

std::uint32_t BinaryProtocolWriter::writeBinary(const std::unique_ptr<corval::IOBuf>& chain) {
  // Null is written as an empty value, a zero length with nothing after it; a reader cannot tell
  // the two apart.
  if (!chain) {
    return writeLength(0);
  }
  return writeBinary(*chain);
}

// ---- Reader. ----

void BinaryProtocolReader::requireBytes(std::uint64_t bytes) const {
  // canAdvance is asked only when the length cursor_ reports at once falls short. Nothing is
  // consumed here.
  if (bytes > cursor_.length() && !cursor_.canAdvance(static_cast<std::size_t>(bytes))) {
    protocol::throwNotEnoughBytes();
  }
}

// The sign is tested before the cast to unsigned, and the availability check comes before callers
// resize a buffer to the result.
std::uint32_t BinaryProtocolReader::readCheckedLength() {
  auto length = cursor_.readBE<std::int32_t>();
  if (length < 0) {
    protocol::TProtocolException::throwNegativeSize();
  }
  limits_.checkString(length);
  requireBytes(static_cast<std::uint64_t>(length));
  return static_cast<std::uint32_t>(length);
}

std::uint32_t BinaryProtocolReader::readCheckedSize(std::uint32_t entryMinimum) {
  auto size = cursor_.readBE<std::int32_t>();
  if (size < 0) {
    protocol::TProtocolException::throwNegativeSize();
  }
  limits_.checkContainer(size);
  // An entry takes at least entryMinimum bytes, so 1000 string-to-i64 entries need 12 * 1000. The
  // product is 64-bit because a large size would overflow 32.
  requireBytes(static_cast<std::uint64_t>(size) * entryMinimum);
  return static_cast<std::uint32_t>(size);
}

void BinaryProtocolReader::readMessageBegin(std::string& name, TMessageType& messageType,
                                            std::int32_t& seqid) {
  auto word = cursor_.readBE<std::int32_t>();
  // A set top bit marks the versioned form. Without it the word is the length of the name in the
  // older layout, so the sign alone picks the branch.
  if (word < 0) {
    if ((word & kVersionMask) != kVersion1) {
      protocol::throwBadVersionIdentifier(word);
    }
    messageType = static_cast<TMessageType>(word & 0xFF);
    readBinary(name);
    seqid = cursor_.readBE<std::int32_t>();
    return;
  }
  if (strictRead_) {
    protocol::throwMissingVersionIdentifier(word);
  }
  // The word already consumed is the name's length, so the checks of readCheckedLength are
  // repeated here. The type then follows the name as a single byte.
  limits_.checkString(word);
  requireBytes(static_cast<std::uint64_t>(word));
  name.resize(static_cast<std::size_t>(word));
  cursor_.pull(name.data(), name.size());
  messageType = static_cast<TMessageType>(cursor_.read<std::uint8_t>());
  seqid = cursor_.readBE<std::int32_t>();
}

void BinaryProtocolReader::readMapBegin(TType& keyType, TType& valueType, std::uint32_t& size) {
  keyType = static_cast<TType>(cursor_.read<std::uint8_t>());
  valueType = static_cast<TType>(cursor_.read<std::uint8_t>());
  // The two types have to be read first, as they decide the least size of an entry.
  size = readCheckedSize(minimumWidth(keyType) + minimumWidth(valueType));
}

void BinaryProtocolReader::readListBegin(TType& elementType, std::uint32_t& size) {
  elementType = static_cast<TType>(cursor_.read<std::uint8_t>());
  size = readCheckedSize(minimumWidth(elementType));
}

void BinaryProtocolReader::readSetBegin(TType& elementType, std::uint32_t& size) {
  readListBegin(elementType, size);
}

void BinaryProtocolReader::readBool(bool& value) {
  auto byte = cursor_.read<std::uint8_t>();
  if (byte > 1) {
    protocol::TProtocolException::throwBoolValueOutOfRange(byte);
  }
  value = byte == 1;
}

void BinaryProtocolReader::readBinary(std::string& value) {
  std::uint32_t length = readCheckedLength();
  value.resize(length);
  cursor_.pull(value.data(), length);
}

void BinaryProtocolReader::readBinary(std::unique_ptr<corval::IOBuf>& value) {
  std::uint32_t length = readCheckedLength();
  cursor_.clone(value, length);
}

void BinaryProtocolReader::readBinary(corval::IOBuf& value) {
  std::uint32_t length = readCheckedLength();
  cursor_.clone(value, length);
}

// depth is shared through the recursion. It goes up on entering a struct or container and down on
// leaving, so it follows nesting, not the number of values.
void BinaryProtocolReader::skipValue(TType type, int& depth) {
  switch (type) {
    case protocol::T_BOOL: {
      bool ignored;
      // Read rather than skipped, so that a byte other than 0 or 1 is still refused.
      readBool(ignored);
      return;
    }
    case protocol::T_BYTE:
    case protocol::T_I16:
    case protocol::T_I32:
    case protocol::T_FLOAT:
    case protocol::T_I64:
    case protocol::T_DOUBLE:
      cursor_.skip(fixedWidth(type));
      return;
    case protocol::T_STRING:
      cursor_.skip(readCheckedLength());
      return;
    case protocol::T_STRUCT: {
      detail::enterSkipLevel(depth);
      for (;;) {
        auto fieldType = static_cast<TType>(cursor_.read<std::uint8_t>());
        if (fieldType == protocol::T_STOP) {
          break;
        }
        // The 2-byte field id follows the type but not the stop byte, so the loop has to end
        // before this.
        cursor_.skip(2);
        skipValue(fieldType, depth);
      }
      --depth;
      return;
    }
    case protocol::T_MAP: {
      detail::enterSkipLevel(depth);
      TType keyType;
      TType valueType;
      std::uint32_t size;
      readMapBegin(keyType, valueType, size);
      // fixedWidth is 0 for strings, structs and nested containers; entries with those have to be
      // walked through the callback, key before value.
      detail::skipContainerEntries(
          cursor_, size, detail::mapEntryWidth(fixedWidth(keyType), fixedWidth(valueType)), [&] {
            skipValue(keyType, depth);
            skipValue(valueType, depth);
          });
      --depth;
      return;
    }
    case protocol::T_LIST:
    case protocol::T_SET: {
      detail::enterSkipLevel(depth);
      TType elementType;
      std::uint32_t size;
      readListBegin(elementType, size);
      detail::skipContainerEntries(cursor_, size, fixedWidth(elementType),
                                   [&] { skipValue(elementType, depth); });
      --depth;
      return;
    }
    default:
      // Without a known width the start of the next value cannot be found, so the skip fails.
      protocol::throwInvalidSkipType(type);
  }
}

}  // namespace apache::thrift
