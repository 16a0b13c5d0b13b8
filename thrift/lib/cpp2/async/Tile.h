#pragma once
// Server-side state of an interaction. A Tile lives on one event base and
// runs its tasks on a thread manager; a SerialInteractionTile runs them one at
// a time; a PendingTile collects tasks until the real tile exists. TilePtr is
// the reference a request holds.
//
// Threads: reference counts, the serial queue and the busy flag are touched
// only on the tile's event-base thread. TilePtr::release posts there when
// called elsewhere. Tasks run on the thread manager, never on the event base.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "corval/Executor.h"
#include "corval/ExceptionWrapper.h"
#include "corval/io/async/EventBase.h"

namespace apache::thrift {

// What a thread manager needs to pick the executor of a task; handed back
// unchanged.
struct ExecutionScope {
  std::int64_t tag{0};
  std::int32_t priority{0};
};

namespace concurrency {

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void run() = 0;
};

// The executor behind tiles. add() runs a task on one of its threads.
class ThreadManager : public corval::Executor {
 public:
  // Where a task handed to executorForScope comes from.
  enum class Source : std::uint32_t {
    SERIAL_QUEUE = 0,   // released from a serial tile's queue
    PENDING_TILE = 1,   // handed over by a resolved PendingTile
  };
  virtual corval::Executor::KeepAlive<> executorForScope(ExecutionScope scope, Source source) = 0;
};

}  // namespace concurrency

// How a request lets go of its tile.
enum class TileReleaseKind : std::uint32_t {
  NORMAL = 0,     // start the next queued task, then drop the reference
  HAND_OFF = 1,   // start the next queued task, keep the reference
  DROP_ONLY = 2,  // drop the reference, leave the queue alone
};

class Tile {
 public:
  Tile() = default;
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;
  virtual ~Tile() = default;

  // True when the tile took `task` to run later; false when the caller must
  // run it now. The base tile never takes a task.
  virtual bool maybeEnqueue(std::unique_ptr<concurrency::Runnable>&& task,
                            const ExecutionScope& scope);

  // Event-base thread only.
  std::uint64_t refCount() const noexcept { return refCount_; }
  void addRef() noexcept { ++refCount_; }

 private:
  friend class PendingTile;
  friend void releaseTile(Tile* tile, corval::EventBase& eventBase, TileReleaseKind kind);

  std::uint64_t refCount_{0};
  corval::Executor::KeepAlive<concurrency::ThreadManager> executor_;
};

struct TileQueueEntry {
  std::unique_ptr<concurrency::Runnable> task;
  ExecutionScope scope;
};

class SerialInteractionTile : public Tile {
 public:
  // Idle: becomes busy and returns false. Busy: queues the task.
  bool maybeEnqueue(std::unique_ptr<concurrency::Runnable>&& task,
                    const ExecutionScope& scope) override;

  bool busy() const noexcept { return busy_; }
  std::size_t queueSize() const noexcept { return queue_.size(); }

 private:
  friend void releaseTile(Tile* tile, corval::EventBase& eventBase, TileReleaseKind kind);

  std::deque<TileQueueEntry> queue_;
  bool busy_{false};
};

// Move-only reference to a tile, with a keep-alive of the tile's event base.
class TilePtr {
 public:
  TilePtr() = default;
  // Adopts one reference of `tile` that the caller has already counted.
  TilePtr(Tile* tile, corval::Executor::KeepAlive<corval::EventBase> eventBase) noexcept
      : tile_(tile), eventBase_(std::move(eventBase)) {}
  TilePtr(TilePtr&& other) noexcept
      : tile_(std::exchange(other.tile_, nullptr)), eventBase_(std::move(other.eventBase_)) {}
  TilePtr& operator=(TilePtr&&) = delete;
  ~TilePtr();

  // Takes over `other` and applies a hand-off release at once (a serial tile
  // may start its next task; the reference moves on). Event-base thread only.
  static TilePtr adopt(TilePtr&& other);

  // Releases now when on the event-base thread, else posts the release
  // there. The pointer is empty afterwards either way.
  void release(TileReleaseKind kind);

  Tile* get() const noexcept { return tile_; }
  explicit operator bool() const noexcept { return tile_ != nullptr; }

 private:
  Tile* tile_{nullptr};
  corval::Executor::KeepAlive<corval::EventBase> eventBase_;
};

// A task that belongs to an interaction.
class InteractionTask : public concurrency::Runnable {
 public:
  virtual void attachTile(TilePtr&& tile) = 0;
  virtual void failTask(corval::exception_wrapper&& error, std::string&& exceptionClass) = 0;
};

// Stands in for a tile that is still being made; every task it gets must
// be an InteractionTask.
class PendingTile : public Tile {
 public:
  bool maybeEnqueue(std::unique_ptr<concurrency::Runnable>&& task,
                    const ExecutionScope& scope) override;

  // Hands every waiting task, oldest first, to `realTile`, each with its own
  // reference (a TilePtr); tasks the real tile does not queue go to the
  // thread manager. Event-base thread only.
  void resolve(Tile& realTile, concurrency::ThreadManager& threadManager,
               corval::EventBase& eventBase);
  // Fails every waiting task with its own copy of the error.
  void failAll(corval::exception_wrapper error, std::string exceptionClass);

  std::size_t waitingCount() const noexcept { return waiting_.size(); }

 private:
  std::deque<TileQueueEntry> waiting_;
};

// Applies `kind` to `tile` and, unless HAND_OFF, drops one reference; the
// last reference destroys the tile (on its thread manager when it has one).
// Event-base thread only.
void releaseTile(Tile* tile, corval::EventBase& eventBase, TileReleaseKind kind);

}  // namespace apache::thrift
