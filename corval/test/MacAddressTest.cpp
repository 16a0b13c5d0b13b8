/*
 * Checks MAC addresses built from text, from raw bytes, from an integer and from IPv6 addresses.
 * Throwing calls are checked for their exact message, and the try variants for reporting failure
 * in their result. Failed calls are followed by a look at the address, which must still hold its
 * former value. The helper v6 builds IPv6 addresses from raw bytes, so those tests do not depend
 * on IPv6 text parsing.
 */
#include "corval/MacAddress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "corval/IPAddressV6.h"

namespace corval {
namespace {

// Returns the message of the constructor's exception. Accepted text records a failure and returns
// an empty string, so the caller's comparison fails too.
std::string parseError(const char* text) {
  try {
    MacAddress address(text);
    ADD_FAILURE() << text;
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(MacAddress, TextForms) {
  // The highest of the six bytes comes first in the text: 0x01 leads and 0xAB ends.
  const MacAddress expected = MacAddress::fromHBO(0x0123456789ABULL);
  // Colons, hyphens, a mix of both or no separators at all are accepted, in either letter case;
  // output is always lower case with colons.
  for (const char* text :
       {"01:23:45:67:89:ab", "01-23-45-67-89-AB", "0123456789ab", "01:23-45:67-89:aB"}) {
    EXPECT_EQ(MacAddress(text), expected) << text;
    EXPECT_EQ(MacAddress(text).toString(), "01:23:45:67:89:ab") << text;
  }
  // A single digit stands for a whole byte when a separator follows it.
  EXPECT_EQ(MacAddress("1:2:3:4:5:6").toString(), "01:02:03:04:05:06");
  // The first colon ends the one-digit byte and the second counts as the separator. After a
  // two-digit byte only one is allowed, so "01::23" fails in TextErrors.
  EXPECT_EQ(MacAddress("1::2:3:4:5:6").toString(), "01:02:03:04:05:06");
  // The last byte may also be one digit closed by a separator; a lone "a" without one is refused
  // below.
  EXPECT_EQ(MacAddress("01:23:45:67:89:a:").toString(), "01:23:45:67:89:0a");
  EXPECT_EQ(expected.u64HBO(), 0x0123456789ABULL);
}

TEST(MacAddress, TextErrors) {
  EXPECT_EQ(parseError("01:23:45:67:89"),
            "invalid MAC address '01:23:45:67:89': not enough digits");
  EXPECT_EQ(parseError(""), "invalid MAC address '': not enough digits");
  // A separator after the fifth byte does not start a sixth.
  EXPECT_EQ(parseError("01:23:45:67:89:"),
            "invalid MAC address '01:23:45:67:89:': not enough digits");
  EXPECT_EQ(parseError("01:23:45:67:89:ab:cd"),
            "invalid MAC address '01:23:45:67:89:ab:cd': found trailing characters");
  EXPECT_EQ(parseError("01:23:45:67:89:ag"),
            "invalid MAC address '01:23:45:67:89:ag': contains non-hex digit");
  // A separator where a digit is expected counts as a non-hex digit.
  EXPECT_EQ(parseError(":01:23:45:67:89"),
            "invalid MAC address ':01:23:45:67:89': contains non-hex digit");
  EXPECT_EQ(parseError("01::23:45:67:89:ab"),
            "invalid MAC address '01::23:45:67:89:ab': contains non-hex digit");
  // Digits pair up greedily: 01, 2, 3, 4, 5, 6, and the 7 is left over.
  EXPECT_EQ(parseError("012:3:4:5:6:7"),
            "invalid MAC address '012:3:4:5:6:7': found trailing characters");
  EXPECT_EQ(parseError("a"), "invalid MAC address 'a': not enough digits");
  // A failed parse leaves the address unchanged.
  MacAddress address("aa:bb:cc:dd:ee:ff");
  EXPECT_THROW(address.parse("11:22:33"), std::invalid_argument);
  EXPECT_EQ(address.toString(), "aa:bb:cc:dd:ee:ff");
  // The bad digits come after five good bytes, so this would reveal an address overwritten byte by
  // byte.
  EXPECT_FALSE(address.tryParse("11:22:33:44:55:gg"));
  EXPECT_EQ(address.tryParse("11:22:33:44:55:gg").error(), MacAddress::ParseError::FORMAT);
  EXPECT_EQ(address.toString(), "aa:bb:cc:dd:ee:ff");
  EXPECT_TRUE(address.tryParse("11:22:33:44:55:66"));
  EXPECT_EQ(address.toString(), "11:22:33:44:55:66");
}

TEST(MacAddress, Binary) {
  MacAddress address;
  EXPECT_EQ(address, MacAddress::zeroAddress);
  const unsigned char five[5] = {1, 2, 3, 4, 5};
  try {
    // Binary input must be exactly six bytes. This form throws and names the length it got, while
    // trySetFromBinary reports failure through its result.
    address.setFromBinary(ByteRange(five, 5));
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "MAC address must be 6 bytes long, got 5");
  }
  EXPECT_FALSE(address.trySetFromBinary(ByteRange(five, 5)));
  EXPECT_EQ(address, MacAddress::zeroAddress);
  const unsigned char six[6] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
  EXPECT_TRUE(address.trySetFromBinary(ByteRange(six, 6)));
  EXPECT_EQ(address.toString(), "de:ad:be:ef:00:01");
  // Bytes are kept in the order in which they are written, de first.
  EXPECT_EQ(address.bytes(), ByteRange(six, 6));
  std::ostringstream out;
  out << MacAddress::broadcastAddress;
  EXPECT_EQ(out.str(), "ff:ff:ff:ff:ff:ff");
  EXPECT_EQ(MacAddress::zeroAddress.toString(), "00:00:00:00:00:00");
  EXPECT_TRUE(MacAddress::zeroAddress < MacAddress::broadcastAddress);
}

// Takes at most 16 values, since the index is not checked; with fewer, the remaining bytes stay
// zero.
IPAddressV6 v6(std::initializer_list<std::uint8_t> bytes) {
  IPAddressV6::ByteArray16 array{};
  std::size_t i = 0;
  for (auto b : bytes) {
    array[i++] = b;
  }
  return IPAddressV6(array);
}

TEST(MacAddress, FromIPv6) {
  // ff02::1:ff00:1234
  const IPAddressV6 multicast =
      v6({0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xff, 0x00, 0x12, 0x34});
  // The result is the fixed prefix 33:33 followed by the last four bytes of the IPv6 address, ff
  // 00 12 34.
  EXPECT_EQ(MacAddress::fromIPv6Multicast(multicast).toString(), "33:33:ff:00:12:34");

  // fe80::211:22ff:fe33:4455 carries 00:11:22:33:44:55 (bit 2 of byte 8 inverted).
  const IPAddressV6 linkLocal =
      v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55});
  // ASSERT ends the test here if the result is empty, before the next line dereferences it.
  ASSERT_TRUE(linkLocal.getMacAddressFromLinkLocal());
  // Byte 8 is 0x02, and inverting its 0x02 bit gives 00. Bytes 11 and 12, ff fe, are dropped,
  // leaving 11 22 and 33 44 55.
  EXPECT_EQ(linkLocal.getMacAddressFromLinkLocal()->toString(), "00:11:22:33:44:55");
  EXPECT_EQ(linkLocal.getMacAddressFromEUI64()->toString(), "00:11:22:33:44:55");
  // A global address with the same identifier: only the EUI-64 form answers.
  const IPAddressV6 global =
      v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0x00, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55});
  EXPECT_FALSE(global.getMacAddressFromLinkLocal());
  // Byte 8 is 0x00 here, so inverting the same bit gives 02 as the first byte.
  EXPECT_EQ(global.getMacAddressFromEUI64()->toString(), "02:11:22:33:44:55");
  // fe80::/10 includes febf::.
  const IPAddressV6 upperLinkLocal =
      v6({0xfe, 0xbf, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55});
  // A /10 prefix fixes the first byte and only the top two bits of the second; 0x80 and 0xbf both
  // start with binary 10.
  EXPECT_TRUE(upperLinkLocal.getMacAddressFromLinkLocal());
  // Without FF FE in the middle of the identifier there is no hardware address.
  const IPAddressV6 plain =
      v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfd, 0x33, 0x44, 0x55});
  EXPECT_FALSE(plain.getMacAddressFromLinkLocal());
  EXPECT_FALSE(plain.getMacAddressFromEUI64());
  EXPECT_FALSE(IPAddressV6().getMacAddressFromEUI64());
}

}  // namespace
}  // namespace corval
