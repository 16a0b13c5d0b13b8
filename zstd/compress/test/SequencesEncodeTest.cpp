/*
 * Checks how the sequence section of a compressed block is encoded: which table mode is chosen,
 * how a table is built, how the bitstream is written, and whether whole block bodies decode to
 * their input. The first half passes code arrays through `Counts` to the chooser, together with an
 * `FSE_repeat` that the chooser reads and may change. The second half builds frames or single
 * blocks, largely from real files, and lets the decoder judge them. Tables of an earlier block go
 * in as `prev` and come out as `next`; a store needs its sequences and last literals before it is
 * encoded.
 */
#include "zstd/compress/SequencesEncode.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zstd/compress/test/BlockBodyFrame.h"
#include "zstd/compress/test/MachineFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Counts of a code array, as the block step takes them.
struct Counts {
  // Two codes of 7 give count[7] = 2, maxCode = 7 and mostFrequent = 2; an empty array leaves
  // everything at zero. Codes must not exceed MaxSeq, the last index of `count`.
  explicit Counts(const Bytes& codes) {
    for (uint8_t c : codes) {
      ++count[c];
      if (c > maxCode) maxCode = c;
    }
    for (unsigned s = 0; s <= maxCode; ++s) mostFrequent = std::max<size_t>(mostFrequent, count[s]);
  }
  // These initialisers run before the constructor body, which counts upwards from the zeros.
  unsigned count[MaxSeq + 1] = {};
  unsigned maxCode = 0;
  size_t mostFrequent = 0;
};

// Codes drawn with a skew: code k about twice as often as code k + 1,
// starting at `first`.
Bytes skewedCodes(size_t n, unsigned first, unsigned last, uint32_t seed) {
  // The draw gives k with probability 1 / 2^(k + 1), so `first` gets about half of the codes, the
  // next a quarter, and `last` collects the whole tail through min(). The fixed seed repeats the
  // same codes in each run, which the exact modes expected by the tests rely on.
  std::mt19937 rng(seed);
  std::geometric_distribution<unsigned> dist(0.5);
  Bytes codes(n);
  for (auto& c : codes) c = static_cast<uint8_t>(std::min(last, first + dist(rng)));
  return codes;
}

struct LiteralLengthKind {
  // Fixes the log and the default distribution to those of literal lengths, so a test varies only
  // codes, strategy, old table and policy. `repeat` goes in as the state of the old table and
  // comes back as the state for the next block.
  static ZSTD_tableMode choose(FSE_repeat* repeat, const Bytes& codes, ZSTD_strategy strategy,
                               const FSE_CTable* prev = nullptr,
                               ZSTD_defaultPolicy_e allowed = ZSTD_defaultAllowed) {
    const Counts c(codes);
    return ZSTD_chooseTableMode(repeat, c.count, c.maxCode, c.mostFrequent, codes.size(), LLFSELog,
                                prev, LL_defaultNorm, LL_DEFAULTNORMLOG, allowed, strategy);
  }
};

// A literal-length table built for codes in compressed mode.
std::vector<FSE_CTable> compressedTable(const Bytes& codes) {
  Counts c(codes);
  // The macro gives the size in 32-bit units, which is also what the vector counts in.
  std::vector<FSE_CTable> table(FSE_CTABLE_SIZE_U32(LLFSELog, MaxLL));
  alignas(4) uint8_t workspace[ZSTD_ENTROPY_WORKSPACE_SIZE];
  // Receives the serialised form of the table, which is dropped; callers use only the encoding
  // table.
  uint8_t description[600];
  const size_t r = ZSTD_buildSequenceTable(
      description, sizeof description, table.data(), LLFSELog, set_compressed, c.count, c.maxCode,
      codes.data(), codes.size(), LL_defaultNorm, LL_DEFAULTNORMLOG, ZSTD_LL_DEFAULT_CODE_MAX,
      nullptr, 0, workspace, sizeof workspace);
  // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
  // in a function that returns one.
  EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
  return table;
}

