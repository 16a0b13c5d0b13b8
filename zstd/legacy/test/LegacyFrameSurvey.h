#pragma once

// Test-only: counts the block types, literals types and sequence table
// modes of a frame in the older formats, to show which forms a test covers.

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace legacy_survey {

// Keys: "block:<0..2>", "lit:<0..3>" (each format's own literals types),
// "huf:1" and "huf:4" (Huffman streams), "mode:<0..3>" (sequence table modes
// of all three kinds), "seq:none".
inline std::map<std::string, int> survey(unsigned format, const std::vector<uint8_t>& f) {
  std::map<std::string, int> n;
  size_t pos;
  const uint8_t d = f[4];
  if (format <= 5) {
    pos = 5;
  } else if (format == 6) {
    const size_t fcs[4] = {0, 1, 2, 8};
    pos = 5 + fcs[d >> 6];
  } else {
    const bool single = d & 0x20;
    const size_t ids[4] = {0, 1, 2, 4};
    const size_t fcs[4] = {single ? size_t{1} : 0, 2, 4, 8};
    pos = 5 + (single ? 0 : 1) + ids[d & 3] + fcs[d >> 6];
  }
  while (pos + 3 <= f.size()) {
    const unsigned type = f[pos] >> 6;
    const size_t size = (size_t{f[pos] & 7u} << 16) | (size_t{f[pos + 1]} << 8) | f[pos + 2];
    pos += 3;
    if (type == 3) break;
    ++n["block:" + std::to_string(type)];
    if (type == 0 && format == 4) {
      // Format 4: the literals type in the low bits of a little-endian header.
      const uint8_t* b = &f[pos];
      const unsigned lt = b[0] & 3;
      ++n["lit:" + std::to_string(lt)];
      const uint64_t h = b[0] | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24 |
                         uint64_t{b[4]} << 32;
      const size_t lh = lt == 0 ? 5 + ((h >> 21) & 0x7FFFF) : lt == 1 ? 3 + ((h & 0xFFFFFF) >> 2) : 4;
      if (lt == 0) ++n["huf:4"];
      const uint8_t* s = b + lh;
      if ((s[0] | s[1] << 8) == 0) ++n["seq:none"];
      for (int k = 0; k < 3; ++k) ++n["mode:" + std::to_string((s[2] >> (6 - 2 * k)) & 3)];
    } else if (type == 0) {
      const uint8_t* b = &f[pos];
      const unsigned lt = b[0] >> 6, sf = (b[0] >> 4) & 3;
      ++n["lit:" + std::to_string(lt)];
      size_t lh;
      if (lt < 2) {
        const size_t hs[4] = {3, 3, 4, 5};
        lh = hs[sf];
        size_t c = sf < 2 ? ((b[1] & 3u) << 8 | b[2]) : sf == 2 ? ((b[2] & 63u) << 8 | b[3])
                                                                : ((b[2] & 3u) << 16 | b[3] << 8 | b[4]);
        lh += c;
        if (lt == 0) ++n[sf == 1 ? "huf:1" : "huf:4"];
      } else {
        const size_t hs[4] = {1, 1, 2, 3};
        size_t r = sf < 2 ? (b[0] & 31u) : sf == 2 ? ((b[0] & 15u) << 8 | b[1])
                                                   : ((b[0] & 15u) << 16 | b[1] << 8 | b[2]);
        lh = hs[sf] + (lt == 2 ? r : 1);
      }
      const uint8_t* s = b + lh;
      if (s[0] == 0) {
        ++n["seq:none"];
      } else {
        const size_t skip = s[0] < 128 ? 1 : s[0] == 255 && format != 5 ? 3 : 2;
        const uint8_t m = s[skip];
        for (int k = 0; k < 3; ++k) ++n["mode:" + std::to_string((m >> (6 - 2 * k)) & 3)];
      }
    }
    pos += type == 2 ? 1 : size;
  }
  return n;
}

}  // namespace legacy_survey
