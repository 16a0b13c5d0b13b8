// Runs one program as a child process and waits for it within a time limit.
//
// The program is started directly with an argument vector (posix_spawn, no
// shell and no PATH search), in a process group of its own, with standard
// input read from and standard output and error written to the null device,
// with default signal dispositions, an empty signal mask and no descriptor of
// the host beyond those three. The wait is on this child alone (never on "any
// child"), and no signal handler is installed, so the host's own children and
// its SIGCHLD handling are left alone. A child still running at the limit, or
// when `keepRunning` turns false, is killed with its process group and reaped
// before the call returns.
//
// Threads: any thread; the call blocks for at most about the limit.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace veskar {

struct ChildOutcome {
  enum class Kind {
    // Ended by itself; `code` is its exit code.
    kExited,
    // Ended by a signal it did not get from us; `code` is the signal.
    kSignalled,
    // Still running at the limit: killed and reaped.
    kTimedOut,
    // `keepRunning` turned false while it ran: killed and reaped.
    kStopped,
    // Could not be started or waited for; `error` says why.
    kFailed,
  };

  Kind kind = Kind::kFailed;
  int code = 0;
  std::string error;

  bool succeeded() const { return kind == Kind::kExited && code == 0; }
  // A short text for log lines, e.g. "exit code 1" or "timed out".
  std::string describe() const;
};

// Runs `program` with `arguments` (argv[0] is `program` itself) and waits at
// most `limit`, measured on the steady clock from the start. `keepRunning`,
// when given, is polled while waiting.
ChildOutcome runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                             std::chrono::milliseconds limit,
                             const std::atomic<bool>* keepRunning = nullptr);

}  // namespace veskar
