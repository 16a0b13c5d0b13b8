#pragma once

// A reader-writer lock in one 32-bit word, with deferred readers.
//
// The first reader of a lock counts itself in the word. Further readers do
// not all write that word: each records itself in a slot of a process-wide
// array, chosen by the processor it runs on, so readers on different
// processors write different cache lines. A writer blocks new deferred
// readers, folds the slots that name its lock into the word's count, and
// waits for the count to drain. Waits spin, then yield, then sleep on the
// word through the futex.
//
// SharedMutex gives writers priority (a writer that has begun blocks new
// readers); SharedMutexReadPriority lets readers in while a writer waits for
// the readers present to leave. SingletonSharedMutex is SharedMutex with its
// own slot array, for the process-wide singleton machinery.
//
// Ownership: lock/unlock (exclusive), lock_shared/unlock_shared (shared,
// optionally with a token that the lock call fills and the matching release
// gets back; without a token any thread may release), and upgrade ownership
// (one holder at a time, compatible with readers, convertible to exclusive
// without letting another writer in). All operations are thread-safe; none
// allocates; the lock must not be destroyed while held, except that
// tokenless shared holders still recorded in slots are cleared.

#include <atomic>
#include <cstdint>

#include "corval/detail/Futex.h"

namespace corval {

// What a shared locker gets back from lock_shared(token) and passes to
// unlock_shared(token).
struct SharedMutexToken {
  enum class Type : uint16_t {
    INVALID = 0,
    INLINE_SHARED = 1,
    DEFERRED_SHARED = 2,
  };
  Type type_ = Type::INVALID;
  uint16_t slot_ = 0;
};

namespace shared_mutex_detail {

// State word layout.
inline constexpr uint32_t kIncrHasS = 1u << 11;         // one inline reader
inline constexpr uint32_t kHasS = ~(kIncrHasS - 1);     // inline reader count
inline constexpr uint32_t kMayDefer = 1u << 9;
inline constexpr uint32_t kPrevDefer = 1u << 8;
inline constexpr uint32_t kHasE = 1u << 7;
inline constexpr uint32_t kBegunE = 1u << 6;
inline constexpr uint32_t kHasU = 1u << 5;
inline constexpr uint32_t kHasSolo = kHasE | kBegunE | kHasU;
inline constexpr uint32_t kWaitingNotS = 1u << 4;       // a writer waits for readers to drain
inline constexpr uint32_t kWaitingEMultiple = 1u << 3;
inline constexpr uint32_t kWaitingE = kWaitingEMultiple | (1u << 2);
inline constexpr uint32_t kWaitingU = 1u << 1;
inline constexpr uint32_t kWaitingS = 1u << 0;
inline constexpr uint32_t kWaitingAny = kWaitingNotS | kWaitingE | kWaitingU | kWaitingS;
inline constexpr uint32_t kWakeOnExclusiveRelease = kWaitingE | kWaitingU | kWaitingS;

inline constexpr uint32_t kMaxDeferredReaders = 512;
inline constexpr uint32_t kDeferredSeparationFactor = 4;  // words per slot cell

// Slot count for `numCpus` processors: twice the smallest power of two not
// below the count, capped at kMaxDeferredReaders; 2 for 0 processors.
uint32_t deferredReaderSlotCount(uint64_t numCpus) noexcept;

// The slot count of this machine, computed on first need; shared by every
// variant.
uint32_t getMaxDeferredReaders() noexcept;

struct DefaultTag {};
struct SingletonTag {};

}  // namespace shared_mutex_detail

template <bool ReaderPriority, class Tag = shared_mutex_detail::DefaultTag>
class SharedMutexImpl {
 public:
  using Token = SharedMutexToken;

  constexpr SharedMutexImpl() noexcept = default;
  SharedMutexImpl(const SharedMutexImpl&) = delete;
  SharedMutexImpl& operator=(const SharedMutexImpl&) = delete;
  ~SharedMutexImpl();

  void lock() noexcept {
    uint32_t state = state_.load(std::memory_order_acquire);
    if ((state & (shared_mutex_detail::kHasS | shared_mutex_detail::kMayDefer |
                  shared_mutex_detail::kHasSolo)) == 0 &&
        state_.compare_exchange_strong(
            state, (state & ~shared_mutex_detail::kHasU) | shared_mutex_detail::kHasE,
            std::memory_order_acq_rel, std::memory_order_acquire)) {
      return;
    }
    lockExclusiveImpl(state, shared_mutex_detail::kHasSolo);
  }

  void unlock() noexcept;

