#pragma once

// SocketAddress: an IPv4 or IPv6 address with a port, as the socket calls
// take it (sockaddr_in / sockaddr_in6), or empty (AF_UNSPEC).
//
// Addresses are set from numeric text only; no name is ever looked up.
// A plain value; safe to copy and to read from several threads.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "corval/IPAddressV4.h"
#include "corval/IPAddressV6.h"
#include "corval/Range.h"
#include "corval/net/NetworkSocket.h"

namespace corval {

class SocketAddress {
 public:
  // Empty (AF_UNSPEC).
  SocketAddress() noexcept;
  // As setFromIpPort.
  SocketAddress(StringPiece ip, uint16_t port);

  // Numeric IPv4 ("127.0.0.1") or IPv6 ("::1", also in brackets) text and a
  // port; throws IPAddressFormatException for anything else.
  void setFromIpPort(StringPiece ip, uint16_t port);
  void setFromIpPort(const char* ip, uint16_t port) { setFromIpPort(StringPiece(ip), port); }
  void setFromIPAddressV4(const IPAddressV4& ip, uint16_t port) noexcept;
  void setFromIPAddressV6(const IPAddressV6& ip, uint16_t port) noexcept;
  // The IPv4 loopback address with `port`.
  void setFromLoopbackPort(uint16_t port) noexcept {
    setFromIPAddressV4(IPAddressV4::fromLongHBO(INADDR_LOOPBACK), port);
  }
  // An AF_INET or AF_INET6 address; throws std::invalid_argument otherwise.
  void setFromSockaddr(const sockaddr* address, socklen_t length);
  // The socket's own / its peer's address; throws std::system_error.
  void setFromLocalAddress(NetworkSocket socket);
  void setFromPeerAddress(NetworkSocket socket);

  bool empty() const noexcept { return storage_.ss_family == AF_UNSPEC; }
  sa_family_t getFamily() const noexcept { return storage_.ss_family; }
  bool isFamilyInet() const noexcept {
    return storage_.ss_family == AF_INET || storage_.ss_family == AF_INET6;
  }

  // Copies the sockaddr out; returns its length (0 when empty).
  socklen_t getAddress(sockaddr_storage* out) const noexcept;
  const sockaddr* getSockaddr() const noexcept {
    return reinterpret_cast<const sockaddr*>(&storage_);
  }
  socklen_t getActualSize() const noexcept;

  // Throws std::invalid_argument when empty.
  uint16_t getPort() const;
  void setPort(uint16_t port);

  // The numeric address text ("127.0.0.1", "::1"); throws when empty.
  std::string getAddressStr() const;
  // The address and port: "127.0.0.1:80", "[::1]:80"; "<unset>" when empty.
  std::string describe() const;

  bool isLoopbackAddress() const noexcept;

  // The address part; throws std::invalid_argument for another family.
  IPAddressV4 getIPAddressV4() const;
  IPAddressV6 getIPAddressV6() const;

  friend bool operator==(const SocketAddress& a, const SocketAddress& b) noexcept;
  friend bool operator!=(const SocketAddress& a, const SocketAddress& b) noexcept {
    return !(a == b);
  }

 private:
  sockaddr_storage storage_;
};

}  // namespace corval
