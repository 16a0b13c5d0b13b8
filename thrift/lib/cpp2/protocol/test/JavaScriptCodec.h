#pragma once

// Test support: runs the simulated headset's independent JavaScript codec
// (tools/simulated-headset/bin/compact-codec.js) so that C++ tests can check
// our encoders and decoders against it.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace apache::thrift::test::javascript {

inline const std::string& codecPath() {
  static const std::string path =
      std::string(NATIVE_SOURCE_DIR) + "/tools/simulated-headset/bin/compact-codec.js";
  return path;
}

// Whether node and the codec are there; tests skip without them.
inline bool codecAvailable() {
  return std::ifstream(codecPath()).good() && std::system("node --version >/dev/null 2>&1") == 0;
}

// Runs the codec with `args` and `input` on its standard input; returns its
// standard output without the final newline, failing the test on a non-zero
// exit.
inline std::string runCodec(const std::string& args, const std::string& input) {
  char inputPath[] = "/tmp/js-codec-XXXXXX";
  int fd = mkstemp(inputPath);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(input.size()), write(fd, input.data(), input.size()));
  close(fd);
  std::string command = "node " + codecPath() + " " + args + " <" + inputPath + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, n);
  }
  int status = pclose(pipe);
  unlink(inputPath);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << output;
  while (!output.empty() && output.back() == '\n') {
    output.pop_back();
  }
  return output;
}

inline std::string toHex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::vector<std::uint8_t> fromHex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace apache::thrift::test::javascript
