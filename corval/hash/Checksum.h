#pragma once

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78) and CRC-32 (the
// IEEE 802.3 / zlib checksum, reflected polynomial 0xEDB88320) over byte
// ranges, with routines that combine the checksums of two adjacent ranges
// without reading the data again.
//
// Every routine works on the raw CRC register: it takes a starting value,
// feeds the bytes, and returns the register with no final inversion. Start
// from 0xFFFFFFFF and complement the result to get the published checksum
// (`crc32_type` does the complement for CRC-32). Because the register is
// returned raw, feeding a range in pieces, each piece starting from the
// previous result, equals feeding it whole.
//
// The processor's CRC32 and carry-less multiplication instructions are used
// when it has them (checked once, at the first call); otherwise a portable
// table-driven path gives the same results. All routines are thread-safe and
// never fail; `data` may be null only when the length is 0.

#include <cstddef>
#include <cstdint>

namespace corval {

// CRC-32C register after feeding `nbytes` bytes at `data` into `startingChecksum`.
uint32_t crc32c(const uint8_t* data, size_t nbytes, uint32_t startingChecksum = ~0U);

// CRC-32 register after feeding `nbytes` bytes at `data` into `startingChecksum`.
uint32_t crc32(const uint8_t* data, size_t nbytes, uint32_t startingChecksum = ~0U);

// The complement of `crc32`: with the default start, the conventional CRC-32
// value (the one zlib's `crc32` returns).
uint32_t crc32_type(const uint8_t* data, size_t nbytes, uint32_t startingChecksum = ~0U);

// Given `crc1`, the register for a range A (any starting value), and `crc2`,
// the register for the `crc2len` bytes B that follow A fed from a start of 0,
// returns the register for A followed by B from crc1's starting value. Costs
// one multiplication per set bit of crc2len / 4, independent of the data.
uint32_t crc32c_combine(uint32_t crc1, uint32_t crc2, size_t crc2len);
uint32_t crc32_combine(uint32_t crc1, uint32_t crc2, size_t crc2len);

}  // namespace corval
