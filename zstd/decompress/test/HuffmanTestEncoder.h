#pragma once

// Test and benchmark fixture: a small, slow Huffman encoder that writes tree
// descriptions (direct or FSE-compressed weights) and one or four streams, so
// that the decoders can be checked on real data. It is not the library's
// compressor; it favours plainness over speed and ratio.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <vector>

namespace huffman_fixture {

using Bytes = std::vector<uint8_t>;

// Appends fields from the least significant bit upwards.
class BitWriter {
 public:
  void write(uint64_t value, unsigned nbBits) {
    for (unsigned i = 0; i < nbBits; ++i) writeBit((value >> i) & 1);
  }
  void writeBit(unsigned bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | bit << used_);
    used_ = (used_ + 1) & 7;
  }
  // End marker: a 1 bit, then zeros up to the byte boundary.
  Bytes finishBackward() {
    writeBit(1);
    used_ = 0;
    return bytes_;
  }
  Bytes finishForward() { return bytes_; }

 private:
  Bytes bytes_;
  unsigned used_ = 0;
};

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Code {
  uint32_t value = 0;
  unsigned nbBits = 0;
};

// A prefix code for one alphabet, in the format's canonical layout.
struct HuffmanCode {
  std::array<uint8_t, 256> weight{};  // 0 for absent symbols
  std::array<Code, 256> code{};
  unsigned tableLog = 0;
  unsigned lastSymbol = 0;  // highest symbol of nonzero weight, its weight implied
};

inline unsigned highBit(uint32_t v) { return 31 - static_cast<unsigned>(__builtin_clz(v)); }

// Code lengths of a Huffman tree over counts; counts are halved until no
// code is longer than maxBits.
inline std::array<unsigned, 256> codeLengths(std::array<uint64_t, 256> counts, unsigned maxBits) {
  for (;;) {
    struct Node {
      uint64_t count;
      int left, right;
    };
    std::vector<Node> nodes;
    using Entry = std::pair<uint64_t, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (int s = 0; s < 256; ++s) {
      if (counts[s] == 0) continue;
      queue.push({counts[s], static_cast<int>(nodes.size())});
      nodes.push_back({counts[s], -1 - s, 0});
    }
    while (queue.size() > 1) {
      const Entry a = queue.top();
      queue.pop();
      const Entry b = queue.top();
      queue.pop();
      queue.push({a.first + b.first, static_cast<int>(nodes.size())});
      nodes.push_back({a.first + b.first, a.second, b.second});
    }
    std::array<unsigned, 256> lengths{};
    unsigned maxLength = 0;
    std::vector<std::pair<int, unsigned>> stack{{queue.top().second, 0}};
    while (!stack.empty()) {
      const auto [index, depth] = stack.back();
      stack.pop_back();
      const Node& node = nodes[index];
      if (node.left < 0) {
        lengths[-1 - node.left] = depth;
        maxLength = std::max(maxLength, depth);
      } else {
        stack.push_back({node.left, depth + 1});
        stack.push_back({node.right, depth + 1});
      }
    }
    if (maxLength <= maxBits) return lengths;
    for (uint64_t& c : counts)
      if (c != 0) c = (c + 1) / 2;
  }
}

// The canonical code of given weights (a complete prefix code).
inline HuffmanCode codeFromWeights(const std::array<uint8_t, 256>& weights) {
  HuffmanCode hc;
  hc.weight = weights;
  uint32_t total = 0;
  for (unsigned s = 0; s < 256; ++s) {
    if (weights[s] == 0) continue;
    total += 1u << (weights[s] - 1);
    hc.lastSymbol = s;
  }
  hc.tableLog = highBit(total);
  // Lowest weights first, by symbol within a weight.
  uint32_t next = 0;
  for (unsigned w = 1; w <= hc.tableLog; ++w) {
    for (unsigned s = 0; s < 256; ++s) {
      if (hc.weight[s] != w) continue;
      hc.code[s] = Code{next >> (w - 1), hc.tableLog + 1 - w};
      next += 1u << (w - 1);
    }
  }
  return hc;
}

