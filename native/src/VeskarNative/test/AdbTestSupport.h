// A stand-in adb for tests: records every command line and answers with the
// outcome chosen for its step (exit code 0 by default).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VeskarNative/AdbProcedure.h"

namespace veskar::test {

inline std::string line(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text += (text.empty() ? "" : " ") + argument;
  }
  return text;
}

// The step of a command line: killall, push, chmod, start, rm or forward.
inline std::string stepOf(const std::vector<std::string>& arguments) {
  if (arguments.size() < 3) {
    return "";
  }
  if (arguments[2] != "shell") {
    return arguments[2];
  }
  if (arguments.size() < 4) {
    return "";
  }
  return arguments[3].starts_with("/") ? "start" : arguments[3];
}

class FakeAdb {
 public:
  using Handler = std::function<ChildOutcome(const std::vector<std::string>& arguments,
                                             const std::atomic<bool>* keepRunning)>;

  void setOutcome(const std::string& step, ChildOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcomes_[step] = std::move(outcome);
  }
  void onCall(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  // Valid while this object exists.
  AdbRunner runner() {
    return [this](const std::vector<std::string>& arguments,
                  const std::atomic<bool>* keepRunning) {
      Handler handler;
      ChildOutcome outcome{ChildOutcome::Kind::kExited, 0, {}};
      {
        std::lock_guard lock(mutex_);
        lists_.push_back(arguments);
        handler = handler_;
        if (auto it = outcomes_.find(stepOf(arguments)); it != outcomes_.end()) {
          outcome = it->second;
        }
      }
      return handler ? handler(arguments, keepRunning) : outcome;
    };
  }

  std::vector<std::vector<std::string>> argumentLists() const {
    std::lock_guard lock(mutex_);
    return lists_;
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    for (const auto& arguments : argumentLists()) {
      lines.push_back(line(arguments));
    }
    return lines;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ChildOutcome> outcomes_;
  Handler handler_;
  std::vector<std::vector<std::string>> lists_;
};

}  // namespace veskar::test
