#pragma once

// The individual paths behind corval/hash/Checksum.h, exposed so that tests
// and benchmarks can compare them. Callers normally use the dispatching
// routines instead.
//
// The `_hw` functions may be called only when the matching `_hw_supported`
// returns true: they execute instructions the processor may lack.

#include <cstddef>
#include <cstdint>

namespace corval::detail {

// Processor identification words, read once per checksum family.
struct CpuIdRecord {
  uint32_t maxLeaf = 0;
  uint32_t leaf1Ecx = 0;
  uint32_t leaf1Edx = 0;
  uint32_t leaf7Ebx = 0;
  uint32_t leaf7Ecx = 0;
  uint64_t xcr0 = 0;  // register state the operating system saves; 0 without OSXSAVE

  static CpuIdRecord read();

  bool sse41() const { return (leaf1Ecx >> 19) & 1; }
  bool sse42() const { return (leaf1Ecx >> 20) & 1; }
  bool pclmul() const { return (leaf1Ecx >> 1) & 1; }
  bool avx512f() const { return (leaf7Ebx >> 16) & 1; }
  bool vpclmulqdq() const { return (leaf7Ecx >> 10) & 1; }
  // The operating system saves the SSE, AVX and the three AVX-512 states.
  bool osSavesZmm() const { return (xcr0 & 0xE6) == 0xE6; }
};

// The CRC32 instruction (SSE4.2) and the carry-less multiply of the stream
// merge (PCLMULQDQ).
bool crc32c_hw_supported();
// Carry-less multiplication (PCLMULQDQ) with the SSE4.1 lane extraction.
bool crc32_hw_supported();
// The 512-bit carry-less multiplication (AVX-512F with VPCLMULQDQ, and the
// operating system saving the 512-bit registers), on top of the family's
// own `_hw_supported` instructions.
bool crc32c_vpclmul_supported();
bool crc32_vpclmul_supported();

uint32_t crc32c_sw(const uint8_t* data, size_t nbytes, uint32_t startingChecksum);
uint32_t crc32c_hw(const uint8_t* data, size_t nbytes, uint32_t startingChecksum);
uint32_t crc32_sw(const uint8_t* data, size_t nbytes, uint32_t startingChecksum);
uint32_t crc32_hw(const uint8_t* data, size_t nbytes, uint32_t startingChecksum);
// Long inputs folded four 128-bit lanes at a time with 512-bit carry-less
// multiplication; the rest, and short inputs, through the `_hw` path.
uint32_t crc32c_vpclmul(const uint8_t* data, size_t nbytes, uint32_t startingChecksum);
uint32_t crc32_vpclmul(const uint8_t* data, size_t nbytes, uint32_t startingChecksum);

// The register `crc` advanced over `len` zero bytes: the multiplication step
// of the combine routines.
uint32_t crc32c_append_zeroes_sw(uint32_t crc, size_t len);
uint32_t crc32c_append_zeroes_hw(uint32_t crc, size_t len);
uint32_t crc32_append_zeroes_sw(uint32_t crc, size_t len);
uint32_t crc32_append_zeroes_hw(uint32_t crc, size_t len);

}  // namespace corval::detail