TEST(SequencesEncodeTest, CostPerProbability) {
  // Entry 0 is checked only here, since the formula in the loop divides by n.
  EXPECT_EQ(ZSTD_costPerProbability[0], 0u);
  EXPECT_EQ(ZSTD_costPerProbability[1], 2048u);
  EXPECT_EQ(ZSTD_costPerProbability[2], 1792u);
  EXPECT_EQ(ZSTD_costPerProbability[128], 256u);
  EXPECT_EQ(ZSTD_costPerProbability[255], 1u);
  for (unsigned n = 1; n < 256; ++n) {
    // Cost in 1/256 bit of a code with probability n / 256: n = 128 costs one bit, 256, and n = 1
    // costs eight, 2048. The tiny addend keeps a power of two from being floored one too low if
    // log2 lands just under the whole number.
    const double bits = 256.0 * log2(256.0 / n);
    EXPECT_EQ(ZSTD_costPerProbability[n], static_cast<unsigned>(floor(bits + 1e-9))) << n;
  }
}

TEST(SequencesEncodeTest, PredefinedDistributionsFillTheirTables) {
  struct Case {
    const short* norm;
    unsigned maxCode;
    unsigned log;
  };
  const Case cases[] = {{LL_defaultNorm, ZSTD_LL_DEFAULT_CODE_MAX, LL_DEFAULTNORMLOG},
                        {OF_defaultNorm, ZSTD_OF_DEFAULT_CODE_MAX, OF_DEFAULTNORMLOG},
                        {ML_defaultNorm, ZSTD_ML_DEFAULT_CODE_MAX, ML_DEFAULTNORMLOG}};
  for (const Case& c : cases) {
    int cells = 0;
    // A negative entry marks a very low probability that still takes one cell. The cells have to
    // add up to exactly the table size, so a log of 6 needs 64.
    for (unsigned s = 0; s <= c.maxCode; ++s) cells += c.norm[s] < 0 ? 1 : c.norm[s];
    EXPECT_EQ(cells, 1 << c.log);
  }
}

TEST(SequencesEncodeTest, OneCodeForEverySequence) {
  // Starts from a state other than none, so that the reset to none is visible.
  FSE_repeat repeat = FSE_repeat_check;
  // Two sequences: the predefined table is cheaper than a mode byte's code.
  EXPECT_EQ(LiteralLengthKind::choose(&repeat, Bytes(2, 7), ZSTD_fast), set_basic);
  EXPECT_EQ(repeat, FSE_repeat_none);
  repeat = FSE_repeat_valid;
  // One more sequence tips the choice to a run, whatever the state of the old table. Neither mode
  // leaves a table to repeat, hence none after both calls.
  EXPECT_EQ(LiteralLengthKind::choose(&repeat, Bytes(3, 7), ZSTD_btultra), set_rle);
  EXPECT_EQ(repeat, FSE_repeat_none);

  // The run's code is the one byte written.
  std::vector<FSE_CTable> table(FSE_CTABLE_SIZE_U32(LLFSELog, MaxLL));
  const Bytes codes(3, 7);
  Counts c(codes);
  // The 0xA5 bytes are sentinels: out[1] must keep its value, since the capacity passed is 1.
  uint8_t out[4] = {0, 0xA5, 0xA5, 0xA5};
  // Run mode gets neither an old table nor a workspace, so it has to work without both.
  EXPECT_EQ(ZSTD_buildSequenceTable(out, 1, table.data(), LLFSELog, set_rle, c.count, c.maxCode,
                                    codes.data(), codes.size(), LL_defaultNorm, LL_DEFAULTNORMLOG,
                                    ZSTD_LL_DEFAULT_CODE_MAX, nullptr, 0, nullptr, 0),
            1u);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 0xA5);
  // With no room for that one byte the result is an error code, not a size of 0.
  EXPECT_EQ(
      ZSTD_getErrorCode(ZSTD_buildSequenceTable(
          out, 0, table.data(), LLFSELog, set_rle, c.count, c.maxCode, codes.data(), codes.size(),
          LL_defaultNorm, LL_DEFAULTNORMLOG, ZSTD_LL_DEFAULT_CODE_MAX, nullptr, 0, nullptr, 0)),
      ZSTD_error_dstSize_tooSmall);

  // Offsets beyond the predefined distribution: never predefined, a single
  // code is a run even for two sequences.
  const Bytes far(2, 29);
  Counts f(far);
  repeat = FSE_repeat_none;
  EXPECT_EQ(ZSTD_chooseTableMode(&repeat, f.count, f.maxCode, f.mostFrequent, far.size(), OffFSELog,
                                 nullptr, OF_defaultNorm, OF_DEFAULTNORMLOG, ZSTD_defaultDisallowed,
                                 ZSTD_fast),
            set_rle);
}

