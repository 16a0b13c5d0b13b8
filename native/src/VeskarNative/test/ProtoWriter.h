// Hand-building protobuf bytes for the trace tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veskar::test {

inline std::string varint(uint64_t value) {
  std::string out;
  do {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    out.push_back(static_cast<char>(byte | (value != 0 ? 0x80 : 0)));
  } while (value != 0);
  return out;
}

inline std::string varintField(uint32_t number, uint64_t value) {
  return varint(uint64_t{number} << 3) + varint(value);
}

inline std::string bytesField(uint32_t number, std::string_view bytes) {
  return varint((uint64_t{number} << 3) | 2) + varint(bytes.size()) + std::string(bytes);
}

inline std::string fixed64Field(uint32_t number, uint64_t value) {
  std::string out = varint((uint64_t{number} << 3) | 1);
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>(value >> (8 * i)));
  }
  return out;
}

inline std::string fixed32Field(uint32_t number, uint32_t value) {
  std::string out = varint((uint64_t{number} << 3) | 5);
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>(value >> (8 * i)));
  }
  return out;
}

}  // namespace veskar::test
