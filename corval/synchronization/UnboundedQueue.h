#pragma once

// An unbounded, linearisable FIFO in which producers never block and
// consumers block until an item arrives.
//
// Items live in segments of 256 entries linked into a list. Every producer
// and consumer takes a ticket from its counter; the ticket alone names the
// entry it uses (segment of the ticket, entry (ticket x 27) mod 256, which
// spreads neighbouring tickets over cache lines). Segments that all
// consumers have passed are retired through hazard pointers, so a thread
// still looking at an old segment never sees it freed; each segment also
// holds a link on its successor, so a protected segment keeps the rest of
// the list alive for a thread walking forward from it.
//
// SingleConsumer: only one thread dequeues at a time (and tryDequeue is
// available); otherwise any number of threads may dequeue.
//
// Thread safety: enqueue from any thread. The queue must outlive every
// operation on it; destroying it destroys the items still queued.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "corval/detail/CpuPause.h"
#include "corval/synchronization/Hazptr.h"
#include "corval/synchronization/SaturatingSemaphore.h"

namespace corval {

template <class T, bool SingleConsumer>
class alignas(128) UnboundedQueue {
 public:
  static constexpr uint64_t kSegmentSize = 256;
  static constexpr uint64_t kStride = 27;

  UnboundedQueue() {
    Segment* s = new Segment(0, 0);
    s->setCohortTag(&c_.cohort, false);
    c_.head.store(s, std::memory_order_relaxed);
    p_.tail.store(s, std::memory_order_relaxed);
  }

  ~UnboundedQueue() { cleanUpRemainingItems(); }

  UnboundedQueue(const UnboundedQueue&) = delete;
  UnboundedQueue& operator=(const UnboundedQueue&) = delete;

  void enqueue(T&& item) noexcept {
    HazptrHolder holder;
    Segment* s = holder.protect(p_.tail);
    uint64_t t = p_.producerTicket.fetch_add(1, std::memory_order_acq_rel);
    while (t >= s->minTicket + kSegmentSize) {
      s = getAllocNextSegment(s, t);
    }
    s->entry(t).put(std::move(item));
    uint64_t offset = t % kSegmentSize;
    if (offset == kSegmentSize - 1) {
      advanceTailToTicket(s->minTicket + kSegmentSize);
    } else if (offset == 0 && s->next.load(std::memory_order_acquire) == nullptr) {
      allocNextSegment(s);
    }
  }
  void enqueue(const T& item) { enqueue(T(item)); }

  // Blocks until an item is available.
  T dequeue() noexcept {
    HazptrHolder holder;
    if constexpr (SingleConsumer) {
      Segment* s = holder.protect(c_.head);
      uint64_t t = c_.consumerTicket.load(std::memory_order_relaxed);
      c_.consumerTicket.store(t + 1, std::memory_order_release);
      return takeAt(s, t);
    } else {
      Segment* s = holder.protect(c_.head);
      uint64_t t = c_.consumerTicket.fetch_add(1, std::memory_order_acq_rel);
      while (t >= s->minTicket + kSegmentSize) {
        s = getAllocNextSegment(s, t);
      }
      return takeAt(s, t);
    }
  }

  // An item if one is queued or being written by a producer that holds an
  // earlier ticket; nothing, at once, when the queue is empty.
  std::optional<T> tryDequeue() noexcept requires SingleConsumer {
    HazptrHolder holder;
    Segment* s = holder.protect(c_.head);
    uint64_t t = c_.consumerTicket.load(std::memory_order_relaxed);
    if (!s->entry(t).ready() && t >= p_.producerTicket.load(std::memory_order_acquire)) {
      return std::nullopt;
    }
    c_.consumerTicket.store(t + 1, std::memory_order_release);
    return takeAt(s, t);
  }

  bool empty() const noexcept {
    return c_.consumerTicket.load(std::memory_order_acquire) >=
           p_.producerTicket.load(std::memory_order_acquire);
  }
  // Items enqueued and not yet taken (negative while consumers wait).
  int64_t size() const noexcept {
    return static_cast<int64_t>(p_.producerTicket.load(std::memory_order_acquire) -
                                c_.consumerTicket.load(std::memory_order_acquire));
  }

  // Diagnostics: the first ticket of the head and of the tail segment.
  uint64_t headTicket() const noexcept { return c_.head.load()->minTicket; }
  uint64_t tailTicket() const noexcept { return p_.tail.load()->minTicket; }

 private:
  struct Entry {
    SaturatingSemaphore flag;
    alignas(T) unsigned char storage[sizeof(T)];

    T* item() noexcept { return std::launder(reinterpret_cast<T*>(storage)); }
    bool ready() const noexcept { return flag.ready(); }
    void put(T&& value) noexcept {
      ::new (static_cast<void*>(storage)) T(std::move(value));
      flag.post();
    }
    T take() noexcept {
      if (!flag.ready()) {
        flag.try_wait_until(std::chrono::steady_clock::time_point::max(),
                            WaitPolicy().spinLimit(std::chrono::microseconds(2)));
      }
      T out(std::move(*item()));
      item()->~T();
      return out;
    }
  };

