/*
 * Converts IPv6 addresses between text, in6_addr and the stored 16 bytes, and recovers a MAC
 * address from the interface identifier. The throwing text constructor relies on tryFromString for
 * parsing. The link-local lookup only adds a prefix test before handing over to the EUI-64 one, so
 * an empty result there can mean either a wrong prefix or a missing marker.
 */
#include "corval/IPAddressV6.h"

#include <arpa/inet.h>

#include <cstring>

#include "corval/MacAddress.h"

namespace corval {

IPAddressV6::IPAddressV6(const in6_addr& addr) noexcept {
  std::memcpy(bytes_.data(), &addr, 16);
}

IPAddressV6::IPAddressV6(StringPiece text) : bytes_{} {
  auto parsed = tryFromString(text);
  if (!parsed) {
    throw IPAddressFormatException("Invalid IPv6 address '" + std::string(text.data(), text.size()) +
                                   "'");
  }
  bytes_ = parsed->bytes_;
}

std::optional<IPAddressV6> IPAddressV6::tryFromString(StringPiece text) noexcept {
  // inet_pton takes a terminated string; no valid form is longer than 45.
  char buf[INET6_ADDRSTRLEN];
  if (text.size() >= sizeof(buf)) {
    return std::nullopt;
  }
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  in6_addr addr;
  if (::inet_pton(AF_INET6, buf, &addr) != 1) {
    return std::nullopt;
  }
  return IPAddressV6(addr);
}

std::string IPAddressV6::str() const {
  char buf[INET6_ADDRSTRLEN];
  in6_addr addr = toAddr();
  ::inet_ntop(AF_INET6, &addr, buf, sizeof(buf));
  return buf;
}

in6_addr IPAddressV6::toAddr() const noexcept {
  in6_addr addr;
  std::memcpy(&addr, bytes_.data(), 16);
  return addr;
}

std::optional<MacAddress> IPAddressV6::getMacAddressFromEUI64() const {
  if (bytes_[11] != 0xFF || bytes_[12] != 0xFE) {
    return std::nullopt;
  }
  // Leaves out the FF FE marker and flips bit 0x02 back: fe80::211:22ff:fe33:4455 has byte 8 equal
  // to 02, which becomes 00, giving 00:11:22:33:44:55.
  const std::uint8_t bytes[6] = {
      static_cast<std::uint8_t>(bytes_[8] ^ 0x02), bytes_[9], bytes_[10], bytes_[13], bytes_[14],
      bytes_[15]};
  MacAddress mac;
  mac.setFromBinary(ByteRange(bytes, sizeof bytes));
  return mac;
}

std::optional<MacAddress> IPAddressV6::getMacAddressFromLinkLocal() const {
  if (!isLinkLocal()) {
    return std::nullopt;
  }
  return getMacAddressFromEUI64();
}

}  // namespace corval
