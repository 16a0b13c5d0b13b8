#pragma once

// Small helpers shared by the codec tests.

#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "corval/io/IOBuf.h"
#include "corval/io/compression/Codec.h"

namespace corval::io::test {

// Runs `f` and expects it to throw E with exactly `message`.
template <class E, class F>
void expectThrowWith(F f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "expected " << message;
  } catch (const E& e) {
    EXPECT_EQ(message, e.what());
  }
}

// A chain holding `text` in elements of `elementSize` bytes (the last may be
// shorter); an empty text gives one empty element.
inline std::unique_ptr<IOBuf> chainOf(const std::string& text, size_t elementSize) {
  auto head = IOBuf::copyBuffer(text.data(), std::min(elementSize, text.size()));
  for (size_t pos = head->length(); pos < text.size(); pos += elementSize) {
    head->prependChain(
        IOBuf::copyBuffer(text.data() + pos, std::min(elementSize, text.size() - pos)));
  }
  return head;
}

inline std::unique_ptr<IOBuf> chainOf(const std::string& text) {
  return chainOf(text, text.size() == 0 ? 1 : text.size());
}

// Text that compresses, but not to nothing.
inline std::string sampleText(size_t n, unsigned seed = 1) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ",
                                       "zeta ",  "eta ",  "theta ", "\n"};
  std::mt19937 gen(seed);
  std::string out;
  while (out.size() < n) {
    out += kWords[gen() % 9];
  }
  out.resize(n);
  return out;
}

inline std::string randomBytes(size_t n, unsigned seed = 2) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) {
    c = static_cast<char>(gen());
  }
  return out;
}

}  // namespace corval::io::test
