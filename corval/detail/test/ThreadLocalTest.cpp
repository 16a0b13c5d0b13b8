/*
 * Exercises per-thread storage with Tracked objects, whose live count shows whether they were
 * created and destroyed when expected. Tests that need several threads alive at once use
 * ParkedThreads: its constructor returns once the workers have stored their objects, the main
 * thread then inspects them, and join() lets the workers exit. Several others run one short thread
 * and check what it left behind after joining it. The last tests cover the per-thread singleton,
 * the fatal check on conflicting instance definitions, and a fork taken while workers are parked.
 */
#include "corval/ThreadLocal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corval/SingletonThreadLocal.h"
#include "corval/synchronization/Baton.h"
#include "corval/synchronization/SaturatingSemaphore.h"

namespace corval {
namespace {

// The counter is shared by all tests and threads, hence atomic. Objects from an earlier test may
// still be alive, so tests compare against a count taken at their start and not against zero.
struct Tracked {
  static inline std::atomic<int> live{0};
  explicit Tracked(int v = 0) : value(v) { ++live; }
  ~Tracked() { --live; }
  int value;
};

// Threads that each set their object and then wait for release().
class ParkedThreads {
 public:
  template <class F>
  ParkedThreads(int n, F setup) : ready_(n) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this, setup, i] {
        setup(i);
        ready_[i].post();
        release_.wait();
      });
    }
    // Waiting for each worker's own baton means that everything setup() wrote is visible to the
    // test once the constructor returns.
    for (auto& b : ready_) {
      b.wait();
    }
  }
  ~ParkedThreads() { join(); }
  // May run twice, from the test and again from the destructor: the second call finds release_
  // ready and no thread left to join.
  void join() {
    if (!release_.ready()) {
      release_.post();
    }
    for (auto& t : threads_) {
      if (t.joinable()) {
        t.join();
      }
    }
  }

 private:
  std::vector<Baton> ready_;
  SaturatingSemaphore release_;
  std::vector<std::thread> threads_;
};

struct CreatedOnceTag {};

TEST(ThreadLocal, CreatedOncePerThread) {
  std::atomic<int> made{0};
  ThreadLocal<Tracked, CreatedOnceTag> tl([&] {
    ++made;
    return new Tracked();
  });
  Tracked* mine = &tl.get();
  EXPECT_EQ(&tl.get(), mine);
  EXPECT_EQ(made, 1);
  Tracked* other = nullptr;
  std::thread([&] {
    other = &tl.get();
    EXPECT_EQ(&*tl, other);
  }).join();
  // Both objects were alive at the same time, so their addresses have to differ.
  EXPECT_NE(other, mine);
  EXPECT_EQ(made, 2);
}

struct ExitTag {};

TEST(ThreadLocal, DestroyedAtThreadExitInThisThreadMode) {
  ThreadLocalPtr<Tracked, ExitTag> tlp;
  std::vector<TLPDestructionMode> modes;
  int before = Tracked::live;
  std::thread([&] {
    tlp.reset(new Tracked(1), [&](Tracked* p, TLPDestructionMode mode) {
      // The exiting thread writes to modes and the test reads it after join(), so no lock is
      // needed.
      modes.push_back(mode);
      delete p;
    });
    EXPECT_EQ(Tracked::live, before + 1);
  }).join();
  EXPECT_EQ(Tracked::live, before);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0], TLPDestructionMode::THIS_THREAD);
}

struct AllThreadsTag {};

TEST(ThreadLocal, DestroyingTheObjectDisposesEveryThreadsObject) {
  std::atomic<int> allThreadsDisposals{0};
  // Held by pointer so that the test can destroy the thread-local while the three workers are
  // still parked.
  auto tlp = std::make_unique<ThreadLocalPtr<Tracked, AllThreadsTag>>();
  int before = Tracked::live;
  ParkedThreads threads(3, [&](int i) {
    tlp->reset(new Tracked(i), [&](Tracked* p, TLPDestructionMode mode) {
      if (mode == TLPDestructionMode::ALL_THREADS) {
        ++allThreadsDisposals;
      }
      delete p;
    });
  });
  EXPECT_EQ(Tracked::live, before + 3);
  tlp.reset();
  // Checked before the workers are released: their objects must be gone because the thread-local
  // was destroyed, not because the threads exited.
  EXPECT_EQ(Tracked::live, before);
  EXPECT_EQ(allThreadsDisposals, 3);
  threads.join();
}

