/*
 * Forks real child processes to check the order in which fork handlers run, and reports the
 * child's view through its exit code. Handlers write to globals or statics, which the child
 * inherits as its own copy, so parent and child can be compared separately. The thread name calls
 * are tested here too.
 */
#include "corval/system/AtFork.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "corval/system/ThreadName.h"

namespace corval {
namespace {

// The child leaves through _exit, so it never returns into the test runner or runs its exit
// handlers. A child that ends in another way, such as by a signal, gives -1.
int forkAndWait(int (*child)()) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(child());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string events;

TEST(AtFork, HandlersRunInOrderInParentAndChild) {
  int owner1 = 0;
  int owner2 = 0;
  AtFork::registerHandler(
      &owner1, [] { events += "P1"; return true; }, [] { events += "p1"; },
      [] { events += "c1"; });
  AtFork::registerHandler(
      &owner2, [] { events += "P2"; return true; }, [] { events += "p2"; },
      [] { events += "c2"; });
  events.clear();
  // The child inherits P2P1 from the prepare step and adds c1c2 to its own copy, which is why the
  // parent's string below has no child entries.
  EXPECT_EQ(forkAndWait([] { return events == "P2P1c1c2" ? 0 : 1; }), 0);
  EXPECT_EQ(events, "P2P1p1p2");

  // The handlers point to the process-wide list, so leaving them registered would let them run in
  // the forks of later tests.
  AtFork::unregisterHandler(&owner1);
  AtFork::unregisterHandler(&owner2);
  events.clear();
  EXPECT_EQ(forkAndWait([] { return events.empty() ? 0 : 1; }), 0);
  EXPECT_EQ(events, "");
}

TEST(AtFork, DecliningPrepareIsUndoneAndRetried) {
  static std::atomic<bool> busy;
  static std::atomic<int> declines;
  static std::atomic<int> undone;
  busy = true;
  declines = 0;
  undone = 0;
  int owner = 0;
  AtFork::registerHandler(
      &owner,
      [] {
        if (busy) {
          ++declines;
          return false;
        }
        return true;
      },
      [] {}, [] {});
  int later = 0;
  // Registered later, so prepared first: undone by its parent step on
  // each declined round.
  AtFork::registerHandler(
      &later, [] { return true; }, [] { ++undone; }, [] {});
  // Clears busy only after the first refusal, so at least one round is sure to fail before the
  // fork goes ahead.
  std::thread releaser([] {
    while (declines == 0) {
      std::this_thread::yield();
    }
    busy = false;
  });
  EXPECT_EQ(forkAndWait([] { return busy ? 1 : 0; }), 0);
  releaser.join();
  EXPECT_GE(declines, 1);
  EXPECT_EQ(undone, declines + 1);  // undone per decline, plus the real parent step
  AtFork::unregisterHandler(&owner);
  AtFork::unregisterHandler(&later);
}

TEST(ThreadName, SetAndGetTruncatedToSystemLimit) {
  // Runs on a thread of its own so that the test runner's thread keeps its name.
  std::thread([] {
    EXPECT_TRUE(setThreadName("ObserverMngr0"));
    EXPECT_EQ(getCurrentThreadName(), "ObserverMngr0");
    EXPECT_TRUE(setThreadName("AVeryLongThreadNameIndeed"));
    EXPECT_EQ(getCurrentThreadName(), "AVeryLongThread");
  }).join();
}

}  // namespace
}  // namespace corval
