#pragma once

// Test-only writers for sequences sections: a backward bit writer, an
// encoder that turns (literal length, match length, Offset_Value) triples
// into a bitstream for any three decoding tables in force, and a plain
// byte-at-a-time executor to compare the decoders with.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zstd/common/test/EntropyTestWriters.h"
#include "zstd/decompress/SequenceTables.h"

namespace zstd_test {

// Appends fields from the least significant end upwards; finish() adds the
// end marker. A reader then meets the fields in the reverse order.
class BackwardBitWriter {
 public:
  void add(uint64_t value, unsigned nbBits) {
    for (unsigned i = 0; i < nbBits; ++i) bits_.push_back((value >> i) & 1);
  }
  // The stream with its end marker, plus `spare` zero bits before the marker
  // (spare bits that a decoder must refuse).
  std::vector<uint8_t> finish(unsigned spare = 0) const {
    std::vector<bool> all = bits_;
    for (unsigned i = 0; i < spare; ++i) all.insert(all.begin(), false);
    all.push_back(true);
    std::vector<uint8_t> out((all.size() + 7) / 8, 0);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i]) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return out;
  }

 private:
  std::vector<bool> bits_;
};

struct Sequence {
  uint32_t litLength;
  uint32_t matchLength;
  uint32_t offsetValue;  // offset + 3, or a repeat code 1..3
};

inline unsigned highBit(uint32_t v) { return 31 - static_cast<unsigned>(__builtin_clz(v)); }

// Code of a length for the given base/bits tables: the last code whose base
// does not exceed the value.
inline unsigned codeOf(uint32_t value, const uint32_t* base, unsigned maxCode) {
  unsigned code = 0;
  while (code < maxCode && base[code + 1] <= value) ++code;
  return code;
}

struct Coded {
  unsigned code;
  uint32_t extra;
  unsigned extraBits;
};

inline Coded codeLitLength(uint32_t ll) {
  const unsigned c = codeOf(ll, LL_base, MaxLL);
  return {c, ll - LL_base[c], LL_bits[c]};
}
inline Coded codeMatchLength(uint32_t ml) {
  const unsigned c = codeOf(ml, ML_base, MaxML);
  return {c, ml - ML_base[c], ML_bits[c]};
}
inline Coded codeOffsetValue(uint32_t ov) {
  const unsigned c = highBit(ov);
  return {c, ov - (uint32_t{1} << c), c};
}

// One kind's table seen from the writer's side.
class TableEncoder {
 public:
  TableEncoder(const ZSTD_seqSymbol* table, const uint32_t* base, const uint32_t* bits)
      : cells_(table + 1), log_(ZSTD_seqTableLog(table)), base_(base), bits_(bits) {}

  bool decodes(size_t state, unsigned code) const {
    return cells_[state].baseValue == base_[code] && cells_[state].nbAdditionalBits == bits_[code];
  }
  // Some state that decodes `code`.
  size_t anyStateOf(unsigned code) const {
    for (size_t s = 0; s < (size_t{1} << log_); ++s)
      if (decodes(s, code)) return s;
    ADD_FAILURE() << "code " << code << " is not in the table";
    return 0;
  }
  // Moves from `state` to a state of `code`, writing the bits that lead a
  // decoder from that state to the current one.
  void encode(size_t* state, unsigned code, BackwardBitWriter* out) const {
    for (size_t s = 0; s < (size_t{1} << log_); ++s) {
      if (!decodes(s, code)) continue;
      const size_t low = cells_[s].nextState;
      if (*state >= low && *state < low + (size_t{1} << cells_[s].nbBits)) {
        out->add(*state - low, cells_[s].nbBits);
        *state = s;
        return;
      }
    }
    ADD_FAILURE() << "no transition to code " << code;
  }
  unsigned log() const { return log_; }

 private:
  const ZSTD_seqSymbol* cells_;
  unsigned log_;
  const uint32_t* base_;
  const uint32_t* bits_;
};

// The bitstream of `seqs` for the tables ll, of, ml (header cell first).
inline std::vector<uint8_t> encodeSequences(const std::vector<Sequence>& seqs,
                                            const ZSTD_seqSymbol* ll, const ZSTD_seqSymbol* of,
                                            const ZSTD_seqSymbol* ml, unsigned spareBits = 0) {
  const TableEncoder llEnc(ll, LL_base, LL_bits), ofEnc(of, OF_base, OF_bits),
      mlEnc(ml, ML_base, ML_bits);
  BackwardBitWriter w;
  auto extras = [&w](const Coded& l, const Coded& m, const Coded& o) {
    w.add(l.extra, l.extraBits);
    w.add(m.extra, m.extraBits);
    w.add(o.extra, o.extraBits);
  };
  const Sequence& last = seqs.back();
  Coded l = codeLitLength(last.litLength), m = codeMatchLength(last.matchLength),
        o = codeOffsetValue(last.offsetValue);
  size_t llState = llEnc.anyStateOf(l.code), mlState = mlEnc.anyStateOf(m.code),
         ofState = ofEnc.anyStateOf(o.code);
  extras(l, m, o);
  for (size_t i = seqs.size() - 1; i-- > 0;) {
    l = codeLitLength(seqs[i].litLength);
    m = codeMatchLength(seqs[i].matchLength);
    o = codeOffsetValue(seqs[i].offsetValue);
    ofEnc.encode(&ofState, o.code, &w);
    mlEnc.encode(&mlState, m.code, &w);
    llEnc.encode(&llState, l.code, &w);
    extras(l, m, o);
  }
  w.add(mlState, mlEnc.log());
  w.add(ofState, ofEnc.log());
  w.add(llState, llEnc.log());
  return w.finish(spareBits);
}

// Offset_Value for `offset` given the repeat offsets, and the repeat offsets
// afterwards, as an encoder would choose them (repeat codes when possible).
inline uint32_t chooseOffsetValue(uint32_t offset, uint32_t litLength, uint32_t rep[3]) {
  const bool ll0 = litLength == 0;
  // Candidates in Offset_Value order 1, 2, 3.
  const uint32_t cand[3] = {ll0 ? rep[1] : rep[0], ll0 ? rep[2] : rep[1],
                            ll0 ? rep[0] - 1 : rep[2]};
  for (uint32_t v = 0; v < 3; ++v) {
    if (cand[v] != offset || offset == 0) continue;
    const uint32_t idx = v + ll0;  // index into (R1, R2, R3, R1 - 1)
    if (idx == 0) return 1;
    if (idx != 1) rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = offset;
    return v + 1;
  }
  rep[2] = rep[1];
  rep[1] = rep[0];
  rep[0] = offset;
  return offset + 3;
}

// A normalized-count header of probs with accuracy log tableLog.
inline std::vector<uint8_t> writeNCount(unsigned tableLog, const std::vector<int>& probs) {
  return entropy_test::writeNCount(std::vector<short>(probs.begin(), probs.end()), tableLog);
}

}  // namespace zstd_test