TEST(SequencesEncodeTest, FastStrategiesTakeThePredefinedTableForFewSequences) {
  struct Case {
    ZSTD_strategy strategy;
    size_t nbSeq;
    ZSTD_tableMode mode;
  };
  // (64 * (10 - strategy)) >> 3: 72 for fast, 64 for dfast, 56 for greedy.
  const Case cases[] = {
      {ZSTD_fast, 60, set_basic},        {ZSTD_fast, 71, set_basic},
      {ZSTD_fast, 72, set_compressed},   {ZSTD_dfast, 60, set_basic},
      {ZSTD_dfast, 63, set_basic},       {ZSTD_dfast, 64, set_compressed},
      {ZSTD_greedy, 56, set_compressed},
  };
  for (const Case& c : cases) {
    // Skewed codes: the most frequent well above nbSeq / 32.
    const Bytes codes = skewedCodes(c.nbSeq, 0, 20, 3);
    FSE_repeat repeat = FSE_repeat_check;
    EXPECT_EQ(LiteralLengthKind::choose(&repeat, codes, c.strategy), c.mode)
        << c.strategy << " " << c.nbSeq;
    // The predefined table leaves nothing to repeat. A new table is left as check: a later block
    // may reuse it only after making sure that it covers the codes of that block.
    EXPECT_EQ(repeat, c.mode == set_basic ? FSE_repeat_none : FSE_repeat_check);
  }
  // A flat distribution (most frequent below nbSeq / 32) is predefined at any count.
  Bytes flat;
  // 2000 codes over 36 values put at most 56 on one value, below 2000 / 32 = 62. The flat rule
  // therefore applies although 2000 is far above the limit of 64 for dfast.
  for (int i = 0; i < 2000; ++i) flat.push_back(static_cast<uint8_t>(i % 36));
  FSE_repeat repeat = FSE_repeat_check;
  EXPECT_EQ(LiteralLengthKind::choose(&repeat, flat, ZSTD_dfast), set_basic);
  // The predefined table not allowed: a new one.
  repeat = FSE_repeat_valid;
  EXPECT_EQ(LiteralLengthKind::choose(&repeat, flat, ZSTD_dfast, nullptr, ZSTD_defaultDisallowed),
            set_compressed);
}

TEST(SequencesEncodeTest, FastStrategiesRepeatAValidTableBelow1000Sequences) {
  // Another seed but the same skew, so the old table suits the codes drawn below.
  const std::vector<FSE_CTable> prev = compressedTable(skewedCodes(5000, 0, 35, 1));
  // Both sides of the limit: 999 sequences repeat the old table, 1000 get a new one although the
  // old one fits about as well.
  for (size_t nbSeq : {size_t{999}, size_t{1000}}) {
    const Bytes codes = skewedCodes(nbSeq, 0, 20, 2);
    FSE_repeat repeat = FSE_repeat_valid;
    const ZSTD_tableMode mode = LiteralLengthKind::choose(&repeat, codes, ZSTD_fast, prev.data());
    EXPECT_EQ(mode, nbSeq < 1000 ? set_repeat : set_compressed) << nbSeq;
    EXPECT_EQ(repeat, nbSeq < 1000 ? FSE_repeat_valid : FSE_repeat_check);
    // A table only checked is not repeated by the fast strategies.
    repeat = FSE_repeat_check;
    EXPECT_EQ(LiteralLengthKind::choose(&repeat, codes, ZSTD_fast, prev.data()), set_compressed);
  }
}