struct ReplaceTag {};

TEST(ThreadLocal, ResetReplacesAndDisposes) {
  ThreadLocal<Tracked, ReplaceTag> tl;
  int before = Tracked::live;
  tl.get().value = 7;
  tl.reset(new Tracked(8));
  EXPECT_EQ(tl.get().value, 8);
  EXPECT_EQ(Tracked::live, before + 1);
  tl.reset();
  EXPECT_EQ(Tracked::live, before);
  // The element was emptied, so get() builds a fresh default object with value 0 and does not
  // bring back the 8.
  EXPECT_EQ(tl.get().value, 0);

  ThreadLocalPtr<Tracked, ReplaceTag> tlp;
  EXPECT_EQ(tlp.get(), nullptr);
  auto* raw = new Tracked(3);
  tlp.reset(raw);
  EXPECT_EQ(tlp.release(), raw);
  EXPECT_EQ(tlp.get(), nullptr);
  // release() handed the object back without disposing of it, so the test owns it here.
  delete raw;
}

TEST(ThreadLocal, EmptyConstructorThrows) {
  ThreadLocal<int, ReplaceTag> tl{std::function<int*()>()};
  // Constructing with an empty function is accepted; the error appears when get() first has to
  // make an object.
  EXPECT_THROW(tl.get(), std::bad_function_call);
}

TEST(ThreadLocal, FailedReplacementDeletesNewObjectAndLeavesElementEmpty) {
  ThreadLocalPtr<Tracked, ReplaceTag> tlp;
  // Deletes before it throws, so the old object is gone even though the replacement fails.
  tlp.reset(new Tracked(1), [](Tracked* p, TLPDestructionMode) {
    delete p;
    throw std::runtime_error("deleter failed");
  });
  int before = Tracked::live;
  EXPECT_THROW(tlp.reset(new Tracked(2)), std::runtime_error);
  EXPECT_EQ(Tracked::live, before - 1);  // the old one went, the new one too
  EXPECT_EQ(tlp.get(), nullptr);
}

struct WalkTag {};

TEST(ThreadLocal, AllThreadsWalkSkipsEmptyElements) {
  ThreadLocal<Tracked, WalkTag> neverUsed;
  {
    auto accessor = neverUsed.accessAllThreads();
    EXPECT_TRUE(accessor.begin() == accessor.end());
  }

  ThreadLocalPtr<Tracked, WalkTag> tlp;
  std::mutex idsMutex;
  std::set<uint64_t> osIds;
  std::set<std::thread::id> ids;
  ParkedThreads threads(4, [&](int i) {
    if (i == 3) {
      tlp.reset(new Tracked(100));
      tlp.reset();  // created, then emptied
      return;
    }
    // Values 1, 2 and 4 give each combination of threads its own sum, so a wrong total hints at
    // who was missed. The emptied fourth worker would have added 100.
    tlp.reset(new Tracked(1 << i));
    std::lock_guard<std::mutex> lg(idsMutex);
    osIds.insert(static_cast<uint64_t>(::gettid()));
    ids.insert(std::this_thread::get_id());
  });
  int sum = 0;
  std::set<uint64_t> walkedOsIds;
  std::set<std::thread::id> walkedIds;
  {
    auto accessor = tlp.accessAllThreads();
    for (auto it = accessor.begin(); it != accessor.end(); ++it) {
      sum += it->value;
      walkedOsIds.insert(it.getOSThreadId());
      walkedIds.insert(it.getThreadId());
    }
  }
  EXPECT_EQ(sum, 1 + 2 + 4);
  EXPECT_EQ(walkedOsIds, osIds);
  EXPECT_EQ(walkedIds, ids);
  threads.join();
  // The workers have exited and the main thread never set tlp, so nothing is left to visit.
  auto accessor = tlp.accessAllThreads();
  EXPECT_TRUE(accessor.begin() == accessor.end());
}

