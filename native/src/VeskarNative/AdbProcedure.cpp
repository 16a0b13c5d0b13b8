#include "VeskarNative/AdbProcedure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veskar {
namespace {

enum class OnFailure { kContinue, kEnd, kRemoveAndEnd };

struct Step {
  const char* name;
  std::vector<std::string> arguments;
  OnFailure onFailure;
  // Delete the copy after this step even when it succeeds.
  bool removeAfterSuccess;
};

bool stopped(const std::atomic<bool>* keepRunning) {
  return keepRunning && !keepRunning->load();
}

// Empty when `path` names a regular file that this process may use with
// `mode`, otherwise why not.
std::string pathProblem(const std::string& path, int mode) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return std::strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return "not a regular file";
  }
  if (access(path.c_str(), mode) != 0) {
    return std::strerror(errno);
  }
  return {};
}

// Deletes the copy of the program on the headset, unless stopped; its outcome
// does not change what comes next.
void removeServiceBinary(const AdbRunner& adb, const std::string& serial,
                         const std::atomic<bool>* keepRunning) {
  if (!stopped(keepRunning)) {
    adb({"-s", serial, "shell", "rm", kDeviceServicePath}, keepRunning);
  }
}

}  // namespace

AdbRunner childProcessAdbRunner(std::string adbPath) {
  return [adbPath = std::move(adbPath)](const std::vector<std::string>& arguments,
                                        const std::atomic<bool>* keepRunning) {
    return runChildProcess(adbPath, arguments, kAdbCommandLimit, keepRunning);
  };
}

AdbProcedureResult runAdbProcedure(const AdbRunner& adb, const std::string& serial,
                                   const std::string& servicePath,
                                   const std::atomic<bool>* keepRunning) {
  const Step steps[] = {
      {"killall", {"-s", serial, "shell", "killall", kServiceProcessName}, OnFailure::kContinue,
       false},
      {"push", {"-s", serial, "push", servicePath, kDeviceServicePath}, OnFailure::kEnd, false},
      {"chmod", {"-s", serial, "shell", "chmod", "+x", kDeviceServicePath},
       OnFailure::kRemoveAndEnd, false},
      {"start", {"-s", serial, "shell", kDeviceServicePath}, OnFailure::kRemoveAndEnd, true},
      {"forward", {"-s", serial, "forward", kForwardSpec, kForwardSpec}, OnFailure::kEnd, false},
  };
  AdbProcedureResult result;
  for (const Step& step : steps) {
    if (stopped(keepRunning)) {
      return result;
    }
    const ChildOutcome outcome = adb(step.arguments, keepRunning);
    if (outcome.kind == ChildOutcome::Kind::kStopped) {
      return result;
    }
    const bool succeeded = outcome.succeeded();
    if ((succeeded && step.removeAfterSuccess) ||
        (!succeeded && step.onFailure == OnFailure::kRemoveAndEnd)) {
      removeServiceBinary(adb, serial, keepRunning);
    }
    if (!succeeded && step.onFailure != OnFailure::kContinue) {
      result.failure = std::string(step.name) + ": " + outcome.describe();
      return result;
    }
  }
  result.forwarded = true;
  return result;
}

std::string describeUnusablePaths(const std::string& adbPath, const std::string& servicePath) {
  std::string text;
  if (std::string problem = pathProblem(adbPath, X_OK); !problem.empty()) {
    text = "adb " + adbPath + " cannot be run: " + problem;
  }
  if (std::string problem = pathProblem(servicePath, R_OK); !problem.empty()) {
    text += (text.empty() ? "" : "; ");
    text += "service " + servicePath + " cannot be read: " + problem;
  }
  return text;
}

}  // namespace veskar