TEST(SequencesEncodeTest, StrongerStrategiesCompareCosts) {
  const Bytes codes = skewedCodes(3000, 0, 20, 5);
  // The same distribution again: the old table costs no description.
  const std::vector<FSE_CTable> same = compressedTable(codes);
  FSE_repeat repeat = FSE_repeat_check;
  // From lazy upwards the cost decides rather than the number of sequences, so the state check is
  // enough for a repeat here, unlike with the fast strategies above.
  EXPECT_EQ(LiteralLengthKind::choose(&repeat, codes, ZSTD_lazy, same.data()), set_repeat);
  EXPECT_EQ(repeat, FSE_repeat_check);
  // A very different distribution: a new table.
  const std::vector<FSE_CTable> other = compressedTable(skewedCodes(3000, 10, 35, 7));
  // `other` has no code below 10, while only about one draw in 1024 for `codes` reaches 10, so the
  // old table lacks nearly everything needed.
  EXPECT_EQ(LiteralLengthKind::choose(&repeat, codes, ZSTD_lazy, other.data()), set_compressed);
  // A table that gives a present code probability 0 is never repeated, even
  // where it would otherwise be cheapest.
  Bytes without = skewedCodes(3000, 0, 20, 6);
  for (auto& c : without) {
    if (c == 9) c = 8;
  }
  const std::vector<FSE_CTable> lacking = compressedTable(without);
  Bytes present = without;
  // `present` and `without` differ in this one place, so the opposite results below come from the
  // missing 9 alone.
  present[100] = 9;
  // Costs are in 1/256 bit. A code that owns a cell costs at most tableLog bits, so tableLog + 1
  // bits marks a code without one; with a log of 9 that is 2560.
  EXPECT_GE(FSE_bitCost(lacking.data(), 9), (FSE_getCTableLog(lacking.data()) + 1) * 256);
  repeat = FSE_repeat_check;
  EXPECT_NE(LiteralLengthKind::choose(&repeat, present, ZSTD_btultra, lacking.data()), set_repeat);
  repeat = FSE_repeat_check;
  EXPECT_EQ(LiteralLengthKind::choose(&repeat, without, ZSTD_btultra, lacking.data()), set_repeat);
  // A table with fewer codes than the largest present is not repeated either.
  const std::vector<FSE_CTable> narrow = compressedTable(skewedCodes(3000, 0, 5, 8));
  // About one code in 64 of `codes` lies above 5, the last code that `narrow` can hold.
  repeat = FSE_repeat_check;
  EXPECT_NE(LiteralLengthKind::choose(&repeat, codes, ZSTD_btultra, narrow.data()), set_repeat);
  // Codes close to the predefined distribution: predefined.
  Bytes predefinedLike;
  for (unsigned s = 0; s <= MaxLL; ++s) {
    // Ten codes per cell reproduce the predefined proportions exactly: a norm of 4 gives 40
    // copies, a negative one 10.
    const int cells = LL_defaultNorm[s] < 0 ? 1 : LL_defaultNorm[s];
    for (int k = 0; k < cells * 10; ++k) predefinedLike.push_back(static_cast<uint8_t>(s));
  }
  repeat = FSE_repeat_check;
  // The old table offered here lacks the codes below 10, so a repeat is no rival; the predefined
  // table only has to beat the cost of describing a new one.
  EXPECT_EQ(LiteralLengthKind::choose(&repeat, predefinedLike, ZSTD_lazy2, other.data()),
            set_basic);
  EXPECT_EQ(repeat, FSE_repeat_none);
}

TEST(SequencesEncodeTest, LastSequencesSingleCodeKeepsItsCell) {
  // Every code 5 but the last sequence's, a 7 that occurs once: its count
  // stays 1, so it keeps a cell for the first state.
  Bytes codes(100, 5);
  codes.push_back(7);
  const std::vector<FSE_CTable> table = compressedTable(codes);
  // The reverse of the check for a missing code: a cost under tableLog + 1 bits shows that 7 has a
  // cell.
  EXPECT_LT(FSE_bitCost(table.data(), 7), (FSE_getCTableLog(table.data()) + 1) * 256);
}

// A sequence store with chosen sequences, over literals of real text.
struct HandStore {
  HandStore() : store(128 * 1024, 3) {}
  // The literals start at offset 1000 of the text on each call, as only the lengths matter. Both
  // other values are stored shifted: add(5, 100, 10) passes 99 for the offset and 10 - 3 = 7 for
  // the match. An offsetValue of 0 or a match shorter than ZSTD_MINMATCH would wrap around, since
  // the types are unsigned.
  void add(size_t litLength, uint32_t offsetValue, size_t matchLength) {
    const std::string& text = headerText();
    seqStore_t* s = store.get();
    ZSTD_storeSequence(s, litLength, reinterpret_cast<const uint8_t*>(text.data()) + 1000,
                       reinterpret_cast<const uint8_t*>(text.data()) + text.size(), offsetValue - 1,
                       matchLength - ZSTD_MINMATCH);
  }
  BlockSequenceStore store;
};

