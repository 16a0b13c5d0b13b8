#pragma once

// The Compact encoding as a protocol object over a buffer transport. Bytes
// are those of CompactProtocolWriter/Reader, with the legacy rules: the
// version (2 when built) is written into the message header and the one read
// is kept; version 1 stores doubles least significant byte first; every
// integer is read with a varint reader that takes up to 10 bytes.
//
// Built for `Transport` = transport::TBufferBase only. Not thread-safe; the
// transport must outlive the object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "thrift/lib/cpp/protocol/TProtocol.h"
#include "thrift/lib/cpp/transport/TBufferBase.h"

namespace apache::thrift::protocol {

template <class Transport>
class TCompactProtocolT : public TProtocol {
 public:
  explicit TCompactProtocolT(Transport* transport)
      : transportHandle_(transport, [](Transport*) {}), trans_(transport) {}

  void setVersion(std::int8_t version) override { version_ = version; }
  std::int8_t getVersion() const noexcept { return version_; }

  std::uint32_t writeMessageBegin(const std::string& name, TMessageType messageType,
                                  std::int32_t seqid) override;
  std::uint32_t writeMessageEnd() override { return 0; }
  std::uint32_t writeStructBegin(const char* name) override;
  std::uint32_t writeStructEnd() override;
  std::uint32_t writeFieldBegin(const char* name, TType fieldType, std::int16_t fieldId) override;
  std::uint32_t writeFieldEnd() override { return 0; }
  std::uint32_t writeFieldStop() override { return writeByte(0); }
  std::uint32_t writeMapBegin(TType keyType, TType valueType, std::uint32_t size) override;
  std::uint32_t writeMapEnd() override { return 0; }
  std::uint32_t writeListBegin(TType elementType, std::uint32_t size) override;
  std::uint32_t writeListEnd() override { return 0; }
  std::uint32_t writeSetBegin(TType elementType, std::uint32_t size) override {
    return writeListBegin(elementType, size);
  }
  std::uint32_t writeSetEnd() override { return 0; }
  std::uint32_t writeBool(bool value) override;
  std::uint32_t writeByte(std::int8_t value) override;
  std::uint32_t writeI16(std::int16_t value) override;
  std::uint32_t writeI32(std::int32_t value) override;
  std::uint32_t writeI64(std::int64_t value) override;
  std::uint32_t writeDouble(double value) override;
  std::uint32_t writeFloat(float value) override;
  std::uint32_t writeString(const std::string& value) override;
  std::uint32_t writeBinary(const std::string& value) override { return writeString(value); }

  std::uint32_t readMessageBegin(std::string& name, TMessageType& messageType,
                                 std::int32_t& seqid) override;
  std::uint32_t readMessageEnd() override { return 0; }
  std::uint32_t readStructBegin(std::string& name) override;
  std::uint32_t readStructEnd() override;
  // Compact ids 14 and 15 fail with TLibraryException "don't know what
  // type: <id>".
  std::uint32_t readFieldBegin(std::string& name, TType& fieldType, std::int16_t& fieldId) override;
  std::uint32_t readFieldEnd() override { return 0; }
  std::uint32_t readMapBegin(TType& keyType, TType& valueType, std::uint32_t& size,
                             bool& sizeUnknown) override;
  std::uint32_t readMapEnd() override { return 0; }
  std::uint32_t readListBegin(TType& elementType, std::uint32_t& size, bool& sizeUnknown) override;
  std::uint32_t readListEnd() override { return 0; }
  std::uint32_t readSetBegin(TType& elementType, std::uint32_t& size, bool& sizeUnknown) override {
    return readListBegin(elementType, size, sizeUnknown);
  }
  std::uint32_t readSetEnd() override { return 0; }
  std::uint32_t readBool(std::vector<bool>::reference value) override;
  std::uint32_t readBool(bool& value) override;
  std::uint32_t readByte(std::int8_t& value) override;
  std::uint32_t readI16(std::int16_t& value) override;
  std::uint32_t readI32(std::int32_t& value) override;
  std::uint32_t readI64(std::int64_t& value) override;
  std::uint32_t readDouble(double& value) override;
  std::uint32_t readFloat(float& value) override;
  std::uint32_t readString(std::string& value) override;
  std::uint32_t readBinary(std::string& value) override { return readString(value); }

 private:
  std::uint32_t writeFieldHeader(std::uint8_t compactType, std::int16_t fieldId);
  std::uint32_t writeVarint(std::uint64_t value);
  // Up to 10 bytes; a tenth byte with bit 7 set fails with INVALID_DATA
  // "Variable-length int over 10 bytes.".
  std::uint32_t readVarint(std::uint64_t& value);
  std::uint32_t readSize(std::uint32_t& size);
  TType toType(std::uint8_t compactType);

  std::shared_ptr<Transport> transportHandle_;
  Transport* trans_;
  struct PendingBoolField {
    bool present = false;
    std::int16_t fieldId = 0;
  } pendingBoolField_;
  struct PendingBoolValue {
    bool present = false;
    bool value = false;
  } pendingBoolValue_;
  std::vector<std::int16_t> lastFieldIds_;
  std::int16_t lastFieldId_ = 0;
  std::int8_t version_ = 2;
  std::int32_t stringLimit_ = 0;
  std::int32_t containerLimit_ = 0;
};

using TCompactProtocol = TCompactProtocolT<transport::TBufferBase>;
extern template class TCompactProtocolT<transport::TBufferBase>;

}  // namespace apache::thrift::protocol
