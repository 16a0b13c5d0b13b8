#pragma once

// Inputs for the entropy coder tests: real text and binary from this machine
// and the distributions that stress a coder (skewed, two symbols, one
// dominant byte, every byte value, tiny).

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "zstd/compress/test/MachineFiles.h"

namespace entropy_inputs {

using Bytes = std::vector<uint8_t>;

struct Input {
  std::string name;
  Bytes bytes;
};

inline Bytes slice(const std::string& s, size_t from, size_t size) {
  return Bytes(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + size));
}

// Geometric-like skew: byte k with probability about 2^-(k+1).
inline Bytes skewed(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::geometric_distribution<int> dist(0.5);
  Bytes b(size);
  for (auto& v : b) {
    const int k = dist(rng);
    v = static_cast<uint8_t>(k > 255 ? 255 : k);
  }
  return b;
}

inline Bytes twoSymbols(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& v : b) {
    v = (rng() % 3 == 0) ? 'a' : 'b';
  }
  return b;
}

// One byte value almost everywhere, a few text bytes sprinkled in.
inline Bytes oneDominant(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size, ' ');
  const std::string& text = headerText();
  for (size_t i = 0; i < size; i += 50 + rng() % 100) {
    b[i] = static_cast<uint8_t>(text[i % text.size()]);
  }
  return b;
}

inline Bytes uniformBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& v : b) {
    v = static_cast<uint8_t>(rng());
  }
  return b;
}

// The inputs a literals section meets, each at most 128 KiB.
inline std::vector<Input> literalInputs() {
  const std::string& text = headerText();
  const std::string& binary = sharedLibraryBytes();
  return {
      {"text128k", slice(text, 0, 128 * 1024)},
      {"text1000", slice(text, 4000, 1000)},
      {"text13", slice(text, 100, 13)},
      {"binary128k", slice(binary, binary.size() / 2, 128 * 1024)},
      {"binary4k", slice(binary, 4096, 4096)},
      {"skewed64k", skewed(64 * 1024, 1)},
      {"twoSymbols20000", twoSymbols(20000, 2)},
      {"oneDominant30000", oneDominant(30000, 3)},
      {"uniform128k", uniformBytes(128 * 1024, 4)},
  };
}

}  // namespace entropy_inputs
