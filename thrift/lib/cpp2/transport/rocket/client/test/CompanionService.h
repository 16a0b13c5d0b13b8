#pragma once
// Runs the JavaScript companion service (tools/simulated-headset) for client
// tests: started with `--port 0` on loopback, its port read from the
// "listening" line it prints; SIGTERM ends it with the object.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace apache::thrift::rocket::test {

// Runs the companion service on a free port for the life of the object.
class CompanionService {
 public:
  // `logPath` receives the service's event log (one JSON object a line).
  // `extraArgs` are further command-line options (faults and the like).
  explicit CompanionService(const std::string& logPath = "/dev/null",
                            const std::vector<std::string>& extraArgs = {}) {
    int fds[2];
    if (::pipe(fds) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string script =
        std::string(NATIVE_SOURCE_DIR) + "/tools/simulated-headset/bin/VeskarService";
    std::vector<std::string> args = {"node", script, "--port", "0", "--host", "127.0.0.1",
                                     "--log", logPath};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start node");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof(line), out_)) {
      const std::string text(line);
      const auto at = text.find("\"port\":");
      if (text.find("\"listening\"") != std::string::npos && at != std::string::npos) {
        port_ = static_cast<uint16_t>(std::stoi(text.substr(at + 7)));
        return;
      }
    }
    throw std::runtime_error("the service did not report its port");
  }
  ~CompanionService() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::fclose(out_);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_{0};
  std::FILE* out_{nullptr};
  uint16_t port_{0};
};

}  // namespace apache::thrift::rocket::test
