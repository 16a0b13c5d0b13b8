#pragma once

// MacAddress: a 48-bit Ethernet hardware address as a small value type.
//
// Stored as one 64-bit word whose bytes 0 and 1 are zero and whose bytes 2
// to 7 are the address in transmission order (byte 2 is the first byte of
// the text form); read big-endian, the word is the address as a 48-bit
// integer. A new address is all zero. Setting an address from text or
// bytes changes it only when the whole input was accepted.
//
// Text forms accepted: six bytes of one or two hex digits, separated by ':'
// or '-' (mixed too) or not at all (twelve digits); a one-digit byte may be
// followed by two separators, and the last one-digit byte by one. Written
// form: six lowercase two-digit pairs separated by ':'.
//
// A plain value; thread-safe as values are.

#include <cstdint>
#include <ostream>
#include <string>

#include "corval/Expected.h"
#include "corval/Range.h"
#include "corval/Unit.h"

namespace corval {

class IPAddressV6;

class MacAddress {
 public:
  enum class ParseError : std::uint8_t {
    FORMAT = 0,  // bad text, or a byte range of the wrong length
  };

  static const MacAddress broadcastAddress;  // ff:ff:ff:ff:ff:ff
  static const MacAddress zeroAddress;       // 00:00:00:00:00:00

  constexpr MacAddress() noexcept = default;
  // Throws std::invalid_argument like parse().
  explicit MacAddress(StringPiece text);

  // The address 33:33 followed by the last four bytes of `address`.
  static MacAddress fromIPv6Multicast(const IPAddressV6& address);
  // From the 48-bit integer (its upper 16 bits are ignored).
  static constexpr MacAddress fromHBO(std::uint64_t value) noexcept {
    MacAddress address;
    for (int i = 0; i < 6; ++i) {
      address.bytes_[7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return address;
  }

  // Throws std::invalid_argument "invalid MAC address '<text>': not enough
  // digits" / "...: contains non-hex digit" / "...: found trailing
  // characters".
  void parse(StringPiece text);
  Expected<Unit, ParseError> tryParse(StringPiece text) noexcept;

  // Exactly 6 bytes, else std::invalid_argument "MAC address must be 6
  // bytes long, got <n>".
  void setFromBinary(ByteRange bytes);
  Expected<Unit, ParseError> trySetFromBinary(ByteRange bytes) noexcept;

  // The six address bytes.
  ByteRange bytes() const noexcept {
    return ByteRange(reinterpret_cast<const unsigned char*>(bytes_) + 2, 6);
  }
  // The address as a 48-bit integer.
  std::uint64_t u64HBO() const noexcept;

  std::string toString() const;

  friend bool operator==(const MacAddress& a, const MacAddress& b) noexcept {
    return a.u64HBO() == b.u64HBO();
  }
  friend bool operator<(const MacAddress& a, const MacAddress& b) noexcept {
    return a.u64HBO() < b.u64HBO();
  }

 private:
  alignas(8) std::uint8_t bytes_[8] = {};
};

inline constexpr MacAddress MacAddress::broadcastAddress = MacAddress::fromHBO(0xFFFFFFFFFFFFULL);
inline constexpr MacAddress MacAddress::zeroAddress = MacAddress();

std::ostream& operator<<(std::ostream& out, const MacAddress& address);

}  // namespace corval
