/*
 * Exercises reference counting and task queueing of interaction tiles across two threads. Tile
 * work is mostly done on an event loop with its own thread, while a fake thread manager holds
 * scheduled tasks and tile destruction until the test calls run(). Releasing a reference may start
 * the next queued task, so the tests alternate between steps on the loop and run(). Along the way
 * they check reference counts, queue sizes, task order and the thread that destroys the tile.
 */
#include "thrift/lib/cpp2/async/Tile.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corval/executors/ManualExecutor.h"

namespace apache::thrift {
namespace {

// Runs tasks when the test says so, on the test's thread, and records the
// sources it was asked about.
class FakeThreadManager : public concurrency::ThreadManager {
 public:
  void add(corval::Func func) override { executor_.add(std::move(func)); }
  // Whatever the scope or source, the same manual executor is handed out, so scheduled work waits
  // for run().
  corval::Executor::KeepAlive<> executorForScope(ExecutionScope scope, Source source) override {
    scopes.push_back(scope.tag);
    sources.push_back(source);
    return corval::getKeepAliveToken(executor_);
  }
  std::size_t run() { return executor_.run(); }

  std::vector<std::int64_t> scopes;
  std::vector<Source> sources;

 private:
  corval::ManualExecutor executor_;
};

struct TaskLog {
  std::vector<int> ran;
  std::vector<std::string> failures;
};

class FakeTask : public InteractionTask {
 public:
  FakeTask(int id, TaskLog& log) : id_(id), log_(log) {}
  void run() override { log_.ran.push_back(id_); }
  // Holds the reference for the task's lifetime, so destroying the task releases the tile. The
  // vector also lets a test count the attachments.
  void attachTile(TilePtr&& tile) override { tile_.emplace_back(std::move(tile)); }
  void failTask(corval::exception_wrapper&& error, std::string&& exceptionClass) override {
    log_.failures.push_back(exceptionClass + ": " + error.get_exception()->what());
  }
  // The attached reference, given back by the test before the task goes.
  std::vector<TilePtr> tile_;

 private:
  int id_;
  TaskLog& log_;
};

// Reports its destruction through references to the test's locals, which must outlive it, and
// notes the thread so tests can tell the loop from the thread manager.
class CountedTile : public SerialInteractionTile {
 public:
  explicit CountedTile(bool& destroyed, std::thread::id& on)
      : destroyed_(destroyed), on_(on) {}
  ~CountedTile() override {
    destroyed_ = true;
    on_ = std::this_thread::get_id();
  }

 private:
  bool& destroyed_;
  std::thread::id& on_;
};

// An event base looping on its own thread.
class TileTest : public ::testing::Test {
 protected:
  TileTest() : loopThread_([this] { evb_.loopForever(); }) { evb_.waitUntilRunning(); }
  // The loop must be stopped and joined here, since destroying a thread that is still joinable
  // ends the process.
  ~TileTest() override {
    evb_.terminateLoopSoon();
    loopThread_.join();
  }
  template <class F>
  void onLoop(F&& f) {
    // Blocks until the function has run, so callers can capture locals by reference and read the
    // results right after.
    evb_.runInEventBaseThreadAndWait(std::forward<F>(f));
  }
  std::unique_ptr<concurrency::Runnable> task(int id) {
    return std::make_unique<FakeTask>(id, log_);
  }