TEST(SequencesEncodeTest, BitstreamNeedsMoreThanEightBytes) {
  HandStore h;
  h.add(5, 100, 10);
  h.add(0, 1, 20);
  seqStore_t* s = h.store.get();
  // Derives the three code arrays from the stored sequences. The bitstream writer reads them, so
  // this has to come first.
  ZSTD_sequencesToCodes(s);
  // The logs 6, 5 and 6 must agree with the ones passed to the builds below, or the tables would
  // not have the right room.
  std::vector<FSE_CTable> ll(FSE_CTABLE_SIZE_U32(6, MaxLL)), of(FSE_CTABLE_SIZE_U32(5, 28)),
      ml(FSE_CTABLE_SIZE_U32(6, MaxML));
  ASSERT_FALSE(ZSTD_isError(FSE_buildCTable(ll.data(), LL_defaultNorm, MaxLL, 6)));
  ASSERT_FALSE(ZSTD_isError(FSE_buildCTable(of.data(), OF_defaultNorm, 28, 5)));
  ASSERT_FALSE(ZSTD_isError(FSE_buildCTable(ml.data(), ML_defaultNorm, MaxML, 6)));
  uint8_t out[32];
  memset(out, 0xA5, sizeof out);
  // Zero and eight bytes are both refused, and the check after the loop shows that a refused call
  // leaves the buffer untouched.
  for (size_t cap : {size_t{0}, size_t{8}}) {
    EXPECT_EQ(ZSTD_getErrorCode(ZSTD_writeSequenceBitstream(
                  out, cap, ml.data(), s->matchLengthCodes, of.data(), s->offsetCodes, ll.data(),
                  s->litLengthCodes, s->firstSequence, 2)),
              ZSTD_error_dstSize_tooSmall);
  }
  for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
  // The same call with 32 bytes succeeds, so the errors above came from the capacity.
  const size_t r = ZSTD_writeSequenceBitstream(out, sizeof out, ml.data(), s->matchLengthCodes,
                                               of.data(), s->offsetCodes, ll.data(),
                                               s->litLengthCodes, s->firstSequence, 2);
  EXPECT_FALSE(ZSTD_isError(r));
  EXPECT_GT(r, 0u);
}

// --- Round trips through our decoder -----------------------------------------

// A decompression context started for blocks outside a frame.
class DCtxGuard {
 public:
  // ZSTD_decompressBlock needs a context that has been begun, because no frame header sets it up
  // here.
  DCtxGuard() : dctx_(ZSTD_createDCtx()) { ZSTD_decompressBegin(dctx_); }
  ~DCtxGuard() { ZSTD_freeDCtx(dctx_); }
  // The guard owns the context; a copy would free it a second time.
  DCtxGuard(const DCtxGuard&) = delete;
  DCtxGuard& operator=(const DCtxGuard&) = delete;
  ZSTD_DCtx* get() { return dctx_; }

 private:
  ZSTD_DCtx* dctx_;
};

const std::string& headerCorpus() {
  // Read and joined on the first call, then kept for the whole run. Tests cut pieces by offset, up
  // to 240000 bytes in, so the list and its order decide which data they see.
  static const std::string text = [] {
    std::string all;
    for (const char* name :
         {"bits/stl_algo.h", "bits/basic_string.h", "bits/stl_tree.h", "bits/regex_compiler.tcc",
          "chrono", "variant", "bits/ranges_algo.h", "bits/hashtable.h"}) {
      all += readMachineFile(std::string("/usr/include/c++/12/") + name);
    }
    return all;
  }();
  return text;
}

const std::string& binaryCorpus() {
  // 1.5 MiB is an upper limit, as substr stops at the end of a shorter library.
  static const std::string bytes = sharedLibraryBytes().substr(0, 1536 * 1024);
  return bytes;
}

void expectRoundTrip(const std::string& data, ZSTD_strategy strategy, size_t blockSize,
                     BlockBodyStats* stats = nullptr, int literalsDisabled = 0) {
  // A failed ASSERT below returns from this helper but not from the test that called it, and
  // `stats` then stays unfilled.
  BlockBodyFrame writer(strategy, literalsDisabled);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const std::vector<uint8_t>& frame = writer.compress(bytes, data.size(), blockSize);
  std::vector<uint8_t> out;
  const std::string error = decodeFrame(frame, data.size(), &out);
  ASSERT_EQ(error, "") << "strategy " << strategy;
  ASSERT_EQ(out.size(), data.size());
  ASSERT_TRUE(memcmp(out.data(), data.data(), data.size()) == 0) << "strategy " << strategy;
  // A writer that stored each block raw would round-trip too, so at least one block has to be
  // compressed. Data passed in must allow that.
  EXPECT_GT(writer.stats().compressedBlocks, 0u);
  if (stats != nullptr) *stats = writer.stats();
}

