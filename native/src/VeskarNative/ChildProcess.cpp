#include "VeskarNative/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace veskar {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at `keepRunning`.
constexpr std::chrono::milliseconds kPollSlice{10};

std::string errnoText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// The attributes and descriptor actions of every child, released on scope
// exit whatever happens.
class SpawnSetup {
 public:
  SpawnSetup() {
    attributesMade_ = posix_spawnattr_init(&attributes_) == 0;
    actionsMade_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (actionsMade_) {
      posix_spawn_file_actions_destroy(&actions_);
    }
    if (attributesMade_) {
      posix_spawnattr_destroy(&attributes_);
    }
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or the error of the first step that failed.
  int prepare() {
    if (!attributesMade_ || !actionsMade_) {
      return ENOMEM;
    }
    // The host may block or ignore signals (a Node host ignores SIGPIPE):
    // the child starts with an empty mask and default dispositions.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                       SIGCHLD}) {
      sigaddset(&defaults, signal);
    }
    // A group of its own, so that a kill at the limit also ends what the
    // child started in its group.
    int result = posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (result == 0) result = posix_spawnattr_setpgroup(&attributes_, 0);
    if (result == 0) result = posix_spawnattr_setsigmask(&attributes_, &empty);
    if (result == 0) result = posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (result == 0) {
      result = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (result == 0) {
      result = posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (result == 0) {
      result = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    }
    // The host's descriptors (sockets, pipes) are not the child's business,
    // whether or not they were opened close-on-exec.
    if (result == 0) result = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return result;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  bool attributesMade_ = false;
  bool actionsMade_ = false;
};

enum class Reap { kEnded, kRunning, kGone };

// Reaps `pid` if it has ended, leaving its status in `status`.
Reap tryReap(pid_t pid, int& status) {
  while (true) {
    const pid_t result = waitpid(pid, &status, WNOHANG);
    if (result == pid) {
      return Reap::kEnded;
    }
    if (result == 0) {
      return Reap::kRunning;
    }
    if (errno != EINTR) {
      return Reap::kGone;
    }
  }
}

void killAndReap(pid_t pid) {
  // The group first; the child itself in case it has left its group.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
}

// Waits up to `slice` for `pid` to end, on its pidfd when there is one.
void waitSlice(int pidfd, std::chrono::milliseconds slice) {
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    poll(&entry, 1, static_cast<int>(slice.count()));
  } else {
    std::this_thread::sleep_for(std::min(slice, std::chrono::milliseconds(2)));
  }
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

ChildOutcome outcomeOfStatus(int status) {
  ChildOutcome outcome;
  if (WIFEXITED(status)) {
    outcome.kind = ChildOutcome::Kind::kExited;
    outcome.code = WEXITSTATUS(status);
  } else {
    outcome.kind = ChildOutcome::Kind::kSignalled;
    outcome.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return outcome;
}

}  // namespace

std::string ChildOutcome::describe() const {
  switch (kind) {
    case Kind::kExited:
      return "exit code " + std::to_string(code);
    case Kind::kSignalled:
      return "ended by signal " + std::to_string(code);
    case Kind::kTimedOut:
      return "timed out and killed";
    case Kind::kStopped:
      return "stopped";
    case Kind::kFailed:
      return error;
  }
  return error;
}

ChildOutcome runChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                             std::chrono::milliseconds limit,
                             const std::atomic<bool>* keepRunning) {
  const Clock::time_point deadline = Clock::now() + limit;
  ChildOutcome failed;
  failed.kind = ChildOutcome::Kind::kFailed;

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (int error = setup.prepare(); error != 0) {
    failed.error = errnoText("cannot prepare the child", error);
    return failed;
  }
  pid_t pid = -1;
  if (int error = posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(),
                              argv.data(), environ);
      error != 0) {
    failed.error = errnoText("cannot start", error);
    return failed;
  }

  // Without a pidfd (an old kernel) the wait polls in short sleeps instead.
  const int pidfd = openPidfd(pid);
  ChildOutcome outcome;
  while (true) {
    int status = 0;
    const Reap reap = tryReap(pid, status);
    if (reap == Reap::kEnded) {
      outcome = outcomeOfStatus(status);
      break;
    }
    if (reap == Reap::kGone) {
      // Someone else reaped it: the status is gone with them.
      outcome.kind = ChildOutcome::Kind::kFailed;
      outcome.error = "the child was reaped elsewhere";
      break;
    }
    if (keepRunning && !keepRunning->load()) {
      killAndReap(pid);
      outcome.kind = ChildOutcome::Kind::kStopped;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      killAndReap(pid);
      outcome.kind = ChildOutcome::Kind::kTimedOut;
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    waitSlice(pidfd, std::min(left, kPollSlice));
  }
  if (pidfd >= 0) {
    close(pidfd);
  }
  return outcome;
}

}  // namespace veskar
