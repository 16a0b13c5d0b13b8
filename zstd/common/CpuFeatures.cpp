/*
 * Reads the BMI2 bit through cpuid; a function-local static runs the query on first use and keeps
 * the answer.
 */
#include "zstd/common/CpuFeatures.h"

#include <cpuid.h>

namespace {

int queryBmi2() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
    return 0;  // leaf 7 is absent
  }
  return (ebx >> 8) & 1;
}

}  // namespace

int ZSTD_cpuSupportsBmi2(void) {
  static const int bmi2 = queryBmi2();
  return bmi2;
}
