#pragma once

// The object-based protocol interface: every read and write of a Thrift
// value is a virtual call on a protocol object that sits over a transport.
// Each operation returns the number of bytes it wrote or consumed.
//
// `skip` passes over one value through the virtual read operations, following
// at most 64 nested structs and containers (the input is untrusted). The
// operations a protocol cannot offer fail with TProtocolException
// NOT_IMPLEMENTED.
//
// Not thread-safe; the transport must outlive the protocol object.

#include <cstdint>
#include <string>
#include <vector>

#include "thrift/lib/cpp/protocol/TType.h"

namespace apache::thrift::protocol {

class TProtocol {
 public:
  virtual ~TProtocol() = default;

  virtual void setVersion(std::int8_t version) = 0;

  virtual std::uint32_t writeMessageBegin(const std::string& name, TMessageType messageType,
                                          std::int32_t seqid) = 0;
  virtual std::uint32_t writeMessageEnd() = 0;
  virtual std::uint32_t writeStructBegin(const char* name) = 0;
  virtual std::uint32_t writeStructEnd() = 0;
  virtual std::uint32_t writeFieldBegin(const char* name, TType fieldType,
                                        std::int16_t fieldId) = 0;
  virtual std::uint32_t writeFieldEnd() = 0;
  virtual std::uint32_t writeFieldStop() = 0;
  virtual std::uint32_t writeMapBegin(TType keyType, TType valueType, std::uint32_t size) = 0;
  virtual std::uint32_t writeMapEnd() = 0;
  virtual std::uint32_t writeListBegin(TType elementType, std::uint32_t size) = 0;
  virtual std::uint32_t writeListEnd() = 0;
  virtual std::uint32_t writeSetBegin(TType elementType, std::uint32_t size) = 0;
  virtual std::uint32_t writeSetEnd() = 0;
  virtual std::uint32_t writeBool(bool value) = 0;
  virtual std::uint32_t writeByte(std::int8_t value) = 0;
  virtual std::uint32_t writeI16(std::int16_t value) = 0;
  virtual std::uint32_t writeI32(std::int32_t value) = 0;
  virtual std::uint32_t writeI64(std::int64_t value) = 0;
  virtual std::uint32_t writeDouble(double value) = 0;
  virtual std::uint32_t writeFloat(float value) = 0;
  virtual std::uint32_t writeString(const std::string& value) = 0;
  virtual std::uint32_t writeBinary(const std::string& value) = 0;

  virtual std::uint32_t readMessageBegin(std::string& name, TMessageType& messageType,
                                         std::int32_t& seqid) = 0;
  virtual std::uint32_t readMessageEnd() = 0;
  // Fails with NOT_IMPLEMENTED in both protocols of this library.
  virtual std::uint32_t setStructType(TType type);
  virtual std::uint32_t readStructBegin(std::string& name) = 0;
  virtual std::uint32_t readStructEnd() = 0;
  virtual std::uint32_t readFieldBegin(std::string& name, TType& fieldType,
                                       std::int16_t& fieldId) = 0;
  virtual std::uint32_t readFieldEnd() = 0;
  // `sizeUnknown` is false when the encoding carries the size, as both
  // protocols here do; otherwise the peek operations tell when it ends.
  virtual std::uint32_t readMapBegin(TType& keyType, TType& valueType, std::uint32_t& size,
                                     bool& sizeUnknown) = 0;
  virtual bool peekMap();
  virtual std::uint32_t readMapEnd() = 0;
  virtual std::uint32_t readListBegin(TType& elementType, std::uint32_t& size,
                                      bool& sizeUnknown) = 0;
  virtual bool peekList();
  virtual std::uint32_t readListEnd() = 0;
  virtual std::uint32_t readSetBegin(TType& elementType, std::uint32_t& size,
                                     bool& sizeUnknown) = 0;
  virtual bool peekSet();
  virtual std::uint32_t readSetEnd() = 0;
  virtual std::uint32_t readBool(std::vector<bool>::reference value) = 0;
  virtual std::uint32_t readBool(bool& value) = 0;
  virtual std::uint32_t readByte(std::int8_t& value) = 0;
  virtual std::uint32_t readI16(std::int16_t& value) = 0;
  virtual std::uint32_t readI32(std::int32_t& value) = 0;
  virtual std::uint32_t readI64(std::int64_t& value) = 0;
  virtual std::uint32_t readDouble(double& value) = 0;
  virtual std::uint32_t readFloat(float& value) = 0;
  virtual std::uint32_t readString(std::string& value) = 0;
  virtual std::uint32_t readBinary(std::string& value) = 0;

  // Consumes one value of `type`; an unskippable type fails with
  // throwInvalidSkipType, nesting beyond 64 levels with
  // throwSkipDepthExceeded.
  virtual std::uint32_t skip(TType type);

 private:
  std::uint32_t skipValue(TType type, int depth);
};

}  // namespace apache::thrift::protocol
