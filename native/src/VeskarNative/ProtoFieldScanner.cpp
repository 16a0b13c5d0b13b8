#include "VeskarNative/ProtoFieldScanner.h"

namespace veskar {
namespace {

constexpr int kMaxVarintBytes = 10;

}  // namespace

bool ProtoFieldScanner::readLongVarint(uint64_t& value) {
  uint64_t result = 0;
  // With room for the longest varint, no byte needs its own bounds check.
  if (end_ - position_ >= kMaxVarintBytes) {
    for (int i = 0; i < kMaxVarintBytes; ++i) {
      const uint8_t byte = position_[i];
      result |= uint64_t{byte & 0x7fu} << (7 * i);
      if ((byte & 0x80u) == 0) {
        position_ += i + 1;
        value = result;
        return true;
      }
    }
    return false;
  }
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    if (position_ == end_) {
      return false;
    }
    const uint8_t byte = *position_++;
    result |= uint64_t{byte & 0x7fu} << (7 * i);
    if ((byte & 0x80u) == 0) {
      value = result;
      return true;
    }
  }
  return false;
}

}  // namespace veskar
