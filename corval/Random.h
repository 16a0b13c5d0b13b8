#pragma once

// Random numbers: secure random bytes from the operating system, buffered
// per thread so that small requests do not each cost a system call, and a
// fast per-thread pseudo-random generator seeded from the secure source.
//
// Everything here is thread-safe and lock-free on its fast path (each thread
// owns its buffer and generator). Failures of the operating system's source
// end the process: there is no recoverable error.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>

namespace corval {

class Random {
 public:
  using DefaultGenerator = std::mt19937;

  // Fills `size` bytes at `data` with secure random bytes.
  static void secureRandom(void* data, size_t size);

  template <class T>
  static T secureRandom() {
    static_assert(std::is_trivially_copyable_v<T>, "random bytes make only plain values");
    T value;
    secureRandom(&value, sizeof(value));
    return value;
  }

  // A new generator seeded with one full state of secure random words.
  static DefaultGenerator create();

  // The next output of the calling thread's generator, uniform over all
  // 2^32 values.
  static uint32_t rand32();
};

// The calling thread's generator as a standard uniform random bit
// generator, for <random> distributions.
class ThreadLocalPRNG {
 public:
  using result_type = uint32_t;
  static constexpr result_type min() { return std::numeric_limits<result_type>::min(); }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()() { return Random::rand32(); }
};

namespace detail {

// One request to the operating system's secure source (getrandom), repeated
// over interruptions and short reads until all `size` bytes are filled.
void readRandomDevice(void* data, size_t size);

// A thread's buffer of secure random bytes. Requests below the buffer size
// are served from the buffer, which is refilled whole when a request does
// not fit in what remains; larger requests go to the source directly. After
// a fork, the child's devices discard what they buffered before, so parent
// and child never hand out the same bytes. Not thread-safe: one per thread.
class BufferedRandomDevice {
 public:
  static constexpr size_t kDefaultBufferSize = 128;
  using Source = void (*)(void* data, size_t size);

  // `source` fills a buffer with secure random bytes.
  explicit BufferedRandomDevice(size_t bufferSize = kDefaultBufferSize,
                                Source source = &readRandomDevice);
  ~BufferedRandomDevice();
  BufferedRandomDevice(const BufferedRandomDevice&) = delete;
  BufferedRandomDevice& operator=(const BufferedRandomDevice&) = delete;

  void get(void* data, size_t size) {
    if (epoch_ == globalEpoch_.load(std::memory_order_relaxed) && size <= remaining()) {
      copyFromBuffer(data, size);
    } else {
      getSlow(static_cast<unsigned char*>(data), size);
    }
  }

  // Bytes left in the buffer for this epoch.
  size_t remaining() const { return static_cast<size_t>(buffer_ + bufferSize_ - ptr_); }

  // What the child side of a fork does: every device discards its bytes on
  // its next use.
  static void notifyNewGlobalEpoch() { globalEpoch_.fetch_add(1, std::memory_order_relaxed); }

 private:
  void copyFromBuffer(void* data, size_t size);
  void getSlow(unsigned char* data, size_t size);

  static std::atomic<uint64_t> globalEpoch_;

  uint64_t epoch_ = ~uint64_t{0};
  const size_t bufferSize_;
  Source source_;
  unsigned char* buffer_;
  unsigned char* ptr_;
};

}  // namespace detail

}  // namespace corval
