#pragma once

// Writers of entropy-coded test inputs, built from the decoding rules so that
// decoder tests can describe their inputs by value: normalized-count headers,
// backward bit streams, and two-state FSE streams encoded with a decoding table.
//
// Test code only: the writers check little and favour clarity over speed.
// Thread: no shared state.

#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <vector>

#include "zstd/common/FseDecompress.h"

namespace entropy_test {

// Appends fields from the least significant bit of the first byte upwards.
class ForwardBitWriter {
 public:
  void write(uint32_t value, unsigned nbBits) {
    for (unsigned i = 0; i < nbBits; ++i) {
      if (bitPos_ % 8 == 0) {
        bytes_.push_back(0);
      }
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bitPos_ % 8));
      ++bitPos_;
    }
  }
  size_t bitCount() const { return bitPos_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bitPos_ = 0;
};

// A backward stream: fields written in order come out of the reader last
// first; finish() adds the stop bit.
class BackwardBitWriter {
 public:
  void write(uint32_t value, unsigned nbBits) { bits_.write(value, nbBits); }
  std::vector<uint8_t> finish() {
    bits_.write(1, 1);
    return bits_.bytes();
  }

 private:
  ForwardBitWriter bits_;
};

// The normalized-count header of counts[0..last nonzero] (-1 for "less than
// one") with accuracy log tableLog, which a valid header fills: 2^tableLog.
// Counts that fall short give a header cut off after the last of them, for
// tests of decoders that refuse it.
inline std::vector<uint8_t> writeNCount(const std::vector<short>& counts, unsigned tableLog) {
  ForwardBitWriter out;
  out.write(tableLog - FSE_MIN_TABLELOG, 4);
  int remaining = (1 << tableLog) + 1;
  int threshold = 1 << tableLog;
  unsigned nbBits = tableLog + 1;
  size_t s = 0;
  while (remaining > 1) {
    if (s >= counts.size()) {
      break;
    }
    const int count = counts[s];
    const int value = count + 1;
    const int small = 2 * threshold - 1 - remaining;
    if (value < small) {
      out.write(static_cast<uint32_t>(value), nbBits - 1);
    } else if (value < threshold) {
      out.write(static_cast<uint32_t>(value), nbBits);
    } else {
      out.write(static_cast<uint32_t>(value + small), nbBits);
    }
    remaining -= count < 0 ? -count : count;
    while (remaining < threshold) {
      --nbBits;
      threshold >>= 1;
    }
    ++s;
    if (count == 0) {
      size_t run = 0;
      while (s + run < counts.size() && counts[s + run] == 0) {
        ++run;
      }
      s += run;
      for (; run >= 3; run -= 3) {
        out.write(3, 2);
      }
      out.write(static_cast<uint32_t>(run), 2);
    }
  }
  return out.bytes();
}

// Encodes symbols (at least 2) for FSE_decompress_usingDTable with table dt:
// two interleaved states, the first symbol from state 1. Throws when the
// table cannot give the sequence (a symbol absent, or a next-to-last symbol
// whose every cell reads 0 bits, which could not end the stream).
inline std::vector<uint8_t> encodeTwoStates(const FSE_DTable* dt,
                                            const std::vector<uint8_t>& symbols) {
  const unsigned tableLog = FSE_getDTableHeader(dt).tableLog;
  const size_t tableSize = size_t{1} << tableLog;
  const size_t n = symbols.size();
  if (n < 2) {
    throw std::invalid_argument("two symbols at least");
  }
  auto findCell = [&](uint8_t symbol, auto accept) -> size_t {
    for (size_t u = 0; u < tableSize; ++u) {
      const FSE_decode_t cell = FSE_getCell(dt, u);
      if (cell.symbol == symbol && accept(cell)) {
        return u;
      }
    }
    throw std::invalid_argument("no cell for the symbol");
  };
  // state[i] is the cell that yields symbols[i]; bits[i] moves it to state[i + 2].
  std::vector<size_t> state(n);
  std::vector<uint32_t> bits(n);
  state[n - 1] = findCell(symbols[n - 1], [](FSE_decode_t) { return true; });
  state[n - 2] = findCell(symbols[n - 2], [](FSE_decode_t c) { return c.nbBits > 0; });
  for (size_t i = n - 2; i-- > 0;) {
    const size_t target = state[i + 2];
    state[i] = findCell(symbols[i], [&](FSE_decode_t c) {
      return c.newState <= target && target < c.newState + (size_t{1} << c.nbBits);
    });
    bits[i] = static_cast<uint32_t>(target - FSE_getCell(dt, state[i]).newState);
  }
  BackwardBitWriter out;
  for (size_t i = n - 2; i-- > 0;) {
    out.write(bits[i], FSE_getCell(dt, state[i]).nbBits);
  }
  out.write(static_cast<uint32_t>(state[1]), tableLog);
  out.write(static_cast<uint32_t>(state[0]), tableLog);
  return out.finish();
}

}  // namespace entropy_test
