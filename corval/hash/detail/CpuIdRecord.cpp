/*
 * Gathers CPUID words and XCR0 into a record where whatever cannot be read stays zero, so its
 * feature tests answer false.
 */
#include <cpuid.h>

#include "corval/hash/detail/ChecksumDetail.h"

namespace corval::detail {

CpuIdRecord CpuIdRecord::read() {
  CpuIdRecord record;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) {
    return record;
  }
  record.maxLeaf = a;
  if (record.maxLeaf >= 1) {
    __cpuid(1, a, b, c, d);
    record.leaf1Ecx = c;
    record.leaf1Edx = d;
  }
  if ((record.leaf1Ecx >> 27) & 1) {  // OSXSAVE: XGETBV is available
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    record.xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
  }
  // A leaf above the reported maximum can return another leaf's data, which would pass for feature
  // bits.
  if (record.maxLeaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    record.leaf7Ebx = b;
    record.leaf7Ecx = c;
  }
  return record;
}

}  // namespace corval::detail
