#pragma once

// IPAddressV4: an IPv4 address value, its four bytes kept in network order
// (byte 0 is the first number of the dotted text form).

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "corval/IPAddressException.h"
#include "corval/Range.h"

namespace corval {

class IPAddressV4 {
 public:
  using ByteArray = std::array<uint8_t, 4>;

  static constexpr std::size_t byteCount() noexcept { return 4; }

  // 0.0.0.0.
  constexpr IPAddressV4() noexcept = default;
  // Dotted-decimal text; throws IPAddressFormatException otherwise.
  explicit IPAddressV4(StringPiece text);
  explicit IPAddressV4(const in_addr& addr) noexcept;
  explicit constexpr IPAddressV4(const ByteArray& bytes) noexcept : bytes_(bytes) {}

  static std::optional<IPAddressV4> tryFromString(StringPiece text) noexcept;
  // Exactly four bytes; throws IPAddressFormatException otherwise.
  static IPAddressV4 fromBinary(ByteRange bytes);
  // From a 32-bit value in network byte order / host byte order.
  static IPAddressV4 fromLong(uint32_t networkOrder) noexcept;
  static IPAddressV4 fromLongHBO(uint32_t hostOrder) noexcept;

  uint32_t toLong() const noexcept;
  uint32_t toLongHBO() const noexcept;
  in_addr toAddr() const noexcept;
  const ByteArray& toByteArray() const noexcept { return bytes_; }
  const uint8_t* bytes() const noexcept { return bytes_.data(); }

  // Dotted decimal, e.g. "127.0.0.1".
  std::string str() const;

  bool isLoopback() const noexcept { return bytes_[0] == 127; }
  bool isLinkLocal() const noexcept { return bytes_[0] == 169 && bytes_[1] == 254; }
  bool isMulticast() const noexcept { return (bytes_[0] & 0xF0) == 0xE0; }
  bool isZero() const noexcept { return toLong() == 0; }

  friend bool operator==(const IPAddressV4& a, const IPAddressV4& b) noexcept {
    return a.bytes_ == b.bytes_;
  }
  friend bool operator<(const IPAddressV4& a, const IPAddressV4& b) noexcept {
    return a.bytes_ < b.bytes_;
  }

 private:
  ByteArray bytes_{};
};

}  // namespace corval
