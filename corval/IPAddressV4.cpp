/*
 * Converts IPv4 addresses between dotted text, raw bytes, in_addr and 32-bit integers. Text goes
 * through tryFromString, which the throwing constructor wraps, and the text and integer routes
 * meet in the in_addr constructor. Byte order changes only in the two HBO functions; the other
 * conversions copy the network-order bytes as they lie in memory.
 */
#include "corval/IPAddressV4.h"

#include <arpa/inet.h>

#include <cstring>

namespace corval {

IPAddressV4::IPAddressV4(StringPiece text) {
  auto parsed = tryFromString(text);
  if (!parsed) {
    throw IPAddressFormatException("Invalid IPv4 address '" + std::string(text.data(), text.size()) +
                                   "'");
  }
  *this = *parsed;
}

IPAddressV4::IPAddressV4(const in_addr& addr) noexcept {
  std::memcpy(bytes_.data(), &addr.s_addr, 4);
}

std::optional<IPAddressV4> IPAddressV4::tryFromString(StringPiece text) noexcept {
  // inet_pton takes a terminated string; no valid form is longer than 15.
  char buf[INET_ADDRSTRLEN];
  // A 15-character text still fits, its terminator taking the sixteenth byte.
  if (text.size() >= sizeof(buf)) {
    return std::nullopt;
  }
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  in_addr addr;
  if (::inet_pton(AF_INET, buf, &addr) != 1) {
    return std::nullopt;
  }
  return IPAddressV4(addr);
}

IPAddressV4 IPAddressV4::fromBinary(ByteRange bytes) {
  if (bytes.size() != byteCount()) {
    throw IPAddressFormatException("Invalid IPv4 binary data: length must be 4 bytes, got " +
                                   std::to_string(bytes.size()));
  }
  ByteArray array;
  std::memcpy(array.data(), bytes.data(), 4);
  return IPAddressV4(array);
}

IPAddressV4 IPAddressV4::fromLong(uint32_t networkOrder) noexcept {
  in_addr addr;
  addr.s_addr = networkOrder;
  return IPAddressV4(addr);
}

IPAddressV4 IPAddressV4::fromLongHBO(uint32_t hostOrder) noexcept { return fromLong(htonl(hostOrder)); }

uint32_t IPAddressV4::toLong() const noexcept {
  uint32_t value;
  std::memcpy(&value, bytes_.data(), 4);
  return value;
}

uint32_t IPAddressV4::toLongHBO() const noexcept { return ntohl(toLong()); }

in_addr IPAddressV4::toAddr() const noexcept {
  in_addr addr;
  addr.s_addr = toLong();
  return addr;
}

std::string IPAddressV4::str() const {
  char buf[INET_ADDRSTRLEN];
  in_addr addr = toAddr();
  ::inet_ntop(AF_INET, &addr, buf, sizeof(buf));
  return buf;
}

}  // namespace corval