  // Declared before loopThread_, whose thread uses it from the moment it starts; members are built
  // in this order.
  corval::EventBase evb_;
  std::thread loopThread_;
  FakeThreadManager tm_;
  TaskLog log_;
};

TEST_F(TileTest, SerialTileRunsOneAtATimeAndReleaseKindsDiffer) {
  bool destroyed = false;
  std::thread::id destroyedOn;
  auto* tile = new CountedTile(destroyed, destroyedOn);
  PendingTile pending;  // gives the tile its thread manager
  onLoop([&] {
    pending.resolve(*tile, tm_, evb_);
    tile->addRef();
    tile->addRef();
    EXPECT_FALSE(tile->maybeEnqueue(task(1), {1, 0}));  // idle: caller runs it
    EXPECT_TRUE(tile->maybeEnqueue(task(2), {2, 0}));
    EXPECT_TRUE(tile->maybeEnqueue(task(3), {3, 0}));

    // HAND_OFF keeps both references and passes one task to the thread manager, so 2 waiting
    // become 1.
    releaseTile(tile, evb_, TileReleaseKind::HAND_OFF);  // the older waiting task starts
    EXPECT_EQ(tile->refCount(), 2u);
    EXPECT_EQ(tile->queueSize(), 1u);
    releaseTile(tile, evb_, TileReleaseKind::DROP_ONLY);  // queue untouched
    EXPECT_EQ(tile->refCount(), 1u);
    EXPECT_EQ(tile->queueSize(), 1u);
    tile->addRef();
    // NORMAL does both: the count goes from 2 to 1 and the last waiting task starts.
    releaseTile(tile, evb_, TileReleaseKind::NORMAL);
    EXPECT_EQ(tile->queueSize(), 0u);
    EXPECT_TRUE(tile->busy());
    releaseTile(tile, evb_, TileReleaseKind::HAND_OFF);  // nothing waits: idle
    EXPECT_FALSE(tile->busy());
  });
  // Task 1 was not queued but left to the caller, so just tasks 2 and 3 reached the thread
  // manager, under their own scope tags.
  EXPECT_EQ(tm_.sources, (std::vector<concurrency::ThreadManager::Source>(
                             2, concurrency::ThreadManager::Source::SERIAL_QUEUE)));
  EXPECT_EQ(tm_.scopes, (std::vector<std::int64_t>{2, 3}));
  tm_.run();
  EXPECT_EQ(log_.ran, (std::vector<int>{2, 3}));

  // The last reference: the tile is destroyed on the thread manager.
  onLoop([&] { releaseTile(tile, evb_, TileReleaseKind::NORMAL); });
  EXPECT_FALSE(destroyed);
  tm_.run();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

TEST_F(TileTest, ReleaseFromAnotherThreadIsPostedToTheLoop) {
  bool destroyed = false;
  std::thread::id destroyedOn;
  auto* tile = new CountedTile(destroyed, destroyedOn);  // no thread manager
  std::optional<TilePtr> first;
  onLoop([&] {
    tile->addRef();
    tile->addRef();
    first.emplace(tile, corval::getKeepAliveToken(evb_));
  });
  // This TilePtr takes over one of the two references added above without adding its own, so the
  // two releases bring the count to zero.
  TilePtr(tile, corval::getKeepAliveToken(evb_)).release(TileReleaseKind::DROP_ONLY);
  first->release(TileReleaseKind::NORMAL);
  // The pointer is empty at once, even though the actual drop is left to the loop.
  EXPECT_FALSE(*first);
  // Both releases run on the loop, before this function queued after them.
  onLoop([&] { EXPECT_TRUE(destroyed); });
  EXPECT_EQ(destroyedOn, loopThread_.get_id());
}

TEST_F(TileTest, AdoptHandsTheReferenceOnAndStartsTheNextTask) {
  bool destroyed = false;
  std::thread::id destroyedOn;
  auto* tile = new CountedTile(destroyed, destroyedOn);
  PendingTile pending;
  onLoop([&] {
    pending.resolve(*tile, tm_, evb_);
    tile->addRef();
    TilePtr ptr(tile, corval::getKeepAliveToken(evb_));
    EXPECT_FALSE(tile->maybeEnqueue(task(1), {}));
    EXPECT_TRUE(tile->maybeEnqueue(task(2), {}));
    // The count stays at 1 because the reference moves from ptr to next. Adopting also starts task
    // 2, which empties the queue.
    TilePtr next = TilePtr::adopt(std::move(ptr));
    EXPECT_FALSE(ptr);
    EXPECT_EQ(next.get(), tile);
    EXPECT_EQ(tile->refCount(), 1u);
    EXPECT_EQ(tile->queueSize(), 0u);
  });  // `next` released here, on the loop
  tm_.run();
  EXPECT_EQ(log_.ran, (std::vector<int>{2}));
  EXPECT_TRUE(destroyed);
}

TEST_F(TileTest, PendingTileResolveHandsOverEveryTask) {
  bool destroyed = false;
  std::thread::id destroyedOn;
  auto* tile = new CountedTile(destroyed, destroyedOn);
  PendingTile pending;
  // Raw pointers for checks within the first loop step only; the tasks are destroyed once they
  // have run.
  std::vector<FakeTask*> tasks;
  onLoop([&] {
    tile->addRef();  // the creator's reference
    for (int id = 1; id <= 3; ++id) {
      auto t = std::make_unique<FakeTask>(id, log_);
      tasks.push_back(t.get());
      EXPECT_TRUE(pending.maybeEnqueue(std::move(t), {id, 0}));
    }
    EXPECT_EQ(pending.waitingCount(), 3u);
    pending.resolve(*tile, tm_, evb_);
    EXPECT_EQ(pending.waitingCount(), 0u);
    // The creator's reference plus one for each of the three tasks.
    EXPECT_EQ(tile->refCount(), 4u);
    // The first task runs at once, the serial tile queues the others.
    EXPECT_EQ(tile->queueSize(), 2u);
    for (FakeTask* t : tasks) {
      ASSERT_EQ(t->tile_.size(), 1u);
      EXPECT_EQ(t->tile_[0].get(), tile);
    }
  });
  EXPECT_EQ(tm_.sources, (std::vector<concurrency::ThreadManager::Source>{
                             concurrency::ThreadManager::Source::PENDING_TILE}));
  EXPECT_EQ(tm_.scopes, (std::vector<std::int64_t>{1}));
  // A task that has run is destroyed with its TilePtr; that release (posted
  // from this thread) starts the next queued task.
  tm_.run();
  // An empty step serves as a barrier: it returns after the release posted earlier has run, so the
  // next task is with the thread manager before run() is called again.
  onLoop([] {});
  EXPECT_EQ(log_.ran, (std::vector<int>{1}));
  tm_.run();
  onLoop([] {});
  tm_.run();
  onLoop([] {});
  EXPECT_EQ(log_.ran, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(destroyed);
  onLoop([&] {
    EXPECT_EQ(tile->refCount(), 1u);
    releaseTile(tile, evb_, TileReleaseKind::NORMAL);
  });
  tm_.run();
  EXPECT_TRUE(destroyed);
}

TEST_F(TileTest, PendingTileFailAllGivesEveryTaskItsOwnError) {
  PendingTile pending;
  // With no tile resolved the tasks stay in pending; failAll must report to both and run neither.
  pending.maybeEnqueue(task(1), {});
  pending.maybeEnqueue(task(2), {});
  pending.failAll(corval::make_exception_wrapper<std::runtime_error>("no tile"),
                  "std::runtime_error");
  EXPECT_EQ(pending.waitingCount(), 0u);
  EXPECT_EQ(log_.failures, (std::vector<std::string>(2, "std::runtime_error: no tile")));
  EXPECT_TRUE(log_.ran.empty());
}

TEST(BaseTileTest, NeverQueues) {
  Tile tile;
  // False leaves the task to the caller, as with an idle serial tile, so a null task is enough
  // here.
  EXPECT_FALSE(tile.maybeEnqueue(nullptr, {}));
}

}  // namespace
}  // namespace apache::thrift
