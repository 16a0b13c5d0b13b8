/*
 * Declares the Binary protocol class, whose virtual calls mirror the structure of the data:
 * message, struct, field, container, value. The format has no closing marks for messages, structs,
 * fields or containers, so the End calls and writeStructBegin touch no bytes and return 0; only
 * the field stop marks where a struct ends. Sets share the list encoding and binary shares the
 * string encoding, so a reader cannot tell either pair apart by its layout. Values are written and
 * read through one borrowed transport pointer.
 */
#pragma once

// The Binary encoding as a protocol object over a buffer transport. Bytes
// are those of BinaryProtocolWriter/Reader, with the legacy rules: strict
// write on (the versioned message header), strict read off (old-form headers
// accepted), any non-zero byte reads as true.
//
// Built for `Transport` = transport::TBufferBase only. Not thread-safe; the
// transport must outlive the object.

#include <cstdint>
#include <memory>
#include <string>

#include "thrift/lib/cpp/protocol/TProtocol.h"
#include "thrift/lib/cpp/transport/TBufferBase.h"

namespace apache::thrift::protocol {

template <class Transport>
class TBinaryProtocolT : public TProtocol {
 public:
  // The empty deleter lets a shared_ptr hold the pointer without owning it, so destroying the
  // protocol leaves the transport alive. The pointer must not be null, since reads and writes
  // dereference it without a test.
  explicit TBinaryProtocolT(Transport* transport)
      : transportHandle_(transport, [](Transport*) {}), trans_(transport) {}

  // With strict read on, readMessageBegin throws on a header whose first word is not negative,
  // that is, one without a version.
  void setStrictRead(bool strict) noexcept { strictRead_ = strict; }
  // Turning this off makes writeMessageBegin emit the old unversioned header, which a reader with
  // strict read on rejects. Choose it before the first message, as it affects only headers written
  // afterwards.
  void setStrictWrite(bool strict) noexcept { strictWrite_ = strict; }

  // Fails: NOT_IMPLEMENTED, "this protocol does not support setVersion (yet)".
  void setVersion(std::int8_t version) override;

  std::uint32_t writeMessageBegin(const std::string& name, TMessageType messageType,
                                  std::int32_t seqid) override;
  std::uint32_t writeMessageEnd() override { return 0; }
  std::uint32_t writeStructBegin(const char*) override { return 0; }
  std::uint32_t writeStructEnd() override { return 0; }
  std::uint32_t writeFieldBegin(const char* name, TType fieldType, std::int16_t fieldId) override;
  std::uint32_t writeFieldEnd() override { return 0; }
  // Must follow the last field of every struct, including an empty one: readers loop over fields
  // until they meet this byte.
  std::uint32_t writeFieldStop() override { return writeByte(T_STOP); }
  std::uint32_t writeMapBegin(TType keyType, TType valueType, std::uint32_t size) override;
  std::uint32_t writeMapEnd() override { return 0; }
  std::uint32_t writeListBegin(TType elementType, std::uint32_t size) override;
  std::uint32_t writeListEnd() override { return 0; }
  std::uint32_t writeSetBegin(TType elementType, std::uint32_t size) override {
    return writeListBegin(elementType, size);
  }
  std::uint32_t writeSetEnd() override { return 0; }
  std::uint32_t writeBool(bool value) override { return writeByte(value ? 1 : 0); }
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
  std::uint32_t readStructBegin(std::string& name) override {
    // Struct names are not on the wire, so the caller's string is emptied rather than left with an
    // older name. readFieldBegin, by contrast, leaves its name argument untouched.
    name.clear();
    return 0;
  }
  std::uint32_t readStructEnd() override { return 0; }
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
  // Reads the four-byte element count shared by the map, list and set headers and applies
  // containerLimit_ to it.
  std::uint32_t readSize(std::uint32_t& size);

  std::shared_ptr<Transport> transportHandle_;
  Transport* trans_;
  // Goes to readLegacyString with every string, binary value and old-form message name; the name
  // in a versioned header passes through readString and gets it too.
  std::int32_t stringLimit_ = 0;
  std::int32_t containerLimit_ = 0;
  bool strictRead_ = false;
  bool strictWrite_ = true;
};

using TBinaryProtocol = TBinaryProtocolT<transport::TBufferBase>;
// Stops including sources from instantiating the class implicitly; the single instantiation is in
// the matching source file.
extern template class TBinaryProtocolT<transport::TBufferBase>;

}  // namespace apache::thrift::protocol