// The code of data's byte histogram (at least two distinct bytes are
// ensured by giving a neighbour of a lone byte a count of one).
inline HuffmanCode buildCode(const Bytes& data, unsigned maxBits = 11) {
  std::array<uint64_t, 256> counts{};
  for (uint8_t b : data) ++counts[b];
  if (std::count(counts.begin(), counts.end(), 0u) >= 255) {
    const unsigned lone = data.empty() ? 0 : data[0];
    counts[lone] += 1;
    counts[(lone + 1) & 255] = 1;
  }
  const std::array<unsigned, 256> lengths = codeLengths(counts, maxBits);
  unsigned tableLog = 0;
  for (unsigned s = 0; s < 256; ++s) tableLog = std::max(tableLog, lengths[s]);
  std::array<uint8_t, 256> weights{};
  for (unsigned s = 0; s < 256; ++s)
    if (lengths[s] != 0) weights[s] = static_cast<uint8_t>(tableLog + 1 - lengths[s]);
  return codeFromWeights(weights);
}

// Weights given directly, two per byte, high nibble first.
inline Bytes directDescription(const HuffmanCode& hc) {
  const unsigned n = hc.lastSymbol;
  if (n < 1 || n > 128) std::abort();
  Bytes out{static_cast<uint8_t>(127 + n)};
  for (unsigned i = 0; i < n; i += 2) {
    const unsigned second = i + 1 < n ? hc.weight[i + 1] : 0;
    out.push_back(static_cast<uint8_t>(hc.weight[i] << 4 | second));
  }
  return out;
}

// Weights compressed with a two-state FSE code of accuracy log 6.
inline Bytes fseDescription(const HuffmanCode& hc) {
  constexpr unsigned kLog = 6;
  constexpr unsigned kSize = 1u << kLog;
  const unsigned n = hc.lastSymbol;
  if (n < 2) std::abort();
  std::array<unsigned, 16> histogram{};
  for (unsigned i = 0; i < n; ++i) ++histogram[hc.weight[i]];
  // A lone weight value gets a neighbour of probability 1: a state update
  // must read at least one bit for the stream's end to be seen.
  if (std::count(histogram.begin(), histogram.end(), 0u) == 15) {
    const unsigned lone = hc.weight[0];
    histogram[lone == 11 ? 10 : lone + 1] = 1;
  }
  unsigned last = 0;
  for (unsigned v = 0; v < 16; ++v)
    if (histogram[v] != 0) last = v;

  std::array<int, 16> norm{};
  unsigned total = 0;
  for (unsigned v = 0; v <= last; ++v) total += histogram[v];
  int sum = 0;
  for (unsigned v = 0; v <= last; ++v) {
    if (histogram[v] == 0) continue;
    norm[v] = std::max(1, static_cast<int>(histogram[v] * kSize / total));
    sum += norm[v];
  }
  while (sum != static_cast<int>(kSize)) {
    const auto largest = std::max_element(norm.begin(), norm.end()) - norm.begin();
    norm[largest] += sum < static_cast<int>(kSize) ? 1 : -1;
    sum += sum < static_cast<int>(kSize) ? 1 : -1;
  }

  // The normalized counts, as the format's forward bit fields.
  BitWriter header;
  header.write(kLog - 5, 4);
  int remaining = kSize;
  for (unsigned v = 0; v <= last;) {
    const unsigned value = static_cast<unsigned>(norm[v] + 1);
    const unsigned r = static_cast<unsigned>(remaining) + 1;
    const unsigned nb = highBit(r) + 1;
    const unsigned low = (1u << nb) - 1 - r;
    const unsigned half = 1u << (nb - 1);
    if (value < low) {
      header.write(value, nb - 1);
    } else if (value < half) {
      header.write(value, nb);
    } else {
      header.write(value + low, nb);
    }
    remaining -= norm[v];
    ++v;
    if (norm[v - 1] == 0) {
      unsigned zeros = 0;
      while (norm[v + zeros] == 0) ++zeros;
      for (unsigned z = zeros;; z -= 3) {
        header.write(std::min(z, 3u), 2);
        if (z < 3) break;
      }
      v += zeros;
    }
  }
  const Bytes counts = header.finishForward();

  // Decoding table of the counts, then the encoder's steps through it.
  std::array<unsigned, kSize> symbolOf{};
  unsigned pos = 0;
  const unsigned step = (kSize >> 1) + (kSize >> 3) + 3;
  for (unsigned v = 0; v <= last; ++v) {
    for (int i = 0; i < norm[v]; ++i) {
      symbolOf[pos] = v;
      pos = (pos + step) & (kSize - 1);
    }
  }
  std::array<unsigned, kSize> nbBitsOf{}, baselineOf{};
  std::array<unsigned, 16> nextCount{};
  for (unsigned v = 0; v <= last; ++v) nextCount[v] = static_cast<unsigned>(norm[v]);
  for (unsigned u = 0; u < kSize; ++u) {
    const unsigned x = nextCount[symbolOf[u]]++;
    nbBitsOf[u] = kLog - highBit(x);
    baselineOf[u] = (x << nbBitsOf[u]) - kSize;
  }
  const auto firstRowOf = [&](unsigned v) {
    unsigned u = 0;
    while (symbolOf[u] != v) ++u;
    return u;
  };

  struct Field {
    unsigned value, nbBits;
  };
  std::vector<Field> fields;
  unsigned state[2];  // [parity]: the states that decode even and odd indices
  state[(n - 1) & 1] = firstRowOf(hc.weight[n - 1]);
  state[(n - 2) & 1] = firstRowOf(hc.weight[n - 2]);
  for (unsigned i = n - 2; i-- > 0;) {
    const unsigned t = state[i & 1];
    unsigned u = 0;
    while (symbolOf[u] != hc.weight[i] || t < baselineOf[u] ||
           t >= baselineOf[u] + (1u << nbBitsOf[u]))
      ++u;
    fields.push_back({t - baselineOf[u], nbBitsOf[u]});
    state[i & 1] = u;
  }
  BitWriter stream;
  for (const Field& f : fields) stream.write(f.value, f.nbBits);
  stream.write(state[1], kLog);
  stream.write(state[0], kLog);
  const Bytes bits = stream.finishBackward();

  if (counts.size() + bits.size() >= 128) std::abort();
  Bytes out = concat(counts, bits);
  out.insert(out.begin(), static_cast<uint8_t>(counts.size() + bits.size()));
  return out;
}

