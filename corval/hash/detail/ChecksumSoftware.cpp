// Portable table-driven CRC paths and the bit-serial multiplication of the
// combine routines.

#include "corval/hash/detail/ChecksumConstants.h"
#include "corval/hash/detail/ChecksumDetail.h"
#include "corval/hash/detail/CrcAppendZeroes.h"

namespace corval::detail {

namespace {

inline uint32_t tableStep(const std::array<uint32_t, 256>& table, uint32_t r, uint8_t byte) {
  // The register's low byte XORed with the input byte picks the table entry; the other 24 bits
  // move down eight places.
  return (r >> 8) ^ table[(r ^ byte) & 0xFF];
}

uint32_t tableCrc(const std::array<uint32_t, 256>& table, const uint8_t* data, size_t nbytes,
                  uint32_t r) {
  const uint8_t* end = data + nbytes;
  // Taking nbytes % 4 bytes first lets the four-byte loop land exactly on `end`: 10 bytes take 2
  // here, then two rounds of 4.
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

}  // namespace

// The register goes in and out without inversion, so one call's result can start the next over the
// bytes that follow.
uint32_t crc32c_sw(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  return tableCrc(kCrc32cByteTable, data, nbytes, startingChecksum);
}

uint32_t crc32_sw(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  return tableCrc(kCrc32ByteTable, data, nbytes, startingChecksum);
}

uint32_t crc32c_append_zeroes_sw(uint32_t crc, size_t len) {
  // Byte routine, polynomial and powers must belong to the same CRC. A `len` of 10 feeds 2 zero
  // bytes, then multiplies once by powers[1].
  return crc32_append_zeroes(
      crc32c_sw, [](uint32_t a, uint32_t b) { return gf2MultiplyMod(a, b, kCrc32cPoly); },
      kCrc32cPowers, crc, len);
}

uint32_t crc32_append_zeroes_sw(uint32_t crc, size_t len) {
  return crc32_append_zeroes(
      crc32_sw, [](uint32_t a, uint32_t b) { return gf2MultiplyMod(a, b, kCrc32Poly); },
      kCrc32Powers, crc, len);
}

}  // namespace corval::detail
