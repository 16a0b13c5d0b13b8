// The adb procedure that puts the companion service on a headset, starts it
// and forwards its TCP port to this machine.
//
// Steps, each one adb command: stop a running copy of the service (its
// outcome ignored), copy the program to the headset, make it executable,
// start it, delete the copy (after the start, whatever its outcome; also
// after a failed chmod), and forward the port. The procedure has succeeded
// when the forward has: the service then listens on 127.0.0.1:kServicePort.
//
// Threads: any one thread; the runner is called synchronously.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VeskarNative/ChildProcess.h"

namespace veskar {

inline constexpr char kDeviceServicePath[] = "/data/local/tmp/VeskarService";
inline constexpr char kServiceProcessName[] = "VeskarService";
inline constexpr char kForwardSpec[] = "tcp:20139";
inline constexpr char kServiceAddress[] = "127.0.0.1";
inline constexpr uint16_t kServicePort = 20139;
inline constexpr std::chrono::milliseconds kAdbCommandLimit{2000};

// Runs adb with the given arguments (without the program itself) and reports
// how it ended; a command may be cut short once `keepRunning` (when given)
// turns false.
using AdbRunner = std::function<ChildOutcome(const std::vector<std::string>& arguments,
                                             const std::atomic<bool>* keepRunning)>;

// A runner of the real adb at `adbPath` as a child process, each command
// limited to kAdbCommandLimit.
AdbRunner childProcessAdbRunner(std::string adbPath);

struct AdbProcedureResult {
  // The port is forwarded: connect.
  bool forwarded = false;
  // Why not, e.g. "push: exit code 1"; empty when forwarded or stopped.
  std::string failure;
};

// Runs the procedure for the headset `serial`, copying `servicePath`. Ends
// early, without further commands, once `keepRunning` turns false.
AdbProcedureResult runAdbProcedure(const AdbRunner& adb, const std::string& serial,
                                   const std::string& servicePath,
                                   const std::atomic<bool>* keepRunning = nullptr);

// Why the procedure cannot work with these paths (adb missing or not
// executable, service program missing or unreadable), or empty.
std::string describeUnusablePaths(const std::string& adbPath, const std::string& servicePath);

}  // namespace veskar
