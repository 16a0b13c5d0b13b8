#include "VeskarNative/AdbProcedure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "AdbTestSupport.h"

namespace veskar {
namespace {

using test::FakeAdb;
using test::line;
using Kind = ChildOutcome::Kind;

ChildOutcome exited(int code) { return {Kind::kExited, code, {}}; }
const ChildOutcome kTimedOut{Kind::kTimedOut, 0, {}};
const ChildOutcome kCannotStart{Kind::kFailed, 0, "cannot start: No such file or directory"};

TEST(AdbProcedure, ACleanStartRunsTheFiveStepsAndTheRemoval) {
  FakeAdb adb;
  const AdbProcedureResult result = runAdbProcedure(adb.runner(), "S1", "/local/service");
  EXPECT_TRUE(result.forwarded);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(adb.calls(), (std::vector<std::string>{
                             "-s S1 shell killall VeskarService",
                             "-s S1 push /local/service /data/local/tmp/VeskarService",
                             "-s S1 shell chmod +x /data/local/tmp/VeskarService",
                             "-s S1 shell /data/local/tmp/VeskarService",
                             "-s S1 shell rm /data/local/tmp/VeskarService",
                             "-s S1 forward tcp:20139 tcp:20139",
                         }));
}

TEST(AdbProcedure, EachFailureEndsWhereItShould) {
  const std::string killall = "-s S shell killall VeskarService";
  const std::string push = "-s S push /svc /data/local/tmp/VeskarService";
  const std::string chmod = "-s S shell chmod +x /data/local/tmp/VeskarService";
  const std::string start = "-s S shell /data/local/tmp/VeskarService";
  const std::string rm = "-s S shell rm /data/local/tmp/VeskarService";
  const std::string forward = "-s S forward tcp:20139 tcp:20139";
  struct Case {
    const char* step;
    ChildOutcome outcome;
    bool forwarded;
    std::vector<std::string> calls;
    std::string failure;
  };
  const Case cases[] = {
      // The old copy's stop may fail in any way.
      {"killall", exited(1), true, {killall, push, chmod, start, rm, forward}, ""},
      {"killall", kTimedOut, true, {killall, push, chmod, start, rm, forward}, ""},
      {"killall", kCannotStart, true, {killall, push, chmod, start, rm, forward}, ""},
      {"push", exited(1), false, {killall, push}, "push: exit code 1"},
      {"push", kTimedOut, false, {killall, push}, "push: timed out and killed"},
      {"push", kCannotStart, false, {killall, push},
       "push: cannot start: No such file or directory"},
      {"chmod", exited(1), false, {killall, push, chmod, rm}, "chmod: exit code 1"},
      {"chmod", kTimedOut, false, {killall, push, chmod, rm}, "chmod: timed out and killed"},
      {"start", exited(126), false, {killall, push, chmod, start, rm}, "start: exit code 126"},
      {"start", kTimedOut, false, {killall, push, chmod, start, rm},
       "start: timed out and killed"},
      // The removal's outcome changes nothing.
      {"rm", exited(1), true, {killall, push, chmod, start, rm, forward}, ""},
      {"forward", exited(1), false, {killall, push, chmod, start, rm, forward},
       "forward: exit code 1"},
  };
  for (const Case& c : cases) {
    FakeAdb adb;
    adb.setOutcome(c.step, c.outcome);
    const AdbProcedureResult result = runAdbProcedure(adb.runner(), "S", "/svc");
    EXPECT_EQ(result.forwarded, c.forwarded) << c.step << " " << c.outcome.describe();
    EXPECT_EQ(result.failure, c.failure) << c.step;
    EXPECT_EQ(adb.calls(), c.calls) << c.step << " " << c.outcome.describe();
  }
}

TEST(AdbProcedure, AStopEndsItWithoutFurtherCommands) {
  std::atomic<bool> keepRunning{true};
  FakeAdb adb;
  adb.onCall([&](const std::vector<std::string>& arguments, const std::atomic<bool>*) {
    if (line(arguments).find(" chmod ") != std::string::npos) {
      keepRunning.store(false);
      return ChildOutcome{Kind::kStopped, 0, {}};
    }
    return exited(0);
  });
  const AdbProcedureResult result = runAdbProcedure(adb.runner(), "S", "/svc", &keepRunning);
  EXPECT_FALSE(result.forwarded);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(adb.calls().size(), 3u);
}

TEST(AdbProcedure, SerialAndPathTravelAsSingleArguments) {
  FakeAdb adb;
  runAdbProcedure(adb.runner(), "a b;c", "/path with space/svc");
  const std::vector<std::vector<std::string>> expectedFirst = {
      {"-s", "a b;c", "shell", "killall", "VeskarService"},
      {"-s", "a b;c", "push", "/path with space/svc", "/data/local/tmp/VeskarService"}};
  ASSERT_GE(adb.argumentLists().size(), 2u);
  EXPECT_EQ(adb.argumentLists()[0], expectedFirst[0]);
  EXPECT_EQ(adb.argumentLists()[1], expectedFirst[1]);
}

TEST(AdbProcedure, DescribesUnusablePaths) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("adb-procedure-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string plain = (dir / "plain").string();
  std::ofstream(plain) << "x";
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read);

  EXPECT_EQ(describeUnusablePaths("/bin/sh", plain), "");
  EXPECT_EQ(describeUnusablePaths("/nonexistent/adb", plain),
            "adb /nonexistent/adb cannot be run: No such file or directory");
  EXPECT_EQ(describeUnusablePaths(plain, plain),
            "adb " + plain + " cannot be run: Permission denied");
  EXPECT_EQ(describeUnusablePaths(dir.string(), "/nonexistent/service"),
            "adb " + dir.string() + " cannot be run: not a regular file; service "
                                    "/nonexistent/service cannot be read: No such file or "
                                    "directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veskar
