/*
 * Supplies random bytes and numbers from per-thread state. Secure requests go through the calling
 * thread's buffered device, which turns to its source when the buffer runs short; create draws its
 * seed words the same way, and rand32 steps a generator built by create. The devices share one
 * atomic epoch, raised in a forked child, whose mismatch with a device's own epoch forces the slow
 * path.
 */
#include "corval/Random.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <glog/logging.h>

#include "corval/SingletonThreadLocal.h"
#include "corval/system/AtFork.h"

namespace corval {

namespace {

struct RandomTag {};

struct ThreadLocalGenerator {
  Random::DefaultGenerator generator = Random::create();
};

struct MakeDevice {
  detail::BufferedRandomDevice operator()() const { return detail::BufferedRandomDevice(); }
};

}  // namespace

namespace detail {

std::atomic<uint64_t> BufferedRandomDevice::globalEpoch_{0};

void readRandomDevice(void* data, size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::getrandom(out, size, 0);
    if (n < 0) {
      // An interrupted call filled nothing, so it is retried; any other error ends the process.
      PCHECK(errno == EINTR) << "getrandom(" << size << " bytes) failed";
      continue;
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
}

// Starting ptr_ at the end marks the buffer empty, so construction reads nothing from the source.
BufferedRandomDevice::BufferedRandomDevice(size_t bufferSize, Source source)
    : bufferSize_(bufferSize),
      source_(source),
      buffer_(new unsigned char[bufferSize]),
      ptr_(buffer_ + bufferSize) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    AtFork::registerHandler(
        nullptr, [] { return true; }, [] {}, [] { notifyNewGlobalEpoch(); });
  });
}

BufferedRandomDevice::~BufferedRandomDevice() {
  delete[] buffer_;
}

void BufferedRandomDevice::copyFromBuffer(void* data, size_t size) {
  if (size > 0) {
    std::memcpy(data, ptr_, size);
  }
  ptr_ += size;
}

void BufferedRandomDevice::getSlow(unsigned char* data, size_t size) {
  uint64_t globalEpoch = globalEpoch_.load(std::memory_order_relaxed);
  if (epoch_ != globalEpoch) {
    epoch_ = globalEpoch;
    ptr_ = buffer_ + bufferSize_;
  }
  if (size >= bufferSize_) {
    source_(data, size);
    return;
  }
  // Uses up the leftovers, then refills: with a 128-byte buffer and 28 left, a request for 100
  // copies 28, reads 128 and copies 72, leaving 56.
  size_t first = remaining();
  copyFromBuffer(data, first);
  source_(buffer_, bufferSize_);
  ptr_ = buffer_;
  copyFromBuffer(data + first, size - first);
}

}  // namespace detail

void Random::secureRandom(void* data, size_t size) {
  SingletonThreadLocal<detail::BufferedRandomDevice, RandomTag, MakeDevice>::get().get(data, size);
}

Random::DefaultGenerator Random::create() {
  // std::mt19937 has 624 state words, so this asks for 2496 bytes, more than the default buffer
  // holds, and they come straight from the source.
  uint32_t words[DefaultGenerator::state_size];
  secureRandom(words, sizeof(words));
  std::seed_seq seq(std::begin(words), std::end(words));
  return DefaultGenerator(seq);
}

uint32_t Random::rand32() {
  return SingletonThreadLocal<ThreadLocalGenerator, RandomTag>::get().generator();
}

}  // namespace corval
