#include "VeskarNative/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace veskar {
namespace {

using namespace std::chrono_literals;
using Kind = ChildOutcome::Kind;

ChildOutcome runShell(const std::string& script, std::chrono::milliseconds limit = 5000ms) {
  return runChildProcess("/bin/sh", {"-c", script}, limit);
}

class ChildProcessFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("child-process-test-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const char* name) const { return (dir_ / name).string(); }

  static pid_t readPid(const std::string& path) {
    pid_t pid = 0;
    std::ifstream(path) >> pid;
    return pid;
  }

  std::filesystem::path dir_;
};

// Gone, or a zombie left for its new parent: it no longer runs.
bool notRunning(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state) || state == "Z") {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ChildProcess, ReportsHowTheChildEnded) {
  struct Case {
    std::string script;
    Kind kind;
    int code;
    bool succeeded;
  };
  const Case cases[] = {
      {"exit 0", Kind::kExited, 0, true},
      {"exit 1", Kind::kExited, 1, false},
      {"exit 127", Kind::kExited, 127, false},
      {"kill -KILL $$", Kind::kSignalled, SIGKILL, false},
  };
  for (const Case& c : cases) {
    const ChildOutcome outcome = runShell(c.script);
    EXPECT_EQ(outcome.kind, c.kind) << c.script;
    EXPECT_EQ(outcome.code, c.code) << c.script;
    EXPECT_EQ(outcome.succeeded(), c.succeeded) << c.script;
  }
}

TEST(ChildProcess, PassesTheArgumentsAsTheyAreWithoutAShell) {
  // Each argument reaches the program whole: no word splitting, no
  // expansion, no command separators.
  const ChildOutcome outcome = runChildProcess(
      "/bin/sh", {"-c", R"([ "$#" = 2 ] && [ "$1" = 'a b; rm -rf x' ] && [ "$2" = '$HOME' ])", "sh",
                  "a b; rm -rf x", "$HOME"},
      5000ms);
  EXPECT_TRUE(outcome.succeeded()) << outcome.describe();
}

TEST_F(ChildProcessFiles, KillsAndReapsAChildStillRunningAtTheLimit) {
  const std::string pidFile = file("pid");
  const ChildOutcome outcome = runShell("echo $$ > " + pidFile + "; exec sleep 30", 200ms);
  EXPECT_EQ(outcome.kind, Kind::kTimedOut);
  const pid_t pid = readPid(pidFile);
  ASSERT_GT(pid, 0);
  // Reaped by the call: no zombie of ours remains.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ChildProcessFiles, TheKillAtTheLimitReachesTheChildsOwnChildren) {
  const std::string pidFile = file("pid");
  const ChildOutcome outcome = runShell("sleep 30 & echo $! > " + pidFile + "; wait", 200ms);
  EXPECT_EQ(outcome.kind, Kind::kTimedOut);
  const pid_t grandchild = readPid(pidFile);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(notRunning(grandchild));
}

TEST(ChildProcess, AStopRequestKillsTheChild) {
  std::atomic<bool> keepRunning{true};
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    keepRunning.store(false);
  });
  const ChildOutcome outcome = runChildProcess("/bin/sleep", {"30"}, 10000ms, &keepRunning);
  stopper.join();
  EXPECT_EQ(outcome.kind, Kind::kStopped);
}

TEST_F(ChildProcessFiles, ProgramsThatCannotStartAreReportedNotThrown) {
  const std::string plain = file("plain");
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write);
  for (const std::string& program : {file("missing"), plain, dir_.string()}) {
    const ChildOutcome outcome = runChildProcess(program, {}, 1000ms);
    EXPECT_EQ(outcome.kind, Kind::kFailed) << program;
    EXPECT_NE(outcome.error.find("cannot start"), std::string::npos) << outcome.error;
  }
}

TEST(ChildProcess, TheProgramIsNotLookedUpOnThePath) {
  EXPECT_EQ(runChildProcess("sh", {"-c", "exit 0"}, 1000ms).kind, Kind::kFailed);
}

TEST(ChildProcess, TheChildGetsTheNullDeviceAndNoOtherDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // inheritable on purpose
  const std::string script =
      "for fd in 0 1 2; do [ \"$(readlink /proc/$$/fd/$fd)\" = /dev/null ] || exit 1; done; "
      "[ -e /proc/$$/fd/" + std::to_string(fds[0]) + " ] && exit 2; "
      "[ -e /proc/$$/fd/" + std::to_string(fds[1]) + " ] && exit 3; exit 0";
  const ChildOutcome outcome = runShell(script);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(outcome.succeeded()) << outcome.describe();
}

TEST(ChildProcess, TheChildStartsWithAnEmptySignalMaskAndDefaultActions) {
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  const ChildOutcome term = runShell("kill -TERM $$; sleep 5; exit 0");
  const ChildOutcome pipeSignal = runShell("kill -PIPE $$; sleep 5; exit 0");
  sigaction(SIGPIPE, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(term.kind, Kind::kSignalled);
  EXPECT_EQ(term.code, SIGTERM);
  EXPECT_EQ(pipeSignal.kind, Kind::kSignalled);
  EXPECT_EQ(pipeSignal.code, SIGPIPE);
}

TEST(ChildProcess, LeavesTheHostsOtherChildrenAlone) {
  // A child of the host that has ended stays for the host to reap, with
  // its status, however many children run through here meanwhile.
  pid_t own = -1;
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>("exit 3"), nullptr};
  ASSERT_EQ(posix_spawn(&own, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(runShell("exit 0").succeeded());
  EXPECT_EQ(runShell("sleep 5", 50ms).kind, Kind::kTimedOut);
  int status = 0;
  ASSERT_EQ(waitpid(own, &status, 0), own);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace veskar
