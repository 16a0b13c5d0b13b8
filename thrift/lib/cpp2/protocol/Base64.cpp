/*
 * Converts bytes to base64 text and back, four characters for three bytes. The decode table is
 * built at compile time from the encoder's alphabet, so the two directions cannot disagree. Both
 * functions handle whole groups in a loop and then whatever is left over.
 */
#include "thrift/lib/cpp2/protocol/Base64.h"

#include <array>
#include <cstdint>

namespace apache::thrift {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) {
    // Zero would not do as the marker for a foreign character, since it is the value of "A".
    entry = 0xFF;
  }
  for (std::uint8_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

}  // namespace

std::string base64Encode(corval::ByteRange bytes) {
  const std::uint8_t* in = bytes.data();
  std::size_t n = bytes.size();
  // Filled with "=" so the tail needs no padding step: 4 bytes give 8 characters, of which 6 get
  // written.
  std::string out(4 * ((n + 2) / 3), '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint8_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
    *o++ = kAlphabet[b0 >> 2];
    *o++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *o++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *o++ = kAlphabet[b2 & 63];
  }
  if (n - i == 2) {
    std::uint8_t b0 = in[i], b1 = in[i + 1];
    *o++ = kAlphabet[b0 >> 2];
    *o++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *o++ = kAlphabet[(b1 & 15) << 2];
  } else if (n - i == 1) {
    std::uint8_t b0 = in[i];
    *o++ = kAlphabet[b0 >> 2];
    *o++ = kAlphabet[(b0 & 3) << 4];
  }
  return out;
}

std::unique_ptr<corval::IOBuf> base64Decode(corval::StringPiece text) {
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == '=') {
    --length;
  }
  // Padding is gone by now, so this is the exact size for well-formed text: 6 characters hold 18 /
  // 4 = 4 bytes.
  auto out = corval::IOBuf::create(3 * length / 4);
  auto value = [&](std::size_t i) { return kDecodeTable[static_cast<unsigned char>(text[i])]; };
  std::uint8_t* o = out->writableTail();
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    std::uint8_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    *o++ = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    *o++ = static_cast<std::uint8_t>((b << 4) | (c >> 2));
    *o++ = static_cast<std::uint8_t>((c << 6) | d);
  }
  std::size_t rest = length - i;
  // A single leftover character has 6 bits, too few for a byte, and is dropped.
  if (rest >= 2) {
    std::uint8_t a = value(i), b = value(i + 1);
    *o++ = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    if (rest == 3) {
      std::uint8_t c = value(i + 2);
      *o++ = static_cast<std::uint8_t>((b << 4) | (c >> 2));
    }
  }
  // Appended last, because the subtraction needs writableTail() to be still where writing began.
  out->append(static_cast<std::size_t>(o - out->writableTail()));
  return out;
}

}  // namespace apache::thrift