struct ChainTag {};
ThreadLocal<Tracked, ChainTag>* chainSecond = nullptr;

// Its destructor uses another thread-local while the thread exits.
struct UsesAnotherOnDestruction {
  ~UsesAnotherOnDestruction() { chainSecond->get().value = 5; }
};

TEST(ThreadLocal, DestructorsMayUseThreadLocalsDuringThreadExit) {
  ThreadLocal<UsesAnotherOnDestruction, ChainTag> first;
  ThreadLocal<Tracked, ChainTag> second;
  chainSecond = &second;
  int before = Tracked::live;
  // On exit, the destructor of first's object calls second.get(), which creates a Tracked in the
  // middle of the teardown. The unchanged live count afterwards shows that this late object was
  // destroyed as well.
  std::thread([&] { first.get(); }).join();
  EXPECT_EQ(Tracked::live, before);
  chainSecond = nullptr;
}

struct SingletonTag {};
using CounterSingleton = SingletonThreadLocal<Tracked, SingletonTag>;

TEST(SingletonThreadLocal, TryGetIsNullUntilGet) {
  // Runs in a new thread because the main thread may already have its object.
  std::thread([] {
    EXPECT_EQ(CounterSingleton::tryGet(), nullptr);
    Tracked& mine = CounterSingleton::get();
    EXPECT_EQ(CounterSingleton::tryGet(), &mine);
    EXPECT_EQ(&CounterSingleton::get(), &mine);
  }).join();
  Tracked* main = &CounterSingleton::get();
  Tracked* other = nullptr;
  std::thread([&] { other = &CounterSingleton::get(); }).join();
  EXPECT_NE(main, other);
}

TEST(SingletonThreadLocal, AllThreadsWalk) {
  // Overwrites whatever value the main thread's object had, since the singleton is shared with the
  // test above.
  CounterSingleton::get().value = 10;
  ParkedThreads threads(2, [](int i) { CounterSingleton::get().value = i + 1; });
  int sum = 0;
  for (auto& t : CounterSingleton::accessAllThreads()) {
    sum += t.value;
  }
  EXPECT_EQ(sum, 10 + 1 + 2);
}

TEST(UniqueInstance, MismatchedDefinitionsEndTheProcess) {
  detail::UniqueInstance a("corval::Test", TypeList<int, char>{}, TypeList<long>{});
  // Repeating the same definition must be accepted; the conflict below differs in the second type
  // list alone.
  detail::UniqueInstance again("corval::Test", TypeList<int, char>{}, TypeList<long>{});
  EXPECT_DEATH(
      detail::UniqueInstance("corval::Test", TypeList<int, char>{}, TypeList<short>{}),
      "mismatched unique instance: corval::Test<int, char, ...> with long vs "
      "corval::Test<int, char, ...> with short");
}

struct ForkTag {};

TEST(ThreadLocalFork, ChildSeesOnlyTheForkingThread) {
  ThreadLocalPtr<Tracked, ForkTag> tlp;
  tlp.reset(new Tracked(1000));
  // The workers stay parked across the fork, so their objects exist in the memory the child
  // copies, although the threads themselves do not.
  ParkedThreads threads(3, [&](int i) { tlp.reset(new Tracked(i + 1)); });
  int parentSum = 0;
  for (auto& t : tlp.accessAllThreads()) {
    parentSum += t.value;
  }
  EXPECT_EQ(parentSum, 1000 + 1 + 2 + 3);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through its exit status, since a failed expectation there would not reach
  // the parent's results. It leaves with _exit so that no destructors run, among them the one that
  // would join workers the child does not have.
  if (pid == 0) {
    int sum = 0;
    int count = 0;
    for (auto& t : tlp.accessAllThreads()) {
      sum += t.value;
      ++count;
    }
    // The forking thread can still replace its object and be walked.
    tlp.reset(new Tracked(2000));
    int after = 0;
    for (auto& t : tlp.accessAllThreads()) {
      after += t.value;
    }
    ::_exit(sum == 1000 && count == 1 && after == 2000 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  threads.join();
}

}  // namespace
}  // namespace corval
