/*
 * Turns a processor number into a stripe through a precomputed table. The machine description from
 * system() feeds buildTable, and table() keeps the result in a function-local static, so later
 * calls of current() need just the processor number and a lookup. Calling initialize() early moves
 * the building cost out of the first lookup.
 */
#include "corval/detail/CacheLocality.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace corval {

CacheLocality CacheLocality::uniform(size_t numCpus) {
  CacheLocality rv;
  rv.numCpus = numCpus;
  rv.numCachesByLevel.push_back(numCpus);
  rv.localityIndexByCpu.reserve(numCpus);
  for (size_t cpu = 0; cpu < numCpus; ++cpu) {
    rv.localityIndexByCpu.push_back(cpu);
  }
  return rv;
}

const CacheLocality& CacheLocality::system() {
  // Leaked on purpose: users may run during static destruction.
  static const CacheLocality* const cache = [] {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return new CacheLocality(uniform(n < 1 ? 32 : static_cast<size_t>(n)));
  }();
  return *cache;
}

AccessSpreader::Table AccessSpreader::buildTable(const CacheLocality& locality) {
  Table table{};
  size_t n = std::clamp<size_t>(locality.numCpus, 1, kMaxCpus);
  for (size_t width = 1; width <= kMaxStripes; ++width) {
    for (size_t cpu = 0; cpu < kMaxCpus; ++cpu) {
      size_t index = cpu < locality.localityIndexByCpu.size()
                         ? locality.localityIndexByCpu[cpu] % n
                         : cpu % n;
      // Scales a position below n to a stripe below width: with n = 8 and width = 2, positions 0
      // to 3 get stripe 0 and 4 to 7 get stripe 1.
      table[width][cpu] = static_cast<uint8_t>(index * width / n);
    }
  }
  return table;
}

const AccessSpreader::Table& AccessSpreader::table() {
  static const Table t = buildTable(CacheLocality::system());
  return t;
}

void AccessSpreader::initialize() {
  (void)table();
}

size_t AccessSpreader::stripeOfCpu(size_t cpu, size_t numStripes) {
  // Row 0 is never filled, and rows end at kMaxStripes, so the width is clamped at both ends.
  size_t width = std::clamp<size_t>(numStripes, 1, kMaxStripes);
  return table()[width][cpu % kMaxCpus];
}

size_t AccessSpreader::current(size_t numStripes) {
  int cpu = ::sched_getcpu();
  return stripeOfCpu(cpu < 0 ? 0 : static_cast<size_t>(cpu), numStripes);
}

}  // namespace corval
