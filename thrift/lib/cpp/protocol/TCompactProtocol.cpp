#include "thrift/lib/cpp/protocol/TCompactProtocol.h"

#include <bit>

#include "corval/io/Cursor.h"
#include "thrift/lib/cpp/Thrift.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp/protocol/detail/LegacyStringReader.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"
#include "thrift/lib/cpp2/protocol/VarintUtils.h"

namespace apache::thrift::protocol {

namespace compact = apache::thrift::detail::compact;
using apache::thrift::util::zigzagToSigned;
using apache::thrift::util::zigzagToUnsigned;

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeVarint(std::uint64_t value) {
  std::uint8_t bytes[10];
  std::uint32_t n = 0;
  while (value >= 0x80) {
    bytes[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  bytes[n++] = static_cast<std::uint8_t>(value);
  trans_->write(bytes, n);
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readVarint(std::uint64_t& value) {
  value = 0;
  auto add = [&value](std::uint8_t byte, std::uint32_t index) {
    if (index == 9) {
      if (byte & 0x80) {
        throw TProtocolException(TProtocolException::INVALID_DATA,
                                 "Variable-length int over 10 bytes.");
      }
      value |= std::uint64_t{byte & 1U} << 63;
      return true;
    }
    value |= std::uint64_t{byte & 0x7FU} << (7 * index);
    return (byte & 0x80) == 0;
  };
  std::uint32_t available = 10;
  if (const std::uint8_t* data = trans_->borrow(nullptr, &available)) {
    std::uint32_t i = 0;
    while (!add(data[i], i)) {
      ++i;
    }
    trans_->consume(i + 1);
    return i + 1;
  }
  for (std::uint32_t i = 0;; ++i) {
    std::uint8_t byte;
    trans_->readAll(&byte, 1);
    if (add(byte, i)) {
      return i + 1;
    }
  }
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeMessageBegin(const std::string& name,
                                                              TMessageType messageType,
                                                              std::int32_t seqid) {
  std::uint32_t n = writeByte(static_cast<std::int8_t>(compact::kProtocolId));
  n += writeByte(static_cast<std::int8_t>((static_cast<std::uint32_t>(messageType) << 5) |
                                          (static_cast<std::uint8_t>(version_) & 0x1F)));
  n += writeVarint(static_cast<std::uint32_t>(seqid));
  return n + writeString(name);
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeStructBegin(const char*) {
  lastFieldIds_.push_back(lastFieldId_);
  lastFieldId_ = 0;
  return 0;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeStructEnd() {
  if (!lastFieldIds_.empty()) {
    lastFieldId_ = lastFieldIds_.back();
    lastFieldIds_.pop_back();
  }
  return 0;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeFieldHeader(std::uint8_t compactType,
                                                             std::int16_t fieldId) {
  int delta = int{fieldId} - int{lastFieldId_};
  lastFieldId_ = fieldId;
  if (delta > 0 && delta <= 15) {
    return writeByte(static_cast<std::int8_t>((delta << 4) | compactType));
  }
  return writeByte(static_cast<std::int8_t>(compactType)) + writeI16(fieldId);
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeFieldBegin(const char*, TType fieldType,
                                                            std::int16_t fieldId) {
  if (fieldType == T_BOOL) {
    pendingBoolField_ = {true, fieldId};
    return 0;
  }
  return writeFieldHeader(compact::toCompactType(fieldType), fieldId);
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeMapBegin(TType keyType, TType valueType,
                                                          std::uint32_t size) {
  apache::thrift::detail::checkContainerSize(size);
  if (size == 0) {
    return writeByte(0);
  }
  std::uint32_t n = writeVarint(size);
  return n + writeByte(static_cast<std::int8_t>((compact::toCompactType(keyType) << 4) |
                                                compact::toCompactType(valueType)));
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeListBegin(TType elementType, std::uint32_t size) {
  apache::thrift::detail::checkContainerSize(size);
  std::uint8_t type = compact::toCompactType(elementType);
  if (size <= 14) {
    return writeByte(static_cast<std::int8_t>((size << 4) | type));
  }
  return writeByte(static_cast<std::int8_t>(0xF0 | type)) + writeVarint(size);
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeBool(bool value) {
  std::uint8_t type = value ? compact::CT_BOOLEAN_TRUE : compact::CT_BOOLEAN_FALSE;
  if (pendingBoolField_.present) {
    pendingBoolField_.present = false;
    return writeFieldHeader(type, pendingBoolField_.fieldId);
  }
  return writeByte(static_cast<std::int8_t>(type));
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeByte(std::int8_t value) {
  trans_->write(reinterpret_cast<const std::uint8_t*>(&value), 1);
  return 1;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeI16(std::int16_t value) {
  return writeVarint(zigzagToUnsigned(std::int32_t{value}));
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeI32(std::int32_t value) {
  return writeVarint(zigzagToUnsigned(value));
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeI64(std::int64_t value) {
  return writeVarint(zigzagToUnsigned(value));
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeDouble(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  if (version_ >= 2) {
    bits = corval::io::detail::swapBytes(bits);
  }
  trans_->write(reinterpret_cast<const std::uint8_t*>(&bits), 8);
  return 8;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeFloat(float value) {
  auto bits = corval::io::detail::swapBytes(std::bit_cast<std::uint32_t>(value));
  trans_->write(reinterpret_cast<const std::uint8_t*>(&bits), 4);
  return 4;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::writeString(const std::string& value) {
  if (value.size() > compact::kMaxBinaryLength) {
    throwProtocolSizeLimit(value.size(), compact::kMaxBinaryLength);
  }
  auto size = static_cast<std::uint32_t>(value.size());
  std::uint32_t n = writeVarint(size);
  trans_->write(reinterpret_cast<const std::uint8_t*>(value.data()), size);
  return n + size;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readMessageBegin(std::string& name,
                                                             TMessageType& messageType,
                                                             std::int32_t& seqid) {
  std::int8_t protocolId;
  std::uint32_t n = readByte(protocolId);
  if (static_cast<std::uint8_t>(protocolId) != compact::kProtocolId) {
    throwBadProtocolIdentifier();
  }
  std::int8_t versionAndType;
  n += readByte(versionAndType);
  auto bits = static_cast<std::uint8_t>(versionAndType);
  std::uint8_t version = bits & compact::kVersionMask;
  if (version != 1 && version != 2) {
    throwBadProtocolVersion();
  }
  version_ = static_cast<std::int8_t>(version);
  messageType = static_cast<TMessageType>((bits >> compact::kTypeShift) & 0x07);
  std::uint64_t value;
  n += readVarint(value);
  seqid = static_cast<std::int32_t>(value);
  return n + readString(name);
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readStructBegin(std::string& name) {
  name.clear();
  lastFieldIds_.push_back(lastFieldId_);
  lastFieldId_ = 0;
  return 0;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readStructEnd() {
  if (!lastFieldIds_.empty()) {
    lastFieldId_ = lastFieldIds_.back();
    lastFieldIds_.pop_back();
  }
  return 0;
}

template <class Transport>
TType TCompactProtocolT<Transport>::toType(std::uint8_t compactType) {
  if (compactType > compact::CT_FLOAT) {
    throw TLibraryException("don't know what type: " + std::to_string(compactType));
  }
  return compact::kCompactToTType[compactType];
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readFieldBegin(std::string&, TType& fieldType,
                                                           std::int16_t& fieldId) {
  std::int8_t header;
  std::uint32_t n = readByte(header);
  auto bits = static_cast<std::uint8_t>(header);
  std::uint8_t type = bits & 0x0F;
  if (type == compact::CT_STOP) {
    fieldType = T_STOP;
    fieldId = 0;
    return n;
  }
  std::uint8_t delta = bits >> 4;
  if (delta != 0) {
    fieldId = static_cast<std::int16_t>(lastFieldId_ + delta);
  } else {
    n += readI16(fieldId);
  }
  fieldType = toType(type);
  if (type == compact::CT_BOOLEAN_TRUE || type == compact::CT_BOOLEAN_FALSE) {
    pendingBoolValue_ = {true, type == compact::CT_BOOLEAN_TRUE};
  }
  lastFieldId_ = fieldId;
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readSize(std::uint32_t& size) {
  std::uint64_t value;
  std::uint32_t n = readVarint(value);
  size = detail::checkLegacyContainerSize(static_cast<std::int32_t>(value), containerLimit_);
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readMapBegin(TType& keyType, TType& valueType,
                                                         std::uint32_t& size, bool& sizeUnknown) {
  std::uint32_t n = readSize(size);
  std::uint8_t types = 0;
  if (size != 0) {
    std::int8_t b;
    n += readByte(b);
    types = static_cast<std::uint8_t>(b);
  }
  keyType = toType(types >> 4);
  valueType = toType(types & 0x0F);
  sizeUnknown = false;
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readListBegin(TType& elementType, std::uint32_t& size,
                                                          bool& sizeUnknown) {
  std::int8_t header;
  std::uint32_t n = readByte(header);
  auto bits = static_cast<std::uint8_t>(header);
  std::uint8_t shortSize = bits >> 4;
  if (shortSize == 15) {
    n += readSize(size);
  } else {
    size = shortSize;
  }
  elementType = toType(bits & 0x0F);
  sizeUnknown = false;
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readBool(std::vector<bool>::reference value) {
  bool b;
  std::uint32_t n = readBool(b);
  value = b;
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readBool(bool& value) {
  if (pendingBoolValue_.present) {
    pendingBoolValue_.present = false;
    value = pendingBoolValue_.value;
    return 0;
  }
  std::int8_t b;
  std::uint32_t n = readByte(b);
  value = b == compact::CT_BOOLEAN_TRUE;
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readByte(std::int8_t& value) {
  trans_->readAll(reinterpret_cast<std::uint8_t*>(&value), 1);
  return 1;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readI16(std::int16_t& value) {
  std::uint64_t raw;
  std::uint32_t n = readVarint(raw);
  value = static_cast<std::int16_t>(zigzagToSigned(static_cast<std::uint32_t>(raw)));
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readI32(std::int32_t& value) {
  std::uint64_t raw;
  std::uint32_t n = readVarint(raw);
  value = zigzagToSigned(static_cast<std::uint32_t>(raw));
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readI64(std::int64_t& value) {
  std::uint64_t raw;
  std::uint32_t n = readVarint(raw);
  value = zigzagToSigned(raw);
  return n;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readDouble(double& value) {
  std::uint64_t bits;
  trans_->readAll(reinterpret_cast<std::uint8_t*>(&bits), 8);
  if (version_ >= 2) {
    bits = corval::io::detail::swapBytes(bits);
  }
  value = std::bit_cast<double>(bits);
  return 8;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readFloat(float& value) {
  std::uint32_t bits;
  trans_->readAll(reinterpret_cast<std::uint8_t*>(&bits), 4);
  value = std::bit_cast<float>(corval::io::detail::swapBytes(bits));
  return 4;
}

template <class Transport>
std::uint32_t TCompactProtocolT<Transport>::readString(std::string& value) {
  std::uint64_t raw;
  std::uint32_t n = readVarint(raw);
  auto length = static_cast<std::int32_t>(raw);
  detail::readLegacyString(*trans_, length, stringLimit_, value);
  return n + static_cast<std::uint32_t>(length);
}

template class TCompactProtocolT<transport::TBufferBase>;

}  // namespace apache::thrift::protocol
