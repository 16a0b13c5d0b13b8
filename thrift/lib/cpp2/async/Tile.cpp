/*
 * Schedules the tasks of interactions and counts the references that keep a tile alive. A serial
 * tile lets one task through and queues the rest; each NORMAL or HAND_OFF release then starts the
 * next one or marks the tile idle. A pending tile holds tasks until resolve passes them to the
 * real tile or failAll fails them. Tile state is changed without locks, so releases from other
 * threads are posted to the event base.
 */
#include "thrift/lib/cpp2/async/Tile.h"

#include <thread>
#include <utility>

#include <glog/logging.h>

namespace apache::thrift {

namespace {

void runOn(corval::Executor& executor, std::unique_ptr<concurrency::Runnable> task) {
  executor.add([task = std::move(task)]() mutable { task->run(); });
}

}  // namespace

bool Tile::maybeEnqueue(std::unique_ptr<concurrency::Runnable>&& /*task*/,
                        const ExecutionScope& /*scope*/) {
  return false;
}

// Returning false leaves `task` with the caller, since the rvalue reference is moved from only
// when queueing.
bool SerialInteractionTile::maybeEnqueue(std::unique_ptr<concurrency::Runnable>&& task,
                                         const ExecutionScope& scope) {
  if (!busy_) {
    busy_ = true;
    return false;
  }
  queue_.push_back(TileQueueEntry{std::move(task), scope});
  return true;
}

bool PendingTile::maybeEnqueue(std::unique_ptr<concurrency::Runnable>&& task,
                               const ExecutionScope& scope) {
  waiting_.push_back(TileQueueEntry{std::move(task), scope});
  return true;
}

void releaseTile(Tile* tile, corval::EventBase& eventBase, TileReleaseKind kind) {
  DCHECK(eventBase.isInEventBaseThread());
  if (kind != TileReleaseKind::DROP_ONLY) {
    if (auto* serial = dynamic_cast<SerialInteractionTile*>(tile)) {
      if (!serial->queue_.empty()) {
        TileQueueEntry& next = serial->queue_.front();
        CHECK(serial->executor_) << "serial tile with queued tasks has no thread manager";
        auto executor = serial->executor_->executorForScope(
            next.scope, concurrency::ThreadManager::Source::SERIAL_QUEUE);
        runOn(*executor, std::move(next.task));
        // busy_ stays true while a queued task takes over, so a newly arriving task cannot
        // overtake the queue.
        serial->queue_.pop_front();
      } else {
        serial->busy_ = false;
      }
    }
    if (kind == TileReleaseKind::HAND_OFF) {
      return;
    }
  }
  if (--tile->refCount_ != 0) {
    return;
  }
  // The raw pointer is taken first because the capture empties executor_. The captured keep-alive
  // holds the thread manager until the deletion has run.
  if (tile->executor_) {
    // The tile's state may be heavy to tear down: not on the event base.
    concurrency::ThreadManager* threadManager = tile->executor_.get();
    threadManager->add([keepAlive = std::move(tile->executor_), tile]() { delete tile; });
  } else {
    delete tile;
  }
}

void PendingTile::resolve(Tile& realTile, concurrency::ThreadManager& threadManager,
                          corval::EventBase& eventBase) {
  // Must precede the hand-over: a serial tile needs the executor to start whatever it queues
  // below.
  realTile.executor_ = corval::getKeepAliveToken(threadManager);
  std::deque<TileQueueEntry> waiting = std::exchange(waiting_, {});
  while (!waiting.empty()) {
    TileQueueEntry& entry = waiting.front();
    auto* task = dynamic_cast<InteractionTask*>(entry.task.get());
    CHECK(task != nullptr) << "a pending tile holds a task of no interaction";
    {
      // The reference is attached before maybeEnqueue, which may take the task away. With three
      // waiting tasks and an idle serial tile, the first runs at once and two are queued, each
      // holding one count.
      TilePtr ref(&realTile, corval::getKeepAliveToken(eventBase));
      realTile.addRef();
      task->attachTile(std::move(ref));
    }
    if (!realTile.maybeEnqueue(std::move(entry.task), entry.scope)) {
      auto executor =
          threadManager.executorForScope(entry.scope, concurrency::ThreadManager::Source::PENDING_TILE);
      runOn(*executor, std::move(entry.task));
    }
    waiting.pop_front();
  }
}

void PendingTile::failAll(corval::exception_wrapper error, std::string exceptionClass) {
  // Taking the list out first leaves this tile empty before any task's failure code runs.
  std::deque<TileQueueEntry> waiting = std::exchange(waiting_, {});
  while (!waiting.empty()) {
    auto* task = dynamic_cast<InteractionTask*>(waiting.front().task.get());
    CHECK(task != nullptr) << "a pending tile holds a task of no interaction";
    task->failTask(corval::exception_wrapper(error), std::string(exceptionClass));
    waiting.pop_front();
  }
}

TilePtr::~TilePtr() {
  release(TileReleaseKind::NORMAL);
}

TilePtr TilePtr::adopt(TilePtr&& other) {
  TilePtr adopted(std::move(other));
  if (adopted.tile_ != nullptr) {
    releaseTile(adopted.tile_, *adopted.eventBase_, TileReleaseKind::HAND_OFF);
  }
  return adopted;
}

void TilePtr::release(TileReleaseKind kind) {
  if (tile_ == nullptr) {
    return;
  }
  if (eventBase_->getLoopThreadId() == std::this_thread::get_id()) {
    releaseTile(std::exchange(tile_, nullptr), *eventBase_, kind);
    return;
  }
  corval::EventBase* eventBase = eventBase_.get();
  // The posted callback owns the event base's keep-alive, so the loop outlives the release; the
  // raw pointer is needed because eventBase_ is empty after the capture.
  eventBase->add([keepAlive = std::move(eventBase_), tile = std::exchange(tile_, nullptr), kind]() {
    releaseTile(tile, *keepAlive, kind);
  });
}

}  // namespace apache::thrift
