// A forward-only reader of the fields of one protobuf-encoded message.
//
// It reports varint and length-delimited fields in the order they are
// encoded and steps over fixed32 and fixed64 fields. Scanning stops at the end
// of the message or at the first byte that cannot be a well-formed field
// (truncated varint or length, a length past the end, field number 0, group or
// unknown wire types); `malformed` then tells which. Nothing is copied: the
// bytes of a length-delimited field point into the scanned message, which the
// caller keeps alive.
#pragma once

#include <cstdint>
#include <string_view>

namespace veskar {

struct ProtoField {
  enum class Type : uint8_t { kVarint, kBytes };

  uint32_t number = 0;
  Type type = Type::kVarint;
  // The value of a varint field.
  uint64_t varint = 0;
  // The payload of a length-delimited field.
  std::string_view bytes;

  bool isVarint() const { return type == Type::kVarint; }
  bool isBytes() const { return type == Type::kBytes; }
};

class ProtoFieldScanner {
 public:
  explicit ProtoFieldScanner(std::string_view message)
      : position_(reinterpret_cast<const uint8_t*>(message.data())),
        end_(position_ + message.size()) {}

  // Reads the next reported field into `field`; false at the end of the
  // message or where it stops being well-formed.
  bool next(ProtoField& field);

  bool malformed() const { return malformed_; }

 private:
  bool readVarint(uint64_t& value);
  bool fail() {
    malformed_ = true;
    position_ = end_;
    return false;
  }

  const uint8_t* position_;
  const uint8_t* end_;
  bool malformed_ = false;
};

}  // namespace veskar
