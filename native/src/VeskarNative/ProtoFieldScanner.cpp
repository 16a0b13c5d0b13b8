#include "VeskarNative/ProtoFieldScanner.h"

namespace veskar {
namespace {

enum WireType : uint64_t {
  kWireVarint = 0,
  kWireFixed64 = 1,
  kWireLengthDelimited = 2,
  kWireFixed32 = 5,
};

// Field numbers are at most 29 bits.
constexpr uint64_t kMaxFieldNumber = (uint64_t{1} << 29) - 1;
constexpr int kMaxVarintBytes = 10;

}  // namespace

bool ProtoFieldScanner::readVarint(uint64_t& value) {
  value = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    if (position_ == end_) {
      return false;
    }
    const uint8_t byte = *position_++;
    value |= uint64_t{byte & 0x7fu} << (7 * i);
    if ((byte & 0x80u) == 0) {
      return true;
    }
  }
  return false;
}

bool ProtoFieldScanner::next(ProtoField& field) {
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
