/*
 * Holds an IPv4 or IPv6 address with its port in one sockaddr_storage and converts it to and from
 * text, address objects and sockets. ss_family selects how the bytes are read, and AF_UNSPEC means
 * unset. Setters that replace the address zero the storage, so nothing of an earlier, larger
 * address remains. Ports and addresses stay in network byte order inside and are converted at the
 * accessors. On an unset address the getters for IP, port and text throw, while describe,
 * getActualSize and isLoopbackAddress return a neutral value.
 */
#include "corval/SocketAddress.h"

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

#include "corval/lang/SystemError.h"
#include "corval/net/NetOps.h"

namespace corval {

namespace {

[[noreturn]] void throwBadIp(StringPiece ip) {
  throw IPAddressFormatException("Invalid IP address '" + std::string(ip.data(), ip.size()) + "'");
}

}  // namespace

SocketAddress::SocketAddress() noexcept {
  std::memset(&storage_, 0, sizeof(storage_));
  storage_.ss_family = AF_UNSPEC;
}

SocketAddress::SocketAddress(StringPiece ip, uint16_t port) : SocketAddress() {
  setFromIpPort(ip, port);
}

// Parses into a local copy and assigns it last, so bad text throws and leaves the current address
// unchanged.
void SocketAddress::setFromIpPort(StringPiece ip, uint16_t port) {
  StringPiece text = ip;
  // "[::1]" has 5 characters and becomes the 3 of "::1". The size test keeps a lone "[" from
  // counting as both brackets, and "[]" becomes empty and is rejected below.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = StringPiece(text.data() + 1, text.size() - 2);
  }
  // inet_pton needs a terminated string, which a StringPiece does not promise. INET6_ADDRSTRLEN
  // includes the terminator: with its usual value of 46, the longest text accepted has 45
  // characters.
  char buf[INET6_ADDRSTRLEN];
  if (text.empty() || text.size() >= sizeof(buf)) {
    // Reports the text as the caller passed it, brackets included.
    throwBadIp(ip);
  }
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';

  sockaddr_storage next;
  std::memset(&next, 0, sizeof(next));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&next);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&next);
  // v4 and v6 are two views of the same bytes, so the family is written only once a parse has
  // succeeded.
  if (::inet_pton(AF_INET, buf, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
  } else if (::inet_pton(AF_INET6, buf, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
  } else {
    throwBadIp(ip);
  }
  storage_ = next;
}

void SocketAddress::setFromIPAddressV4(const IPAddressV4& ip, uint16_t port) noexcept {
  std::memset(&storage_, 0, sizeof(storage_));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage_);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  v4->sin_addr = ip.toAddr();
}

void SocketAddress::setFromIPAddressV6(const IPAddressV6& ip, uint16_t port) noexcept {
  // Also leaves the flow info and scope id at zero, as an IPAddressV6 is used here only for its
  // address bytes.
  std::memset(&storage_, 0, sizeof(storage_));
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage_);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(port);
  v6->sin6_addr = ip.toAddr();
}

IPAddressV4 SocketAddress::getIPAddressV4() const {
  if (storage_.ss_family != AF_INET) {
    throw std::invalid_argument("SocketAddress::getIPAddressV4() called on a non-IPv4 address");
  }
  return IPAddressV4(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr);
}

IPAddressV6 SocketAddress::getIPAddressV6() const {
  if (storage_.ss_family != AF_INET6) {
    throw std::invalid_argument("SocketAddress::getIPAddressV6() called on a non-IPv6 address");
  }
  return IPAddressV6(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr);
}

// Accepts a family only if length covers its whole structure, then copies just that structure.
// With a sockaddr_in of 16 bytes and a length of 128, 16 bytes are copied and the rest stay zero.
// The pointer must not be null.
void SocketAddress::setFromSockaddr(const sockaddr* address, socklen_t length) {
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memset(&storage_, 0, sizeof(storage_));
    std::memcpy(&storage_, address, sizeof(sockaddr_in));
  } else if (address->sa_family == AF_INET6 &&
             length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    std::memset(&storage_, 0, sizeof(storage_));
    std::memcpy(&storage_, address, sizeof(sockaddr_in6));
  } else {
    throw std::invalid_argument("SocketAddress: unsupported address family " +
                                std::to_string(address->sa_family));
  }
}

