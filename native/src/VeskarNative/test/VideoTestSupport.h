// Waiting helpers shared by the video tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace veskar::test {

// Polls `done` until it holds or a generous deadline passes; returns whether
// it held. The deadline only keeps a broken build from hanging.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace veskar::test
