#pragma once

// Processor locality: how many processors and caches the machine has, and a
// cheap way for a thread to pick a stripe of a striped structure so that
// threads on different processors touch different memory.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corval {

// A description of the processors and their caches. The process-wide one is
// built once and never changes; reading it is thread-safe.
struct CacheLocality {
  // Number of processors.
  size_t numCpus = 1;
  // Number of caches at each level, first level first.
  std::vector<size_t> numCachesByLevel;
  // For each processor, its position in an order that puts processors that
  // share caches next to each other.
  std::vector<size_t> localityIndexByCpu;

  // The description of this machine: a uniform topology of one first-level
  // cache per online processor (32 processors when the count is unknown).
  static const CacheLocality& system();

  // A topology of `numCpus` processors, each with its own first-level cache.
  static CacheLocality uniform(size_t numCpus);
};

// Maps the calling thread's processor to a stripe. Thread-safe; the table is
// built on first use from CacheLocality::system().
class AccessSpreader {
 public:
  static constexpr size_t kMaxStripes = 16;
  static constexpr size_t kMaxCpus = 16;

  // The calling thread's stripe, below min(kMaxStripes, numStripes). A thread
  // that migrates may get another stripe on its next call. numStripes >= 1.
  static size_t current(size_t numStripes);

  // The stripe of processor `cpu` among `numStripes` stripes (no bound on
  // either argument; numStripes >= 1).
  static size_t stripeOfCpu(size_t cpu, size_t numStripes);

  // Builds the stripe table; current() calls it on first use.
  static void initialize();

  // The table for `locality`: row w (1..kMaxStripes) gives each processor
  // (modulo kMaxCpus) its stripe among w stripes; neighbouring processors
  // share a stripe when there are fewer stripes than processors.
  using Table = std::array<std::array<uint8_t, kMaxCpus>, kMaxStripes + 1>;
  static Table buildTable(const CacheLocality& locality);

 private:
  static const Table& table();
};

}  // namespace corval