// The direct form when the alphabet allows it, unless FSE is asked for.
inline Bytes description(const HuffmanCode& hc, bool preferFse = false) {
  return (hc.lastSymbol <= 128 && !preferFse) || hc.lastSymbol < 2 ? directDescription(hc)
                                                                   : fseDescription(hc);
}

// One backward stream: codes written last symbol first, then the end marker.
inline Bytes encodeStream(const HuffmanCode& hc, const uint8_t* data, size_t size) {
  BitWriter w;
  for (size_t i = size; i-- > 0;) w.write(hc.code[data[i]].value, hc.code[data[i]].nbBits);
  return w.finishBackward();
}

// Jump table and four streams over segments of ceil(size / 4) bytes.
inline Bytes encodeFourStreams(const HuffmanCode& hc, const Bytes& data) {
  const size_t seg = (data.size() + 3) / 4;
  Bytes streams[4];
  for (size_t k = 0; k < 4; ++k) {
    const size_t begin = std::min(data.size(), k * seg);
    const size_t end = k == 3 ? data.size() : std::min(data.size(), (k + 1) * seg);
    streams[k] = encodeStream(hc, data.data() + begin, end - begin);
  }
  Bytes out;
  for (size_t k = 0; k < 3; ++k) {
    if (streams[k].size() > 0xFFFF) std::abort();
    out.push_back(static_cast<uint8_t>(streams[k].size()));
    out.push_back(static_cast<uint8_t>(streams[k].size() >> 8));
  }
  for (const Bytes& s : streams) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Up to size bytes of a file from offset on (empty when it cannot be read).
inline Bytes readFile(const char* path, size_t offset = 0, size_t size = SIZE_MAX) {
  Bytes out;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return out;
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) {
    uint8_t buffer[65536];
    size_t n;
    while (out.size() < size &&
           (n = std::fread(buffer, 1, std::min(sizeof(buffer), size - out.size()), f)) > 0)
      out.insert(out.end(), buffer, buffer + n);
  }
  std::fclose(f);
  return out;
}

}  // namespace huffman_fixture
