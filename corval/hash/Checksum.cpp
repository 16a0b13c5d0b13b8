/*
 * Computes the two CRC families by sending each call to one of three implementations: wide vector
 * folding, the narrower hardware path, or portable software. A family's choice rests on processor
 * features read once, and is kept in a function-local static, so later calls cost only an indirect
 * call. The combine functions test the hardware flag on each call instead of storing a pointer.
 */
#include "corval/hash/Checksum.h"

#include "corval/hash/detail/ChecksumDetail.h"

namespace corval {

namespace detail {

// Each family reads the processor record on its own first call.
namespace {

const CpuIdRecord& crc32cCpu() {
  // Initialization of a local static is thread-safe, so concurrent first callers share one read of
  // the record.
  static const CpuIdRecord record = CpuIdRecord::read();
  return record;
}

const CpuIdRecord& crc32Cpu() {
  static const CpuIdRecord record = CpuIdRecord::read();
  return record;
}

bool wideFoldUsable(const CpuIdRecord& cpu) {
  // The processor flags alone are not enough: the operating system must also save the 512-bit
  // registers, or using them would fault.
  return cpu.avx512f() && cpu.vpclmulqdq() && cpu.osSavesZmm();
}

}  // namespace

bool crc32c_hw_supported() { return crc32cCpu().sse42() && crc32cCpu().pclmul(); }

bool crc32_hw_supported() { return crc32Cpu().pclmul() && crc32Cpu().sse41(); }

bool crc32c_vpclmul_supported() { return crc32c_hw_supported() && wideFoldUsable(crc32cCpu()); }

bool crc32_vpclmul_supported() { return crc32_hw_supported() && wideFoldUsable(crc32Cpu()); }

namespace {

using CrcFunction = uint32_t (*)(const uint8_t*, size_t, uint32_t);

// The fastest path the processor supports, chosen once per family.
CrcFunction chooseCrc32c() {
  // The wide test comes first because it implies the narrower one; in the other order the wide
  // path would not be reached.
  if (crc32c_vpclmul_supported()) {
    return crc32c_vpclmul;
  }
  return crc32c_hw_supported() ? crc32c_hw : crc32c_sw;
}

CrcFunction chooseCrc32() {
  if (crc32_vpclmul_supported()) {
    return crc32_vpclmul;
  }
  return crc32_hw_supported() ? crc32_hw : crc32_sw;
}

}  // namespace

}  // namespace detail

uint32_t crc32c(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  static const detail::CrcFunction path = detail::chooseCrc32c();
  return path(data, nbytes, startingChecksum);
}

uint32_t crc32(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  static const detail::CrcFunction path = detail::chooseCrc32();
  return path(data, nbytes, startingChecksum);
}

uint32_t crc32_type(const uint8_t* data, size_t nbytes, uint32_t startingChecksum) {
  // The result is inverted, so it has to be complemented again before it can serve as the starting
  // value for a following piece.
  return ~crc32(data, nbytes, startingChecksum);
}

uint32_t crc32c_combine(uint32_t crc1, uint32_t crc2, size_t crc2len) {
  // CRC is linear over XOR: feeding B into crc1 equals feeding crc2len zero bytes into crc1, then
  // XORing in B's register from a zero start. A crc2 begun from the default start would bring that
  // start value in as an extra term.
  const uint32_t advanced = detail::crc32c_hw_supported()
                                ? detail::crc32c_append_zeroes_hw(crc1, crc2len)
                                : detail::crc32c_append_zeroes_sw(crc1, crc2len);
  return crc2 ^ advanced;
}

uint32_t crc32_combine(uint32_t crc1, uint32_t crc2, size_t crc2len) {
  const uint32_t advanced = detail::crc32_hw_supported()
                                ? detail::crc32_append_zeroes_hw(crc1, crc2len)
                                : detail::crc32_append_zeroes_sw(crc1, crc2len);
  return crc2 ^ advanced;
}

}  // namespace corval
