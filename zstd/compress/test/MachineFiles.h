#pragma once

// Real data from this machine for the match-finder tests: text (the C++
// standard library headers) and a binary (a shared library).

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

inline std::string readMachineFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const std::string& headerText() {
  static const std::string text = readMachineFile("/usr/include/c++/12/bits/stl_algo.h");
  return text;
}

inline const std::string& sharedLibraryBytes() {
  static const std::string bytes = readMachineFile("/usr/lib/x86_64-linux-gnu/libstdc++.so.6");
  return bytes;
}