void SocketAddress::setFromLocalAddress(NetworkSocket socket) {
  sockaddr_storage address;
  // Goes in as the buffer's capacity and comes back as the size of the address written, which
  // setFromSockaddr checks.
  socklen_t length = sizeof(address);
  if (netops::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throwSystemError("getsockname() failed");
  }
  setFromSockaddr(reinterpret_cast<sockaddr*>(&address), length);
}

// Needs a connected socket; otherwise getpeername fails and the system error is thrown, with the
// stored address untouched.
void SocketAddress::setFromPeerAddress(NetworkSocket socket) {
  sockaddr_storage address;
  socklen_t length = sizeof(address);
  if (netops::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throwSystemError("getpeername() failed");
  }
  setFromSockaddr(reinterpret_cast<sockaddr*>(&address), length);
}

// The length that calls such as connect and bind expect for this family, or 0 when unset.
socklen_t SocketAddress::getActualSize() const noexcept {
  switch (storage_.ss_family) {
    case AF_INET:
      return sizeof(sockaddr_in);
    case AF_INET6:
      return sizeof(sockaddr_in6);
    default:
      return 0;
  }
}

// Copies the full storage whatever the family; the return value tells how many of those bytes are
// meaningful. out must not be null.
socklen_t SocketAddress::getAddress(sockaddr_storage* out) const noexcept {
  *out = storage_;
  return getActualSize();
}

// Port 80 is stored as the bytes 00 50 (hex), and ntohs turns them back into 80 on any host.
uint16_t SocketAddress::getPort() const {
  switch (storage_.ss_family) {
    case AF_INET:
      return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    case AF_INET6:
      return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    default:
      throw std::invalid_argument("SocketAddress::getPort() called on an address without a port");
  }
}

// Changes only the port. A family must be set first, because the port's place is defined by it.
void SocketAddress::setPort(uint16_t port) {
  switch (storage_.ss_family) {
    case AF_INET:
      reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
      return;
    case AF_INET6:
      reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
      return;
    default:
      throw std::invalid_argument("SocketAddress::setPort() called on an address without a port");
  }
}

std::string SocketAddress::getAddressStr() const {
  // INET6_ADDRSTRLEN is enough for either family, so inet_ntop does not run out of room.
  char buf[INET6_ADDRSTRLEN];
  switch (storage_.ss_family) {
    case AF_INET:
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buf,
                  sizeof(buf));
      return buf;
    case AF_INET6:
      ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buf,
                  sizeof(buf));
      return buf;
    default:
      throw std::invalid_argument("SocketAddress::getAddressStr() called on an empty address");
  }
}

std::string SocketAddress::describe() const {
  switch (storage_.ss_family) {
    case AF_INET:
      return getAddressStr() + ":" + std::to_string(getPort());
    case AF_INET6: {
      std::string text = "[";
      text.append(getAddressStr()).append("]:").append(std::to_string(getPort()));
      return text;
    }
    default:
      return "<unset>";
  }
}

bool SocketAddress::isLoopbackAddress() const noexcept {
  switch (storage_.ss_family) {
    case AF_INET:
      return IPAddressV4(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr).isLoopback();
    case AF_INET6: {
      const in6_addr& addr = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
      // Matches only ::1; the port and scope id play no part.
      return IN6_IS_ADDR_LOOPBACK(&addr) != 0;
    }
    default:
      return false;
  }
}

// Compares chosen fields rather than the raw storage, because setFromSockaddr also copies bytes
// such as the IPv6 flow info, which do not count here. Values can be compared in network order
// since both sides use it.
bool operator==(const SocketAddress& a, const SocketAddress& b) noexcept {
  if (a.getFamily() != b.getFamily()) {
    return false;
  }
  switch (a.getFamily()) {
    case AF_INET: {
      const auto* x = reinterpret_cast<const sockaddr_in*>(&a.storage_);
      const auto* y = reinterpret_cast<const sockaddr_in*>(&b.storage_);
      return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    case AF_INET6: {
      const auto* x = reinterpret_cast<const sockaddr_in6*>(&a.storage_);
      const auto* y = reinterpret_cast<const sockaddr_in6*>(&b.storage_);
      // The scope id counts because a link-local address such as fe80::1 can name different hosts
      // on different interfaces.
      return x->sin6_port == y->sin6_port &&
             std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(in6_addr)) == 0 &&
             x->sin6_scope_id == y->sin6_scope_id;
    }
    default:
      // Two unset addresses are equal, as there is nothing more to compare.
      return true;
  }
}

}  // namespace corval