  // The first link of every non-initial segment is its predecessor's.
  struct alignas(128) Segment : HazptrObjLinked {
    Segment(uint64_t min, uint32_t links) noexcept : HazptrObjLinked(links), minTicket(min) {}

    Entry& entry(uint64_t t) noexcept { return entries[(t * kStride) % kSegmentSize]; }

    std::atomic<Segment*> next{nullptr};
    uint64_t minTicket;
    alignas(128) Entry entries[kSegmentSize];
  };

  // Frees the segment once its predecessor's link is gone too, and with it
  // every successor whose own retirement has already been reclaimed.
  static void reclaimSegment(HazptrObj* obj, HazptrObjList& /*children*/) noexcept {
    auto* s = static_cast<Segment*>(obj);
    if (s->releaseLink()) {
      return;
    }
    Segment* succ = s->next.load(std::memory_order_acquire);
    delete s;
    while (succ != nullptr && !succ->releaseLink()) {
      Segment* after = succ->next.load(std::memory_order_acquire);
      delete succ;
      succ = after;
    }
  }

  T takeAt(Segment* s, uint64_t t) noexcept {
    T item = s->entry(t).take();
    if (t % kSegmentSize == kSegmentSize - 1) {
      advanceHead(s);
    }
    return item;
  }

  Segment* allocNextSegment(Segment* s) noexcept {
    auto* fresh = new Segment(s->minTicket + kSegmentSize, 1);
    fresh->setCohortTag(&c_.cohort, false);
    Segment* expected = nullptr;
    if (s->next.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      return fresh;
    }
    delete fresh;
    return expected;
  }

  Segment* getAllocNextSegment(Segment* s, uint64_t t) noexcept {
    Segment* next = s->next.load(std::memory_order_acquire);
    if (next != nullptr) {
      return next;
    }
    uint64_t gap = t - (s->minTicket + kSegmentSize);
    if (gap != 0) {
      // A producer of an earlier ticket of the missing segment will link it.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(gap);
      while ((next = s->next.load(std::memory_order_acquire)) == nullptr &&
             std::chrono::steady_clock::now() < deadline) {
        detail::cpuPause();
      }
      if (next != nullptr) {
        return next;
      }
    }
    return allocNextSegment(s);
  }

  void advanceTailToTicket(uint64_t t) noexcept {
    Segment* s = p_.tail.load(std::memory_order_acquire);
    while (s->minTicket < t) {
      Segment* next = s->next.load(std::memory_order_acquire);
      if (next == nullptr) {
        next = allocNextSegment(s);
      }
      p_.tail.compare_exchange_strong(s, next, std::memory_order_acq_rel,
                                      std::memory_order_acquire);
      s = p_.tail.load(std::memory_order_acquire);
    }
  }

  void advanceHead(Segment* s) noexcept {
    uint64_t end = s->minTicket + kSegmentSize;
    advanceTailToTicket(end);
    if constexpr (SingleConsumer) {
      Segment* head = c_.head.load(std::memory_order_acquire);
      c_.head.store(head->next.load(std::memory_order_acquire), std::memory_order_release);
      retire(head);
    } else {
      Segment* h = c_.head.load(std::memory_order_acquire);
      while (h->minTicket < end) {
        Segment* next = h->next.load(std::memory_order_acquire);
        if (c_.head.compare_exchange_strong(h, next, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
          retire(h);
        }
        h = c_.head.load(std::memory_order_acquire);
      }
    }
  }

  static void retire(Segment* s) noexcept { s->retire(&reclaimSegment); }

  void cleanUpRemainingItems() noexcept {
    uint64_t end = p_.producerTicket.load(std::memory_order_acquire);
    Segment* s = c_.head.load(std::memory_order_acquire);
    for (uint64_t t = c_.consumerTicket.load(std::memory_order_acquire); t < end; ++t) {
      while (t >= s->minTicket + kSegmentSize) {
        s = s->next.load(std::memory_order_acquire);
      }
      s->entry(t).item()->~T();
    }
    Segment* head = c_.head.load(std::memory_order_acquire);
    Segment* rest = head->next.exchange(nullptr, std::memory_order_acq_rel);
    retire(head);
    while (rest != nullptr) {
      Segment* after = rest->next.load(std::memory_order_acquire);
      delete rest;
      rest = after;
    }
  }

  struct alignas(128) Consumer {
    std::atomic<Segment*> head{nullptr};
    std::atomic<uint64_t> consumerTicket{0};
    HazptrObjCohort cohort;
  };
  struct alignas(128) Producer {
    std::atomic<Segment*> tail{nullptr};
    std::atomic<uint64_t> producerTicket{0};
  };

  Consumer c_;
  Producer p_;
};

template <class T>
using UMPSCQueue = UnboundedQueue<T, true>;
template <class T>
using UMPMCQueue = UnboundedQueue<T, false>;

}  // namespace corval
