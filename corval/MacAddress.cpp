/*
 * Parses, builds and prints MAC addresses held in bytes 2 to 7 of an eight-byte array. Both text
 * entry points share parseText, which fills a scratch array, and copy that into the object only on
 * success, so a failed call leaves the old address. parse turns each fault into its own exception
 * message, while tryParse folds them all into FORMAT.
 */
#include "corval/MacAddress.h"

#include <cstring>
#include <stdexcept>

#include "corval/Conv.h"
#include "corval/Format.h"
#include "corval/IPAddressV6.h"

namespace corval {

namespace {

enum class TextFault { NONE, NOT_ENOUGH_DIGITS, NON_HEX_DIGIT, TRAILING_CHARACTERS };

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

constexpr bool isSeparator(char c) noexcept { return c == ':' || c == '-'; }

// Reads one byte per round, as one or two hex digits. On a fault, out may already hold the earlier
// bytes, so callers must discard it.
TextFault parseText(StringPiece text, std::uint8_t out[6]) noexcept {
  const char* p = text.begin();
  const char* const e = text.end();
  for (int i = 0; i < 6; ++i) {
    if (p == e) {
      return TextFault::NOT_ENOUGH_DIGITS;
    }
    // After a two-digit byte the separator is still unread and is skipped here. After a one-digit
    // byte the previous round already took one, so this skips a second, as in 1::2.
    if (i != 0 && isSeparator(*p)) {
      if (++p == e) {
        return TextFault::NOT_ENOUGH_DIGITS;
      }
    }
    const int high = hexValue(*p);
    if (high < 0) {
      return TextFault::NON_HEX_DIGIT;
    }
    ++p;
    // Text ending on a single digit completes this byte; if more bytes are due, the next round
    // reports NOT_ENOUGH_DIGITS.
    if (p == e) {
      out[i] = static_cast<std::uint8_t>(high);
    } else if (const int low = hexValue(*p); low >= 0) {
      out[i] = static_cast<std::uint8_t>(high * 16 + low);
      ++p;
    } else if (isSeparator(*p)) {
      out[i] = static_cast<std::uint8_t>(high);
      ++p;
    } else {
      return TextFault::NON_HEX_DIGIT;
    }
  }
  return p == e ? TextFault::NONE : TextFault::TRAILING_CHARACTERS;
}

}  // namespace

MacAddress::MacAddress(StringPiece text) { parse(text); }

MacAddress MacAddress::fromIPv6Multicast(const IPAddressV6& address) {
  const auto& v6 = address.toByteArray();
  // For example, ff02::1:ff00:1 ends in ff 00 00 01 and maps to 33:33:ff:00:00:01.
  const std::uint8_t bytes[6] = {0x33, 0x33, v6[12], v6[13], v6[14], v6[15]};
  MacAddress mac;
  mac.setFromBinary(ByteRange(bytes, sizeof bytes));
  return mac;
}

void MacAddress::parse(StringPiece text) {
  std::uint8_t parsed[6];
  switch (parseText(text, parsed)) {
    case TextFault::NONE:
      std::memcpy(bytes_ + 2, parsed, 6);
      return;
    case TextFault::NOT_ENOUGH_DIGITS:
      throw std::invalid_argument(format("invalid MAC address '{}': not enough digits", text));
    case TextFault::NON_HEX_DIGIT:
      throw std::invalid_argument(format("invalid MAC address '{}': contains non-hex digit", text));
    case TextFault::TRAILING_CHARACTERS:
      throw std::invalid_argument(
          format("invalid MAC address '{}': found trailing characters", text));
  }
}

Expected<Unit, MacAddress::ParseError> MacAddress::tryParse(StringPiece text) noexcept {
  std::uint8_t parsed[6];
  if (parseText(text, parsed) != TextFault::NONE) {
    return makeUnexpected(ParseError::FORMAT);
  }
  std::memcpy(bytes_ + 2, parsed, 6);
  return unit;
}

void MacAddress::setFromBinary(ByteRange bytes) {
  if (bytes.size() != 6) {
    throw std::invalid_argument("MAC address must be 6 bytes long, got " +
                                to<std::string>(bytes.size()));
  }
  std::memcpy(bytes_ + 2, bytes.data(), 6);
}

Expected<Unit, MacAddress::ParseError> MacAddress::trySetFromBinary(ByteRange bytes) noexcept {
  if (bytes.size() != 6) {
    return makeUnexpected(ParseError::FORMAT);
  }
  std::memcpy(bytes_ + 2, bytes.data(), 6);
  return unit;
}

// Shifting from byte 2 on puts the first transmitted byte highest whatever the host's byte order,
// so 00:11:22:33:44:55 gives 0x001122334455. The comparison operators use this value, so addresses
// sort by their bytes from first to last.
std::uint64_t MacAddress::u64HBO() const noexcept {
  std::uint64_t value = 0;
  for (int i = 2; i < 8; ++i) {
    value = (value << 8) | bytes_[i];
  }
  return value;
}

std::string MacAddress::toString() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Six pairs of digits and five colons.
  text.reserve(17);
  for (int i = 2; i < 8; ++i) {
    if (i != 2) {
      text.push_back(':');
    }
    text.push_back(kHex[bytes_[i] >> 4]);
    text.push_back(kHex[bytes_[i] & 0xF]);
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const MacAddress& address) {
  return out << address.toString();
}

}  // namespace corval