  void lock_shared() noexcept {
    uint32_t state = state_.load(std::memory_order_acquire);
    if ((state & (shared_mutex_detail::kHasS | shared_mutex_detail::kMayDefer |
                  shared_mutex_detail::kHasE)) == 0 &&
        state_.compare_exchange_strong(state, state + shared_mutex_detail::kIncrHasS,
                                       std::memory_order_acq_rel, std::memory_order_acquire)) {
      return;
    }
    lockSharedImpl(state, nullptr);
  }

  void lock_shared(Token& token) noexcept {
    uint32_t state = state_.load(std::memory_order_acquire);
    if ((state & (shared_mutex_detail::kHasS | shared_mutex_detail::kMayDefer |
                  shared_mutex_detail::kHasE)) == 0 &&
        state_.compare_exchange_strong(state, state + shared_mutex_detail::kIncrHasS,
                                       std::memory_order_acq_rel, std::memory_order_acquire)) {
      token.type_ = Token::Type::INLINE_SHARED;
      return;
    }
    lockSharedImpl(state, &token);
  }

  void unlock_shared() noexcept;
  void unlock_shared(Token& token) noexcept;

  // Upgrade ownership: excludes writers and other upgraders, admits readers.
  void lock_upgrade() noexcept;
  void unlock_upgrade() noexcept;
  // Upgrade to exclusive: waits for the readers to leave; no other writer
  // can get in between.
  void unlock_upgrade_and_lock() noexcept;
  // Exclusive to upgrade or shared, and upgrade to shared, without a window
  // for a writer. The shared forms hold the lock inline (token type 1).
  void unlock_and_lock_upgrade() noexcept;
  void unlock_and_lock_shared() noexcept;
  void unlock_and_lock_shared(Token& token) noexcept;
  void unlock_upgrade_and_lock_shared() noexcept;
  void unlock_upgrade_and_lock_shared(Token& token) noexcept;

  // The state word and the deferred-reader slots, for diagnostics and tests.
  uint32_t stateForDiagnostics() const noexcept { return state_.load(std::memory_order_acquire); }
  static uintptr_t deferredSlotForDiagnostics(uint32_t slot) noexcept {
    return deferredReader(slot)->load(std::memory_order_acquire);
  }
  uintptr_t tokenfulSlotValue() const noexcept { return reinterpret_cast<uintptr_t>(this); }
  uintptr_t tokenlessSlotValue() const noexcept { return tokenfulSlotValue() | 1; }

 private:
  using Futex = detail::Futex;

  static std::atomic<uintptr_t>* deferredReader(uint32_t slot) noexcept {
    return &deferredReaders_[slot * shared_mutex_detail::kDeferredSeparationFactor];
  }
  bool slotNamesThis(uintptr_t slotValue) const noexcept {
    return (slotValue & ~uintptr_t{1}) == tokenfulSlotValue();
  }

  void lockExclusiveImpl(uint32_t& state, uint32_t preconditionGoalMask) noexcept;
  void lockSharedImpl(uint32_t& state, Token* token) noexcept;
  void waitForZeroBits(uint32_t& state, uint32_t goal, uint32_t waitMask) noexcept;
  void futexWaitForZeroBits(uint32_t& state, uint32_t goal, uint32_t waitMask) noexcept;
  void applyDeferredReaders(uint32_t& state, uint32_t slot) noexcept;
  bool tryUnlockTokenlessSharedDeferred() noexcept;
  void unlockSharedInline() noexcept;
  void wakeRegisteredWaiters(uint32_t& state, uint32_t wakeMask) noexcept;
  void wakeRegisteredWaitersImpl(uint32_t& state, uint32_t wakeMask) noexcept;

  Futex state_{0};

  // One slot array per variant, for the whole process.
  alignas(128) static inline std::atomic<uintptr_t>
      deferredReaders_[shared_mutex_detail::kMaxDeferredReaders *
                       shared_mutex_detail::kDeferredSeparationFactor] = {};
  // Where this thread last deferred, and where it last put a tokenless
  // reader: the next search starts there. Per thread, so that readers on
  // different processors do not write one shared word; a stale hint only
  // moves the start of a search.
  static inline thread_local uint32_t lastDeferredSlot_ = 0;
  static inline thread_local uint32_t lastTokenlessSlot_ = 0;
};

using SharedMutex = SharedMutexImpl<false>;
using SharedMutexReadPriority = SharedMutexImpl<true>;
using SingletonSharedMutex = SharedMutexImpl<false, shared_mutex_detail::SingletonTag>;

extern template class SharedMutexImpl<false>;
extern template class SharedMutexImpl<true>;
extern template class SharedMutexImpl<false, shared_mutex_detail::SingletonTag>;

}  // namespace corval
