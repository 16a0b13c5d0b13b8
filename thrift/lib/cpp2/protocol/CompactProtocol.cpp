/*
 * Encodes and decodes everything in the Compact format that is not inline in the header: message
 * headers, struct nesting, containers, strings and skipping. The writer passes each length or size
 * through a limit check and then appends to `out_`. The reader takes a varint count, refuses
 * negative and over-limit values, and confirms that the input can hold it before handing it on.
 * Both sides keep the last field id of the open struct and stack the outer ones, because field
 * headers store deltas, so struct begin and end calls must pair up. Skipping uses the same read
 * methods, which keeps this state right.
 */
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

#include <cstring>

namespace apache::thrift {

using namespace detail::compact;

namespace {

// Width of a value that has one in this encoding, else 0.
std::uint32_t fixedWidth(TType type) noexcept {
  switch (type) {
    // One byte holds for a bool as a container element; as a struct field its value sits in the
    // field header.
    case protocol::T_BOOL:
    case protocol::T_BYTE:
      return 1;
    case protocol::T_DOUBLE:
      return 8;
    case protocol::T_FLOAT:
      return 4;
    // Integers wider than a byte are varints, and strings, structs and containers vary too, so
    // their size is known only by reading them.
    default:
      return 0;
  }
}

}  // namespace

// ---- Writer. ----

std::uint32_t CompactProtocolWriter::writeMessageBegin(std::string_view name,
                                                       TMessageType messageType,
                                                       std::int32_t seqid) {
  out_.write(kProtocolId);
  // The low five bits hold the version and the top three the type: type 1 gives (1 << 5) | 2 =
  // 0x22.
  out_.write(static_cast<std::uint8_t>(kVersion | ((messageType << kTypeShift) & 0xE0)));
  std::uint32_t written = 2;
  // The sequence id is a plain varint without zigzag, so a negative one takes five bytes.
  written += util::writeVarint(out_, static_cast<std::uint32_t>(seqid));
  written += writeBinary(name);
  return written;
}

std::uint32_t CompactProtocolWriter::writeStructBegin(const char*) {
  // Saves the enclosing struct's last id; starting again from 0 lets a first field with id 1 to 15
  // use the one-byte header.
  lastFieldIds_.push(lastFieldId_);
  lastFieldId_ = 0;
  return 0;
}

std::uint32_t CompactProtocolWriter::writeStructEnd() {
  // Brings back the id of the field that held this struct. If that was field 3, a following field
  // 4 is again written as delta 1.
  lastFieldId_ = lastFieldIds_.pop();
  return 0;
}

std::uint32_t CompactProtocolWriter::writeCollectionBegin(std::uint8_t elementType,
                                                          std::uint32_t size) {
  detail::checkContainerSize(size);
  // A size up to 14 shares the byte with the element type: three i32 values give 0x35. The nibble
  // 15 is kept as the mark that a varint size follows, so 200 elements give 0xF5 0xC8 0x01.
  if (size < 15) {
    out_.write(static_cast<std::uint8_t>((size << 4) | elementType));
    return 1;
  }
  out_.write(static_cast<std::uint8_t>(0xF0 | elementType));
  return 1 + util::writeVarint(out_, size);
}

std::uint32_t CompactProtocolWriter::writeMapBegin(TType keyType, TType valueType,
                                                   std::uint32_t size) {
  detail::checkContainerSize(size);
  // An empty map is a single zero byte with no type byte, and `readMapBegin` relies on this.
  if (size == 0) {
    out_.write(std::uint8_t{0});
    return 1;
  }
  std::uint32_t written = util::writeVarint(out_, size);
  out_.write(static_cast<std::uint8_t>((toCompactType(keyType) << 4) | toCompactType(valueType)));
  return written + 1;
}

std::uint32_t CompactProtocolWriter::writeListBegin(TType elementType, std::uint32_t size) {
  return writeCollectionBegin(toCompactType(elementType), size);
}

std::uint32_t CompactProtocolWriter::writeSetBegin(TType elementType, std::uint32_t size) {
  return writeCollectionBegin(toCompactType(elementType), size);
}

std::uint32_t CompactProtocolWriter::writeLength(std::size_t length) {
  // Checked while the length is still a `size_t`, since the cast below would silently cut off
  // higher bits.
  if (length > kMaxBinaryLength) [[unlikely]] {
    protocol::throwProtocolSizeLimit(length, kMaxBinaryLength);
  }
  return util::writeVarint(out_, static_cast<std::uint32_t>(length));
}

std::uint32_t CompactProtocolWriter::writeBinary(std::string_view value) {
  return writeBinary(
      corval::ByteRange(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

std::uint32_t CompactProtocolWriter::writeBinary(corval::ByteRange value) {
  std::uint32_t written = writeLength(value.size());
  out_.push(value.data(), value.size());
  // The length limit makes this sum fit: 4294967290 bytes plus a five-byte varint is exactly 2^32
  // - 1.
  return written + static_cast<std::uint32_t>(value.size());
}

std::uint32_t CompactProtocolWriter::writeBinary(const std::unique_ptr<corval::IOBuf>& value) {
  // A null pointer is written as a zero length, so a reader cannot tell it from an empty value.
  if (!value) {
    return writeLength(0);
  }
  return writeBinaryIOBuf(*value);
}

void CompactProtocolWriter::copyToTail(const std::uint8_t* data, std::size_t n) {
  // An empty buffer may have a null data pointer, which `memcpy` must not get even for zero bytes.
  if (n != 0) {
    std::memcpy(out_.writableData(), data, n);
    out_.append(n);
  }
}

std::uint32_t CompactProtocolWriter::writeBinaryIOBuf(const corval::IOBuf& chain) {
  std::size_t length = chain.computeChainDataLength();
  std::uint32_t written = writeLength(length);
  if (length == 0) {
    return written;
  }
  // Only a chain that is not managed, in a writer not set to share, has its bytes copied by the
  // loop below.
  if (sharing_ == SHARE_EXTERNAL_BUFFER || chain.isManaged()) {
    out_.insert(chain);
    return written + static_cast<std::uint32_t>(length);
  }
  std::size_t left = length;
  const corval::IOBuf* current = &chain;
  do {
    const std::uint8_t* data = current->data();
    std::size_t piece = current->length();
    // With 4 bytes of room and a piece of 10, 4 are copied, `left` drops by 4 and room is
    // requested for all that remains; the other 6 follow below.
    if (piece > out_.length()) {
      // Fill the tail, then make room for everything still to come at once.
      std::size_t room = out_.length();
      copyToTail(data, room);
      data += room;
      piece -= room;
      left -= room;
      out_.ensure(left);
    }
    copyToTail(data, piece);
    left -= piece;
    // The chain is circular, so the walk ends on returning to its first buffer; `do` is needed
    // because the two are equal at the start.
    current = current->next();
  } while (current != &chain);
  return written + static_cast<std::uint32_t>(length);
}

// ---- Reader. ----

void CompactProtocolReader::requireBytes(std::uint64_t bytes) const {
  // The cheaper test of `length()` comes first; `canAdvance` is asked only when that does not
  // settle it.
  if (bytes > cursor_.length() && !cursor_.canAdvance(static_cast<std::size_t>(bytes))) {
    protocol::throwNotEnoughBytes();
  }
}

void CompactProtocolReader::readMessageBegin(std::string& name, TMessageType& messageType,
                                             std::int32_t& seqid) {
  if (cursor_.read<std::uint8_t>() != kProtocolId) {
    protocol::throwBadProtocolIdentifier();
  }
  std::uint8_t versionAndType = cursor_.read<std::uint8_t>();
  // Only the low five bits are compared; the type bits above them are free to differ.
  if ((versionAndType & kVersionMask) != kVersion) {
    protocol::throwBadProtocolVersion();
  }
  messageType = static_cast<TMessageType>(versionAndType >> kTypeShift);
  seqid = static_cast<std::int32_t>(util::readVarint<std::uint32_t>(cursor_));
  readBinary(name);
}

void CompactProtocolReader::readStructBegin(std::string&) {
  // Mirrors the writer: deltas inside the new struct count from 0, and the outer id waits on the
  // stack for `readStructEnd`.
  previousFieldIds_.push(previousFieldId_);
  previousFieldId_ = 0;
}

void CompactProtocolReader::readStructEnd() { previousFieldId_ = previousFieldIds_.pop(); }

void CompactProtocolReader::readCollectionBegin(TType& elementType, std::uint32_t& size) {
  std::uint8_t header = cursor_.read<std::uint8_t>();
  std::int32_t count = header >> 4;
  if (count == 15) {
    count = static_cast<std::int32_t>(util::readVarint<std::uint32_t>(cursor_));
    // A varint above 2^31 - 1 turns negative in the cast and is refused here, before the limit
    // check.
    if (count < 0) {
      protocol::TProtocolException::throwNegativeSize();
    }
  }
  limits_.checkContainer(count);
  elementType = toTType(header & 0x0F);
  // Every element takes at least one byte.
  requireBytes(static_cast<std::uint64_t>(count));
  size = static_cast<std::uint32_t>(count);
}

void CompactProtocolReader::readListBegin(TType& elementType, std::uint32_t& size) {
  readCollectionBegin(elementType, size);
}

void CompactProtocolReader::readSetBegin(TType& elementType, std::uint32_t& size) {
  readCollectionBegin(elementType, size);
}

void CompactProtocolReader::readMapBegin(TType& keyType, TType& valueType, std::uint32_t& size) {
  auto count = static_cast<std::int32_t>(util::readVarint<std::uint32_t>(cursor_));
  // The type byte is read only when entries follow. Reading it for an empty map would swallow the
  // first byte of the next value.
  std::uint8_t types = count != 0 ? cursor_.read<std::uint8_t>() : 0;
  if (count < 0) {
    protocol::TProtocolException::throwNegativeSize();
  }
  limits_.checkContainer(count);
  // True exactly when the key's nibble is 14 or 15, ids that have no type.
  if (types >= 0xE0) {
    protocol::throwUnknownType(types >> 4);
  }
  keyType = toTType(types >> 4);
  valueType = toTType(types & 0x0F);
  // Every key and every value takes at least one byte.
  requireBytes(2 * static_cast<std::uint64_t>(count));
  size = static_cast<std::uint32_t>(count);
}

std::uint32_t CompactProtocolReader::readCheckedStringLength() {
  auto length = static_cast<std::int32_t>(util::readVarint<std::uint32_t>(cursor_));
  if (length < 0) {
    protocol::TProtocolException::throwNegativeSize();
  }
  limits_.checkString(length);
  // Must come before callers use the length: `readBinary` resizes its string to it, so a short
  // input claiming a huge length fails without the allocation.
  requireBytes(static_cast<std::uint64_t>(length));
  return static_cast<std::uint32_t>(length);
}

void CompactProtocolReader::readBinary(std::string& value) {
  std::uint32_t length = readCheckedStringLength();
  value.resize(length);
  cursor_.pull(value.data(), length);
}

void CompactProtocolReader::readBinary(std::unique_ptr<corval::IOBuf>& value) {
  std::uint32_t length = readCheckedStringLength();
  cursor_.clone(value, length);
}

void CompactProtocolReader::readBinary(corval::IOBuf& value) {
  std::uint32_t length = readCheckedStringLength();
  cursor_.clone(value, length);
}

// Recurses through nested values. `depth` is shared by reference and counts the open structs and
// containers, so each of those cases lowers it again before returning.
void CompactProtocolReader::skipValue(TType type, int& depth) {
  switch (type) {
    case protocol::T_BOOL: {
      bool ignored;
      // A bool field has its value pending from the header and takes no further byte, while a
      // container element takes one. `readBool` handles both and clears the pending flag; skipping
      // a byte here would lose the next field's header.
      readBool(ignored);
      return;
    }
    case protocol::T_BYTE:
      cursor_.skip(1);
      return;
    case protocol::T_I16:
    case protocol::T_I32:
      // The value is dropped, so zigzag decoding is not needed.
      util::readVarint<std::uint32_t>(cursor_);
      return;
    case protocol::T_I64:
      util::readVarint<std::uint64_t>(cursor_);
      return;
    case protocol::T_DOUBLE:
      cursor_.skip(8);
      return;
    case protocol::T_FLOAT:
      cursor_.skip(4);
      return;
    case protocol::T_STRING:
      cursor_.skip(readCheckedStringLength());
      return;
    case protocol::T_STRUCT: {
      detail::enterSkipLevel(depth);
      std::string name;
      readStructBegin(name);
      for (;;) {
        TType fieldType;
        std::int16_t fieldId;
        readFieldBegin(name, fieldType, fieldId);
        // The stop byte ends the struct and has no value, so it must be caught before the
        // recursive call.
        if (fieldType == protocol::T_STOP) {
          break;
        }
        skipValue(fieldType, depth);
      }
      // Without this, later deltas in the enclosing struct would be added to the skipped struct's
      // last id.
      readStructEnd();
      --depth;
      return;
    }
    case protocol::T_MAP: {
      detail::enterSkipLevel(depth);
      TType keyType;
      TType valueType;
      std::uint32_t size;
      readMapBegin(keyType, valueType, size);
      detail::skipContainerEntries(
          cursor_, size, detail::mapEntryWidth(fixedWidth(keyType), fixedWidth(valueType)), [&] {
            // Key before value, the order in which entries lie in the input.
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
      readCollectionBegin(elementType, size);
      detail::skipContainerEntries(cursor_, size, fixedWidth(elementType),
                                   [&] { skipValue(elementType, depth); });
      --depth;
      return;
    }
    // T_STOP also lands here, for instance as the element type of a list whose header has type
    // nibble 0.
    default:
      protocol::throwInvalidSkipType(type);
  }
}

}  // namespace apache::thrift
