#include "thrift/lib/cpp/protocol/TProtocol.h"

#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp2/protocol/Protocol.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

namespace apache::thrift::protocol {

namespace {

[[noreturn]] void throwNoPeeking() {
  throw TProtocolException(TProtocolException::NOT_IMPLEMENTED,
                           "this protocol does not support peeking (yet).");
}

}  // namespace

std::uint32_t TProtocol::setStructType(TType) {
  throw TProtocolException(TProtocolException::NOT_IMPLEMENTED,
                           "this protocol does not support setting struct type (yet).");
}

bool TProtocol::peekMap() { throwNoPeeking(); }
bool TProtocol::peekList() { throwNoPeeking(); }
bool TProtocol::peekSet() { throwNoPeeking(); }

std::uint32_t TProtocol::skip(TType type) { return skipValue(type, 0); }

std::uint32_t TProtocol::skipValue(TType type, int depth) {
  switch (type) {
    case T_BOOL: {
      bool v;
      return readBool(v);
    }
    case T_BYTE: {
      std::int8_t v;
      return readByte(v);
    }
    case T_I16: {
      std::int16_t v;
      return readI16(v);
    }
    case T_I32: {
      std::int32_t v;
      return readI32(v);
    }
    case T_I64: {
      std::int64_t v;
      return readI64(v);
    }
    case T_DOUBLE: {
      double v;
      return readDouble(v);
    }
    case T_FLOAT: {
      float v;
      return readFloat(v);
    }
    case T_STRING: {
      std::string v;
      return readBinary(v);
    }
    default:
      break;
  }
  if (type != T_STRUCT && type != T_MAP && type != T_SET && type != T_LIST) {
    throwInvalidSkipType(type);
  }
  detail::enterSkipLevel(depth);
  std::uint32_t bytes = 0;
  bool sizeUnknown = false;
  std::uint32_t size = 0;
  switch (type) {
    case T_STRUCT: {
      std::string name;
      TType fieldType;
      std::int16_t fieldId;
      bytes += readStructBegin(name);
      for (;;) {
        bytes += readFieldBegin(name, fieldType, fieldId);
        if (fieldType == T_STOP) {
          break;
        }
        bytes += skipValue(fieldType, depth);
        bytes += readFieldEnd();
      }
      return bytes + readStructEnd();
    }
    case T_MAP: {
      TType keyType;
      TType valueType;
      bytes += readMapBegin(keyType, valueType, size, sizeUnknown);
      for (std::uint32_t i = 0; sizeUnknown ? peekMap() : i < size; ++i) {
        bytes += skipValue(keyType, depth);
        bytes += skipValue(valueType, depth);
      }
      return bytes + readMapEnd();
    }
    case T_SET: {
      TType elementType;
      bytes += readSetBegin(elementType, size, sizeUnknown);
      for (std::uint32_t i = 0; sizeUnknown ? peekSet() : i < size; ++i) {
        bytes += skipValue(elementType, depth);
      }
      return bytes + readSetEnd();
    }
    default: {
      TType elementType;
      bytes += readListBegin(elementType, size, sizeUnknown);
      for (std::uint32_t i = 0; sizeUnknown ? peekList() : i < size; ++i) {
        bytes += skipValue(elementType, depth);
      }
      return bytes + readListEnd();
    }
  }
}

}  // namespace apache::thrift::protocol