TEST(SequencesEncodeTest, RealDataRoundTripsAtEveryStrategy) {
  struct Input {
    const char* name;
    const std::string* data;
  };
  const Input inputs[] = {{"text", &headerCorpus()}, {"binary", &binaryCorpus()}};
  for (const Input& input : inputs) {
    for (int s = ZSTD_fast; s <= ZSTD_btultra2; ++s) {
      const auto strategy = static_cast<ZSTD_strategy>(s);
      // 128 KiB gives few large blocks, 4096 gives many small ones, in which tables of one block
      // often come up for reuse in the next.
      for (size_t blockSize : {size_t{128 * 1024}, size_t{4096}}) {
        // Failures are reported from inside the helper; the trace adds the input, strategy and
        // block size they belong to.
        SCOPED_TRACE(std::string(input.name) + " strategy " + std::to_string(s) + " blocks " +
                     std::to_string(blockSize));
        BlockBodyStats stats;
        expectRoundTrip(*input.data, strategy, blockSize, &stats);
        // Text compresses well: every block goes out compressed.
        if (std::string(input.name) == "text") {
          EXPECT_EQ(stats.rawBlocks, 0u);
        }
      }
    }
  }
}

TEST(SequencesEncodeTest, EveryTableModeAndLiteralsFormAppear) {
  // Small blocks of real data meet every choice: the stronger strategies
  // weigh a repeat by its cost, the fast ones take a new table or the
  // predefined one.
  BlockBodyStats lazy;
  expectRoundTrip(binaryCorpus(), ZSTD_lazy, 4096, &lazy);
  size_t lazyRle = 0;
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_GT(lazy.modes[kind][set_basic], 0u) << kind;
    EXPECT_GT(lazy.modes[kind][set_compressed], 0u) << kind;
    EXPECT_GT(lazy.modes[kind][set_repeat], 0u) << kind;
    // A run has to turn up in only one of the three kinds, so it is summed rather than required of
    // each.
    lazyRle += lazy.modes[kind][set_rle];
  }
  EXPECT_GT(lazyRle, 0u);
  EXPECT_GT(lazy.literalTypes[0], 0u);  // raw
  EXPECT_GT(lazy.literalTypes[2], 0u);  // new table
  EXPECT_GT(lazy.literalTypes[3], 0u);  // previous table

  BlockBodyStats fast;
  // A block of 1024 bytes has room for few sequences, which favours the predefined table under the
  // fast strategy.
  expectRoundTrip(binaryCorpus(), ZSTD_fast, 1024, &fast);
  for (int kind = 0; kind < 3; ++kind) EXPECT_GT(fast.modes[kind][set_basic], 0u) << kind;
  EXPECT_GT(fast.modes[0][set_compressed] + fast.modes[2][set_compressed], 0u);
  // Runs of zeros in the binary give blocks with one code, and raw literals.
  size_t rle = 0;
  for (int kind = 0; kind < 3; ++kind) rle += fast.modes[kind][set_rle];
  EXPECT_GT(rle, 0u);
  EXPECT_GT(fast.literalTypes[0], 0u);
}

TEST(SequencesEncodeTest, LongLengthsRoundTrip) {
  // A literal run above 65535 (random bytes) and a match above 65538 (a run).
  std::mt19937 rng(11);
  std::string data;
  // First block: a run inside text; second: random bytes, then text.
  data += headerCorpus().substr(0, 3000);
  data.append(100000, 'x');
  // data.size() is 103000 here, so 28072 bytes of text fill the first block to exactly 131072 and
  // the random bytes open the second. The two long lengths thus fall into separate blocks, as zstd
  // can mark only one per block.
  data += headerCorpus().substr(3000, 128 * 1024 - data.size());
  for (int i = 0; i < 70000; ++i) data += static_cast<char>(rng());
  // Repeats the start of the data, so a match here ends the random run and turns it into the
  // literals of a sequence. Without it the run would end up in the last literals, which have no
  // length field.
  data += headerCorpus().substr(0, 20000);
  BlockBodyStats stats;
  expectRoundTrip(data, ZSTD_dfast, 128 * 1024, &stats);
  EXPECT_NE(
      std::find(stats.longLengthKinds.begin(), stats.longLengthKinds.end(), ZSTD_llk_literalLength),
      stats.longLengthKinds.end());
  EXPECT_NE(
      std::find(stats.longLengthKinds.begin(), stats.longLengthKinds.end(), ZSTD_llk_matchLength),
      stats.longLengthKinds.end());
}

