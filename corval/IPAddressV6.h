#pragma once

// IPAddressV6: an IPv6 address as its 16 bytes in network order (byte 0 is
// the first byte of the text form), with the operations that recover the
// hardware address embedded in an EUI-64 interface identifier.
//
// A plain value; thread-safe as values are.

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "corval/IPAddressException.h"
#include "corval/Range.h"

namespace corval {

class MacAddress;

class IPAddressV6 {
 public:
  using ByteArray16 = std::array<std::uint8_t, 16>;

  // The unspecified address ::.
  constexpr IPAddressV6() noexcept : bytes_{} {}
  constexpr explicit IPAddressV6(const ByteArray16& bytes) noexcept : bytes_(bytes) {}

  explicit IPAddressV6(const in6_addr& addr) noexcept;
  // The text forms ("::1", "fe80::1:2"); throws IPAddressFormatException
  // for anything else.
  explicit IPAddressV6(StringPiece text);
  static std::optional<IPAddressV6> tryFromString(StringPiece text) noexcept;

  // The shortest text form, e.g. "::1".
  std::string str() const;
  in6_addr toAddr() const noexcept;
  constexpr bool isLoopback() const noexcept {
    for (int i = 0; i < 15; ++i) {
      if (bytes_[i] != 0) {
        return false;
      }
    }
    return bytes_[15] == 1;
  }

  constexpr const ByteArray16& toByteArray() const noexcept { return bytes_; }
  ByteRange toBinary() const noexcept { return ByteRange(bytes_.data(), bytes_.size()); }

  // Whether the address lies in fe80::/10.
  constexpr bool isLinkLocal() const noexcept {
    return bytes_[0] == 0xFE && (bytes_[1] & 0xC0) == 0x80;
  }

  // The hardware address of an EUI-64 interface identifier (bytes 11 and
  // 12 are FF FE): bytes 8 (with its universal/local bit inverted), 9, 10,
  // 13, 14 and 15. Empty when the identifier has no FF FE. The link-local
  // form also requires the prefix fe80::/10.
  std::optional<MacAddress> getMacAddressFromEUI64() const;
  std::optional<MacAddress> getMacAddressFromLinkLocal() const;

  friend constexpr bool operator==(const IPAddressV6& a, const IPAddressV6& b) noexcept {
    return a.bytes_ == b.bytes_;
  }

 private:
  ByteArray16 bytes_;
};

}  // namespace corval
