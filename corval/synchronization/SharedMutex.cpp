#include "corval/synchronization/SharedMutex.h"

#include <sched.h>

#include <algorithm>

#include "corval/detail/CacheLocality.h"
#include "corval/detail/CpuPause.h"

namespace corval {

using namespace shared_mutex_detail;

namespace shared_mutex_detail {

uint32_t deferredReaderSlotCount(uint64_t numCpus) noexcept {
  if (numCpus == 0) {
    return 2;
  }
  uint64_t pow2 = 1;
  while (pow2 < numCpus && pow2 < kMaxDeferredReaders) {
    pow2 <<= 1;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(2 * pow2, kMaxDeferredReaders));
}

uint32_t getMaxDeferredReaders() noexcept {
  // 0 means not computed yet; racing first computations store the same value.
  static std::atomic<uint32_t> cached{0};
  uint32_t n = cached.load(std::memory_order_relaxed);
  if (n == 0) {
    n = deferredReaderSlotCount(CacheLocality::system().numCpus);
    cached.store(n, std::memory_order_relaxed);
  }
  return n;
}

}  // namespace shared_mutex_detail

template <bool RP, class Tag>
SharedMutexImpl<RP, Tag>::~SharedMutexImpl() {
  // Tokenless readers that were never released leave slots that name this
  // address; clear them so that a later lock at the same address does not
  // mistake them for its own.
  uint32_t state = state_.load(std::memory_order_relaxed);
  if (state >= kIncrHasS) {
    uint32_t max = getMaxDeferredReaders();
    for (uint32_t i = 0; i < max; ++i) {
      auto* slot = deferredReader(i);
      if (slot->load(std::memory_order_relaxed) == tokenlessSlotValue()) {
        slot->store(0, std::memory_order_relaxed);
        state += kIncrHasS;
        if ((state & kHasS) == 0) {
          break;
        }
      }
    }
  }
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock() noexcept {
  uint32_t state = state_.fetch_and(~(kPrevDefer | kHasE | kWaitingNotS), std::memory_order_release);
  state &= ~(kPrevDefer | kHasE | kWaitingNotS);
  wakeRegisteredWaiters(state, kWakeOnExclusiveRelease);
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::wakeRegisteredWaiters(uint32_t& state, uint32_t wakeMask) noexcept {
  if ((state & wakeMask) != 0) {
    wakeRegisteredWaitersImpl(state, wakeMask);
  }
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::wakeRegisteredWaitersImpl(uint32_t& state,
                                                         uint32_t wakeMask) noexcept {
  // Several writers and nobody else waiting: hand over to one writer and
  // leave the wait bits, which the others still need.
  if ((wakeMask & kWaitingE) == kWaitingE && (state & wakeMask) == kWaitingE &&
      detail::futexWake(&state_, 1, kWaitingE) > 0) {
    return;
  }
  if ((state & wakeMask) != 0) {
    uint32_t prev = state_.fetch_and(~wakeMask, std::memory_order_acq_rel);
    if ((prev & wakeMask) != 0) {
      detail::futexWake(&state_, INT32_MAX, wakeMask);
    }
    state = prev & ~wakeMask;
  }
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::waitForZeroBits(uint32_t& state, uint32_t goal,
                                               uint32_t waitMask) noexcept {
  for (int i = 0; i < 3; ++i) {
    state = state_.load(std::memory_order_acquire);
    if ((state & goal) == 0) {
      return;
    }
    if (i < 2) {
      detail::cpuPause();
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (i < 2) {
      ::sched_yield();
    }
    state = state_.load(std::memory_order_acquire);
    if ((state & goal) == 0) {
      return;
    }
  }
  futexWaitForZeroBits(state, goal, waitMask);
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::futexWaitForZeroBits(uint32_t& state, uint32_t goal,
                                                    uint32_t waitMask) noexcept {
  while (true) {
    state = state_.load(std::memory_order_acquire);
    if ((state & goal) == 0) {
      return;
    }
    uint32_t after = state;
    if (waitMask == kWaitingE) {
      after |= (state & kWaitingE) != 0 ? kWaitingEMultiple : (kWaitingE & ~kWaitingEMultiple);
    } else {
      after |= waitMask;
    }
    if (after != state &&
        !state_.compare_exchange_strong(state, after, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      continue;
    }
    detail::futexWait(&state_, after, waitMask);
  }
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::lockExclusiveImpl(uint32_t& state,
                                                 uint32_t preconditionGoalMask) noexcept {
  while (true) {
    if ((state & preconditionGoalMask) != 0) {
      waitForZeroBits(state, preconditionGoalMask, kWaitingE);
    }
    uint32_t after = (state & kMayDefer) != 0 ? kPrevDefer : 0;
    bool direct = !RP || (state & (kMayDefer | kHasS)) == 0;
    after |= (state & ~(kHasU | kMayDefer)) | (direct ? kHasE : kBegunE);
    // Sequentially consistent: pairs with a deferring reader's slot write
    // and state reread, so either we see its slot or it sees kMayDefer gone.
    if (!state_.compare_exchange_strong(state, after, std::memory_order_seq_cst,
                                        std::memory_order_acquire)) {
      continue;
    }
    uint32_t before = state;
    state = after;
    if ((before & kMayDefer) != 0) {
      applyDeferredReaders(state, 0);
    }
    while (true) {
      if ((state & kHasS) != 0) {
        waitForZeroBits(state, kHasS, kWaitingNotS);
      }
      if (direct || (state & kHasE) != 0) {
        return;
      }
      // Reader priority: readers could still enter inline while the writer
      // had only begun; take the lock once the count is zero.
      if (state_.compare_exchange_strong(state, (state & ~kBegunE) | kHasE,
                                         std::memory_order_acq_rel, std::memory_order_acquire)) {
        state = (state & ~kBegunE) | kHasE;
        return;
      }
    }
  }
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::applyDeferredReaders(uint32_t& state, uint32_t slot) noexcept {
  uint32_t max = getMaxDeferredReaders();
  auto advance = [&] {
    while (slot < max && !slotNamesThis(deferredReader(slot)->load(std::memory_order_seq_cst))) {
      ++slot;
    }
    return slot < max;
  };
  // Spin: most deferred readers leave within a few hundred cycles.
  int seen = 0;
  while (true) {
    if (!advance()) {
      return;
    }
    if (++seen == 2) {
      break;
    }
    detail::cpuPause();
  }
  // Yield: give readers on this processor a chance to finish.
  for (int i = 0; i < 3; ++i) {
    if (i < 2) {
      ::sched_yield();
    }
    if (!advance()) {
      return;
    }
  }
  // Sweep: move what remains into the inline count; those readers release
  // through it.
  uint32_t movedSlotCount = 0;
  for (; slot < max; ++slot) {
    auto* slotPtr = deferredReader(slot);
    uintptr_t value = slotPtr->load(std::memory_order_acquire);
    // A failed swap means the reader released meanwhile; acquiring its
    // release orders its critical section before ours.
    if (slotNamesThis(value) &&
        slotPtr->compare_exchange_strong(value, 0, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      ++movedSlotCount;
    }
  }
  if (movedSlotCount > 0) {
    state = state_.fetch_add(movedSlotCount * kIncrHasS, std::memory_order_acq_rel) +
            movedSlotCount * kIncrHasS;
  }
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::lockSharedImpl(uint32_t& state, Token* token) noexcept {
  while (true) {
    if ((state & kHasE) != 0) {
      waitForZeroBits(state, kHasE, kWaitingS);
      continue;
    }
    bool tryDefer;
    if constexpr (RP) {
      tryDefer = (state & kMayDefer) != 0 || ((state & kHasS) != 0 && (state & kBegunE) == 0);
    } else {
      tryDefer = (state & (kMayDefer | kHasS)) != 0;
    }
    if (tryDefer) {
      uint32_t max = getMaxDeferredReaders();
      uint32_t slot = lastDeferredSlot_;
      bool haveSlot =
          slot < max && deferredReader(slot)->load(std::memory_order_relaxed) == 0;
      if (!haveSlot) {
        uint32_t stripe =
            static_cast<uint32_t>(AccessSpreader::current(std::min<uint32_t>(16, max)));
        if (deferredReader(stripe)->load(std::memory_order_relaxed) == 0) {
          slot = stripe;
          haveSlot = true;
        } else if ((stripe ^ 1) < max &&
                   deferredReader(stripe ^ 1)->load(std::memory_order_relaxed) == 0) {
          slot = stripe ^ 1;
          haveSlot = true;
        }
        if (haveSlot) {
          lastDeferredSlot_ = slot;
        }
      }
      if (haveSlot) {
        if ((state & kMayDefer) == 0) {
          if (!state_.compare_exchange_strong(state, state | kMayDefer, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            // Carry on only if another reader set may-defer for us.
            if ((state & (kHasE | kMayDefer)) != kMayDefer) {
              continue;
            }
          } else {
            state |= kMayDefer;
          }
        }
        uintptr_t expected = 0;
        uintptr_t value = token != nullptr ? tokenfulSlotValue() : tokenlessSlotValue();
        bool gotSlot = deferredReader(slot)->compare_exchange_strong(
            expected, value, std::memory_order_seq_cst, std::memory_order_relaxed);
        state = state_.load(std::memory_order_seq_cst);
        if (!gotSlot) {
          continue;
        }
        if (token == nullptr) {
          lastTokenlessSlot_ = slot;
        }
        if ((state & kMayDefer) != 0) {
          if (token != nullptr) {
            token->type_ = Token::Type::DEFERRED_SHARED;
            token->slot_ = static_cast<uint16_t>(slot);
          }
          return;
        }
        // A writer cleared may-defer between our checks; give the slot
        // back, or the inline count if the writer already folded it.
        if (token != nullptr) {
          uintptr_t mine = tokenfulSlotValue();
          if (!deferredReader(slot)->compare_exchange_strong(mine, 0, std::memory_order_acq_rel,
                                                             std::memory_order_relaxed)) {
            unlockSharedInline();
          }
        } else if (!tryUnlockTokenlessSharedDeferred()) {
          unlockSharedInline();
        }
        state = state_.load(std::memory_order_acquire);
        continue;
      }
    }
    // Inline attempt.
    if (state_.compare_exchange_strong(state, state + kIncrHasS, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      if (token != nullptr) {
        token->type_ = Token::Type::INLINE_SHARED;
      }
      return;
    }
  }
}

template <bool RP, class Tag>
bool SharedMutexImpl<RP, Tag>::tryUnlockTokenlessSharedDeferred() noexcept {
  uint32_t max = getMaxDeferredReaders();
  uint32_t hint = lastTokenlessSlot_;
  for (uint32_t i = 0; i < max; ++i) {
    uint32_t slot = hint ^ i;
    if (slot >= max) {
      continue;
    }
    auto* slotPtr = deferredReader(slot);
    uintptr_t expected = tokenlessSlotValue();
    // Tokenless holders are interchangeable: this may take a slot that
    // another holder's release already emptied, and that holder's critical
    // section must then be ordered before ours (and before whatever our own
    // inline release hands over to a writer), hence acquire even on failure.
    if (slotPtr->load(std::memory_order_acquire) == expected &&
        slotPtr->compare_exchange_strong(expected, 0, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      lastTokenlessSlot_ = slot;
      return true;
    }
  }
  return false;
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlockSharedInline() noexcept {
  uint32_t state = state_.fetch_sub(kIncrHasS, std::memory_order_release) - kIncrHasS;
  if ((state & kHasS) == 0 && (state & kWaitingNotS) != 0) {
    // Only a writer sets kWaitingNotS, and only one writer at a time can
    // wait for the readers to drain.
    uint32_t prev = state_.fetch_and(~kWaitingNotS, std::memory_order_acq_rel);
    if ((prev & kWaitingNotS) != 0) {
      detail::futexWake(&state_, INT32_MAX, kWaitingNotS);
    }
  }
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_shared() noexcept {
  uint32_t state = state_.load(std::memory_order_acquire);
  if ((state & (kMayDefer | kPrevDefer)) != 0 && tryUnlockTokenlessSharedDeferred()) {
    return;
  }
  unlockSharedInline();
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_shared(Token& token) noexcept {
  if (token.type_ == Token::Type::DEFERRED_SHARED) {
    uintptr_t expected = tokenfulSlotValue();
    if (deferredReader(token.slot_)
            ->compare_exchange_strong(expected, 0, std::memory_order_release,
                                      std::memory_order_relaxed)) {
      token.type_ = Token::Type::INVALID;
      return;
    }
  }
  unlockSharedInline();
  token.type_ = Token::Type::INVALID;
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::lock_upgrade() noexcept {
  uint32_t state = state_.load(std::memory_order_acquire);
  while (true) {
    if ((state & kHasSolo) != 0) {
      waitForZeroBits(state, kHasSolo, kWaitingU);
    }
    if (state_.compare_exchange_strong(state, state | kHasU, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      return;
    }
  }
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_upgrade() noexcept {
  uint32_t state = state_.fetch_and(~kHasU, std::memory_order_release) & ~kHasU;
  wakeRegisteredWaiters(state, kWaitingE | kWaitingU);
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_upgrade_and_lock() noexcept {
  // Holding upgrade keeps every other solo bit clear, so the precondition
  // wait of the exclusive path passes at once; its swap drops kHasU.
  uint32_t state = state_.load(std::memory_order_acquire);
  lockExclusiveImpl(state, kHasSolo & ~kHasU);
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_and_lock_upgrade() noexcept {
  uint32_t state = state_.load(std::memory_order_acquire);
  uint32_t after;
  do {
    after = (state & ~(kPrevDefer | kHasE | kWaitingNotS)) | kHasU;
  } while (!state_.compare_exchange_weak(state, after, std::memory_order_acq_rel,
                                         std::memory_order_acquire));
  // Readers may enter now; writers and upgraders still wait for kHasU.
  wakeRegisteredWaiters(after, kWaitingS);
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_and_lock_shared() noexcept {
  uint32_t state = state_.load(std::memory_order_acquire);
  uint32_t after;
  do {
    after = (state & ~(kPrevDefer | kHasE | kWaitingNotS)) + kIncrHasS;
  } while (!state_.compare_exchange_weak(state, after, std::memory_order_acq_rel,
                                         std::memory_order_acquire));
  wakeRegisteredWaiters(after, kWakeOnExclusiveRelease);
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_and_lock_shared(Token& token) noexcept {
  unlock_and_lock_shared();
  token.type_ = Token::Type::INLINE_SHARED;
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_upgrade_and_lock_shared() noexcept {
  uint32_t state = state_.load(std::memory_order_acquire);
  uint32_t after;
  do {
    after = (state & ~kHasU) + kIncrHasS;
  } while (!state_.compare_exchange_weak(state, after, std::memory_order_acq_rel,
                                         std::memory_order_acquire));
  wakeRegisteredWaiters(after, kWaitingE | kWaitingU);
}

template <bool RP, class Tag>
void SharedMutexImpl<RP, Tag>::unlock_upgrade_and_lock_shared(Token& token) noexcept {
  unlock_upgrade_and_lock_shared();
  token.type_ = Token::Type::INLINE_SHARED;
}

template class SharedMutexImpl<false>;
template class SharedMutexImpl<true>;
template class SharedMutexImpl<false, SingletonTag>;

}  // namespace corval