TEST(SequencesEncodeTest, DisabledLiteralsStillRoundTrip) {
  BlockBodyStats stats;
  expectRoundTrip(headerCorpus(), ZSTD_fast, 128 * 1024, &stats, 1);
  // Forms 2 and 3 are the ones that use a literals table. The counts are unsigned, so a sum of 0
  // means that neither occurred.
  EXPECT_EQ(stats.literalTypes[2] + stats.literalTypes[3], 0u);
}

// Parses one block of real data with the fast match finder.
struct ParsedBlock {
  // Sets up a match state by hand, in the order the search needs: table and window first, then the
  // block is added to the window, then the finder runs. `ms` points into `hashTable` and `src`
  // into `data`, so the string must outlive the object, and a copy would still point at the first
  // object's table.
  ParsedBlock(const std::string& data, size_t from, size_t size) : store(128 * 1024) {
    ZSTD_compressionParameters cParams = ZSTD_getCParams(1, ZSTD_CONTENTSIZE_UNKNOWN, 0);
    hashTable.assign(size_t{1} << cParams.hashLog, 0);
    ms.cParams = cParams;
    ms.hashTable = hashTable.data();
    ZSTD_window_init(&ms.window);
    src = reinterpret_cast<const uint8_t*>(data.data()) + from;
    this->size = size;
    ZSTD_window_update(&ms.window, src, size);
    ms.nextToUpdate = ms.window.dictLimit;
    uint32_t rep[ZSTD_REP_NUM] = {1, 4, 8};
    // The finder returns how many bytes at the end belong to no sequence. They are appended to the
    // literals; otherwise the decoded block would be `last` bytes short.
    const size_t last = ZSTD_compressBlock_fast(&ms, store.get(), rep, src, size);
    memcpy(store.get()->nextLiteral, src + size - last, last);
    store.get()->nextLiteral += last;
  }
  std::vector<uint32_t> hashTable;
  ZSTD_matchState_t ms{};
  BlockSequenceStore store;
  const uint8_t* src;
  size_t size;
};

TEST(SequencesEncodeTest, BlockBodyRespectsEveryCapacity) {
  // Every capacity: error 70, 0 (store raw), or a body that fits and
  // decodes; nothing written past the capacity.
  for (size_t blockSize : {size_t{3000}, size_t{40000}}) {
    for (const std::string* data : {&headerCorpus(), &binaryCorpus()}) {
      ParsedBlock block(*data, 200000, blockSize);
      ZSTD_entropyCTables_t prev;
      ZSTD_resetEntropyTables(&prev);
      alignas(4) uint8_t workspace[ZSTD_ENTROPY_WORKSPACE_SIZE];
      ZSTD_entropyCTables_t next;
      std::vector<uint8_t> full(blockSize + 64);
      // A run with ample room gives the reference size for the capacities tried below.
      const size_t fullSize =
          ZSTD_encodeBlockBody(block.store.get(), &prev, &next, ZSTD_lazy, 0, full.data(),
                               full.size(), workspace, sizeof workspace, 0);
      ASSERT_FALSE(ZSTD_isError(fullSize));
      ASSERT_GT(fullSize, 0u);
      const size_t step = fullSize > 3000 ? 13 : 1;
      // Moves by `step` while that stays within fullSize, then one by one up to fullSize + 2. With
      // 10000 and a step of 13 it reaches 9997 and then tries 9998 to 10002, so the capacities
      // around an exact fit are covered.
      for (size_t cap = 0; cap <= fullSize + 2; cap += (cap + step <= fullSize ? step : 1)) {
        // The 32 sentinels behind the capacity reveal a write past it. They are checked before the
        // result is looked at, so refused calls are covered as well.
        std::vector<uint8_t> dst(cap + 32, 0xA5);
        const size_t r = ZSTD_encodeBlockBody(block.store.get(), &prev, &next, ZSTD_lazy, 0,
                                              dst.data(), cap, workspace, sizeof workspace, 0);
        for (size_t i = cap; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xA5) << cap;
        if (ZSTD_isError(r)) {
          ASSERT_EQ(ZSTD_getErrorCode(r), ZSTD_error_dstSize_tooSmall) << cap;
          continue;
        }
        if (r == 0) continue;
        ASSERT_LE(r, cap);
        // A new context for each body, so that no table left from an earlier one can help it
        // decode.
        DCtxGuard dctx;
        std::vector<uint8_t> out(blockSize);
        const size_t d = ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), dst.data(), r);
        ASSERT_EQ(d, blockSize) << ZSTD_getErrorName(d) << " cap " << cap;
        ASSERT_EQ(memcmp(out.data(), block.src, blockSize), 0) << cap;
      }
    }
  }
}

