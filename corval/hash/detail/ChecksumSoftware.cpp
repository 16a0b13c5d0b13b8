// Portable table-driven CRC paths and the bit-serial multiplication of the
// combine routines.

#include "corval/hash/detail/ChecksumConstants.h"
#include "corval/hash/detail/ChecksumDetail.h"

namespace corval::detail {

namespace {

inline uint32_t tableStep(const std::array<uint32_t, 256>& table, uint32_t r, uint8_t byte) {
  return (r >> 8) ^ table[(r ^ byte) & 0xFF];
}

uint32_t tableCrc(const std::array<uint32_t, 256>& table, const uint8_t* data, size_t nbytes,
                  uint32_t r) {
  const uint8_t* end = data + nbytes;
  for (size_t head = nbytes % 4; head != 0; --head) {
    r = tableStep(table, r, *data++);
  }
  while (data != end) {
    r = tableStep(table, r, data[0]);
    r = tableStep(table, r, data[1]);
    r = tableStep(table, r, data[2]);
    r = tableStep(table, r, data[3]);
    data += 4;
  }
  return r;
}

// Advances `crc` over `len` zero bytes: the bytes short of a multiple of four
// through the table, then one multiplication per set bit of len / 4.
uint32_t appendZeroesSw(const std::array<uint32_t, 256>& table,
                        const std::array<uint32_t, kPowersCount>& powers, uint32_t poly,
                        uint32_t crc, size_t len) {
  static constexpr uint8_t kZeroes[3] = {0, 0, 0};
  crc = tableCrc(table, kZeroes, len % 4, crc);
  size_t words = len / 4;
  for (size_t k = 0; words != 0; ++k, words >>= 1) {
    if (words & 1) {
      crc = gf2MultiplyMod(crc, powers[k], poly);
    }
  }
  return crc;
}

}  // namespace

uint32_t crc32c_sw(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  return tableCrc(kCrc32cByteTable, data, nbytes, startingChecksum);
}

uint32_t crc32_sw(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  return tableCrc(kCrc32ByteTable, data, nbytes, startingChecksum);
}

uint32_t crc32c_append_zeroes_sw(uint32_t crc, size_t len) {
  return appendZeroesSw(kCrc32cByteTable, kCrc32cPowers, kCrc32cPoly, crc, len);
}

uint32_t crc32_append_zeroes_sw(uint32_t crc, size_t len) {
  return appendZeroesSw(kCrc32ByteTable, kCrc32Powers, kCrc32Poly, crc, len);
}

}  // namespace corval::detail
