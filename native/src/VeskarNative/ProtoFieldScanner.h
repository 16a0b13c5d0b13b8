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
  // Field numbers are at most 29 bits.
  static constexpr uint64_t kMaxFieldNumber = (uint64_t{1} << 29) - 1;
  static constexpr uint64_t kWireVarint = 0;
  static constexpr uint64_t kWireFixed64 = 1;
  static constexpr uint64_t kWireLengthDelimited = 2;
  static constexpr uint64_t kWireFixed32 = 5;

  bool readVarint(uint64_t& value);
  // readVarint for all but a one-byte value: longer values and the end.
  bool readLongVarint(uint64_t& value);
  bool fail() {
    malformed_ = true;
    position_ = end_;
    return false;
  }

  const uint8_t* position_;
  const uint8_t* end_;
  bool malformed_ = false;
};

// Defined here so that the decoders' loops inline them: a trace is mostly
// short fields, each of a few bytes.
[[gnu::always_inline]] inline bool ProtoFieldScanner::readVarint(uint64_t& value) {
  if (position_ != end_ && *position_ < 0x80) {
    value = *position_++;
    return true;
  }
  return readLongVarint(value);
}

[[gnu::always_inline]] inline bool ProtoFieldScanner::next(ProtoField& field) {
  while (position_ != end_) {
    uint64_t key;
    if (!readVarint(key)) {
      return fail();
    }
    const uint64_t number = key >> 3;
    if (number == 0 || number > kMaxFieldNumber) {
      return fail();
    }
    const size_t remaining = static_cast<size_t>(end_ - position_);
    switch (key & 7) {
      case kWireVarint:
        if (!readVarint(field.varint)) {
          return fail();
        }
        field.number = static_cast<uint32_t>(number);
        field.type = ProtoField::Type::kVarint;
        field.bytes = {};
        return true;
      case kWireLengthDelimited: {
        uint64_t length;
        if (!readVarint(length) || length > static_cast<size_t>(end_ - position_)) {
          return fail();
        }
        field.number = static_cast<uint32_t>(number);
        field.type = ProtoField::Type::kBytes;
        field.varint = 0;
        field.bytes =
            std::string_view(reinterpret_cast<const char*>(position_), static_cast<size_t>(length));
        position_ += length;
        return true;
      }
      case kWireFixed64:
        if (remaining < 8) {
          return fail();
        }
        position_ += 8;
        break;
      case kWireFixed32:
        if (remaining < 4) {
          return fail();
        }
        position_ += 4;
        break;
      default:
        return fail();
    }
  }
  return false;
}

}  // namespace veskar