TEST(SequencesEncodeTest, BlockWithoutSequencesKeepsTheFseState) {
  BlockSequenceStore store(128 * 1024);
  const std::string& text = headerCorpus();
  // The block is made of literals alone: 5000 bytes and no sequence.
  memcpy(store.get()->nextLiteral, text.data(), 5000);
  store.get()->nextLiteral += 5000;
  ZSTD_entropyCTables_t prev, next;
  // Has to come before the reset. The fill sets `prev` apart from the zeroed `next`, even in bytes
  // that the reset might not write, so the comparison at the end shows that the whole FSE part was
  // copied.
  memset(&prev, 0x3C, sizeof prev);
  ZSTD_resetEntropyTables(&prev);
  prev.fse.litLengthRepeatMode = FSE_repeat_check;
  memset(&next, 0, sizeof next);
  alignas(4) uint8_t workspace[ZSTD_ENTROPY_WORKSPACE_SIZE];
  std::vector<uint8_t> dst(6000);
  const size_t r = ZSTD_encodeBlockBody(store.get(), &prev, &next, ZSTD_fast, 0, dst.data(),
                                        dst.size(), workspace, sizeof workspace, 0);
  ASSERT_FALSE(ZSTD_isError(r));
  ASSERT_GT(r, 0u);
  EXPECT_EQ(dst[r - 1], 0);  // the count: no sequences, no mode byte
  EXPECT_EQ(memcmp(&next.fse, &prev.fse, sizeof prev.fse), 0);
  DCtxGuard dctx;
  std::vector<uint8_t> out(5000);
  ASSERT_EQ(ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), dst.data(), r), 5000u);
  EXPECT_EQ(memcmp(out.data(), text.data(), 5000), 0);
}

TEST(SequencesEncodeTest, SequenceCountForms) {
  // 127 sequences take one count byte, 128 two, 32512 three; each block decodes.
  const std::string& text = headerCorpus();
  for (size_t nbSeq : {size_t{127}, size_t{128}, size_t{32511}, size_t{32512}}) {
    // 1000 bytes of text, then per sequence one literal and a 3-byte match 401 back.
    std::string block = text.substr(0, 1000);
    // The first sequence uses the 1000 bytes as its literals and adds none. With 32512 sequences
    // the block has 1003 + 32511 * 4 = 131047 bytes, just within the 131072 of one block.
    for (size_t i = 0; i < nbSeq; ++i) {
      if (i > 0) block += text[2000 + (i % 1000)];
      block.append(block, block.size() - 401, 3);
    }
    BlockSequenceStore store(128 * 1024, 3);
    const auto* base = reinterpret_cast<const uint8_t*>(block.data());
    const uint8_t* const end = base + block.size();
    // A real offset is passed with ZSTD_REP_MOVE added, because the values up to that constant
    // stand for repeat offsets. The final 0 is the match length less the minimum of 3.
    ZSTD_storeSequence(store.get(), 1000, base, end, 401 + ZSTD_REP_MOVE, 0);
    // `pos` is the place of each sequence's single literal: 1000 + 3 = 1003 for the second
    // sequence, then 4 more each time.
    for (size_t i = 1, pos = 1003; i < nbSeq; ++i, pos += 4) {
      ZSTD_storeSequence(store.get(), 1, base + pos, end, 401 + ZSTD_REP_MOVE, 0);
    }
    ZSTD_entropyCTables_t prev, next;
    ZSTD_resetEntropyTables(&prev);
    alignas(4) uint8_t workspace[ZSTD_ENTROPY_WORKSPACE_SIZE];
    std::vector<uint8_t> dst(block.size() + 64);
    const size_t r = ZSTD_encodeBlockBody(store.get(), &prev, &next, ZSTD_fast, 0, dst.data(),
                                          dst.size(), workspace, sizeof workspace, 0);
    ASSERT_FALSE(ZSTD_isError(r)) << nbSeq;
    ASSERT_GT(r, 0u);
    DCtxGuard dctx;
    std::vector<uint8_t> out(block.size());
    const size_t d = ZSTD_decompressBlock(dctx.get(), out.data(), out.size(), dst.data(), r);
    ASSERT_EQ(d, block.size()) << ZSTD_getErrorName(d);
    EXPECT_EQ(memcmp(out.data(), block.data(), block.size()), 0) << nbSeq;
  }
}

}  // namespace
