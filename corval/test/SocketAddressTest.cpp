#include "corval/SocketAddress.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "corval/IPAddressV4.h"
#include "corval/IPAddressV6.h"
#include "corval/net/NetOps.h"

namespace corval {
namespace {

struct NumericCase {
  const char* text;
  uint16_t port;
  sa_family_t family;
  const char* address;
  const char* described;
};

TEST(SocketAddressTest, SetFromNumericIpAndPort) {
  const std::vector<NumericCase> cases = {
      {"127.0.0.1", 20139, AF_INET, "127.0.0.1", "127.0.0.1:20139"},
      {"10.1.2.3", 0, AF_INET, "10.1.2.3", "10.1.2.3:0"},
      {"::1", 443, AF_INET6, "::1", "[::1]:443"},
      {"[fe80::1:2]", 65535, AF_INET6, "fe80::1:2", "[fe80::1:2]:65535"},
      {"0:0:0:0:0:0:0:1", 1, AF_INET6, "::1", "[::1]:1"},
  };
  for (const auto& c : cases) {
    SocketAddress address;
    address.setFromIpPort(c.text, c.port);
    EXPECT_EQ(c.family, address.getFamily()) << c.text;
    EXPECT_EQ(c.port, address.getPort()) << c.text;
    EXPECT_EQ(c.address, address.getAddressStr()) << c.text;
    EXPECT_EQ(c.described, address.describe()) << c.text;
  }
}

TEST(SocketAddressTest, RefusesAnythingButNumericAddresses) {
  for (const char* text : {"localhost", "", "1.2.3", "256.1.1.1", "1.2.3.4 ", "::g", "[::1",
                           "example.com", "127.0.0.1:80"}) {
    SocketAddress address("10.0.0.1", 5);
    EXPECT_THROW(address.setFromIpPort(text, 80), IPAddressFormatException) << text;
    // A failed set leaves the old address.
    EXPECT_EQ("10.0.0.1:5", address.describe());
  }
}

TEST(SocketAddressTest, EmptyAddress) {
  SocketAddress address;
  EXPECT_TRUE(address.empty());
  EXPECT_EQ("<unset>", address.describe());
  EXPECT_EQ(0u, address.getActualSize());
  EXPECT_THROW(address.getPort(), std::invalid_argument);
  EXPECT_THROW(address.getAddressStr(), std::invalid_argument);
  EXPECT_FALSE(address.isLoopbackAddress());
}

TEST(SocketAddressTest, EqualityPortsAndLoopback) {
  SocketAddress a("127.0.0.1", 80), b("127.0.0.1", 80), c("127.0.0.1", 81), d("::1", 80);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  c.setPort(80);
  EXPECT_EQ(a, c);
  EXPECT_TRUE(a.isLoopbackAddress());
  EXPECT_TRUE(d.isLoopbackAddress());
  EXPECT_FALSE(SocketAddress("192.168.0.1", 1).isLoopbackAddress());
  SocketAddress loop;
  loop.setFromLoopbackPort(7);
  EXPECT_EQ("127.0.0.1:7", loop.describe());
  EXPECT_EQ(IPAddressV4("127.0.0.1"), a.getIPAddressV4());
  EXPECT_TRUE(d.getIPAddressV6().isLoopback());
  EXPECT_THROW(a.getIPAddressV6(), std::invalid_argument);
}

TEST(SocketAddressTest, LocalAddressOfABoundSocket) {
  NetworkSocket s = netops::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_TRUE(s.valid());
  SocketAddress any("127.0.0.1", 0);
  ASSERT_EQ(0, netops::bind(s, any.getSockaddr(), any.getActualSize()));
  SocketAddress local;
  local.setFromLocalAddress(s);
  EXPECT_EQ("127.0.0.1", local.getAddressStr());
  EXPECT_NE(0, local.getPort());
  EXPECT_THROW(local.setFromPeerAddress(s), std::system_error);
  netops::close(s);
}

TEST(IPAddressTest, V4TextBinaryAndLongForms) {
  IPAddressV4 ip("192.168.1.20");
  EXPECT_EQ("192.168.1.20", ip.str());
  EXPECT_EQ((IPAddressV4::ByteArray{192, 168, 1, 20}), ip.toByteArray());
  EXPECT_EQ(0xC0A80114u, ip.toLongHBO());
  EXPECT_EQ(ip, IPAddressV4::fromLongHBO(0xC0A80114u));
  EXPECT_EQ(ip, IPAddressV4::fromLong(ip.toLong()));
  const uint8_t raw[4] = {10, 0, 0, 1};
  EXPECT_EQ("10.0.0.1", IPAddressV4::fromBinary(ByteRange(raw, 4)).str());
  EXPECT_THROW(IPAddressV4::fromBinary(ByteRange(raw, 3)), IPAddressFormatException);
  EXPECT_FALSE(IPAddressV4::tryFromString("1.2.3.4.5").has_value());
  EXPECT_THROW(IPAddressV4("nope"), IPAddressFormatException);
  EXPECT_TRUE(IPAddressV4("127.1.2.3").isLoopback());
  EXPECT_TRUE(IPAddressV4("224.0.0.1").isMulticast());
  EXPECT_TRUE(IPAddressV4("169.254.3.4").isLinkLocal());
  EXPECT_TRUE(IPAddressV4().isZero());
}

TEST(IPAddressTest, V6TextForms) {
  IPAddressV6 ip("fe80::0211:22ff:fe33:4455");
  EXPECT_EQ("fe80::211:22ff:fe33:4455", ip.str());
  EXPECT_EQ(0xFE, ip.toByteArray()[0]);
  EXPECT_EQ(0x55, ip.toByteArray()[15]);
  EXPECT_TRUE(ip.isLinkLocal());
  EXPECT_TRUE(IPAddressV6("::1").isLoopback());
  EXPECT_FALSE(IPAddressV6("::2").isLoopback());
  EXPECT_FALSE(IPAddressV6::tryFromString("1.2.3.4").has_value());
  EXPECT_THROW(IPAddressV6("::1::2"), IPAddressFormatException);
  EXPECT_EQ(ip, IPAddressV6(ip.toAddr()));
}

}  // namespace
}  // namespace corval
