/*
 * Checks how literal runs and matches are packed into a sequence store and then turned into format
 * codes. Each test that stores something fills a fresh Store through ZSTD_storeSequence, which
 * appends the run to one literal buffer and records the lengths and the offset value.
 * ZSTD_sequencesToCodes must come after the last sequence, and its output is compared with a
 * search over the format's own tables. The edges get the most attention: lengths that overflow 16
 * bits, runs that end near the source limit, and the switch from table lookup to computed codes.
 */
#include "zstd/compress/SequenceStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"

namespace {

// 131072 bytes, the largest block the format allows.
constexpr size_t kBlockSize = 128 * 1024;

// A store with its buffers, sized for one block as the context sizes it.
class Store {
 public:
  // The default of 3 gives the largest sequence capacity. The literal buffer exceeds maxLiterals
  // by the slack because a wide copy may write past the end of a run, and its 0xEE fill lets a
  // test recognise bytes that were not written.
  explicit Store(unsigned minMatch = 3)
      : sequences_(ZSTD_seqStore_maxSequences(kBlockSize, minMatch)),
        literals_(kBlockSize + ZSTD_SEQSTORE_LITERAL_SLACK, 0xEE),
        llCodes_(sequences_.size()),
        mlCodes_(sequences_.size()),
        ofCodes_(sequences_.size()) {
    // store_ only borrows these buffers, so a Store must stay in place and outlive the pointers
    // from get(). The start pointers have to be set before the reset, which rewinds the write
    // positions to them.
    store_.firstSequence = sequences_.data();
    store_.literalsStart = literals_.data();
    store_.litLengthCodes = llCodes_.data();
    store_.matchLengthCodes = mlCodes_.data();
    store_.offsetCodes = ofCodes_.data();
    store_.maxSequences = sequences_.size();
    store_.maxLiterals = kBlockSize;
    store_.longLengthIndex = 0;
    ZSTD_resetSeqStore(&store_);
  }

  seqStore_t* get() { return &store_; }
  size_t count() const { return static_cast<size_t>(store_.nextSequence - store_.firstSequence); }
  std::string literals() const {
    return std::string(reinterpret_cast<const char*>(store_.literalsStart),
                       static_cast<size_t>(store_.nextLiteral - store_.literalsStart));
  }
  const uint8_t* literalBuffer() const { return literals_.data(); }

 private:
  // Declared first because the code vectors take their size from it during construction.
  std::vector<seqEntry_t> sequences_;
  std::vector<uint8_t> literals_;
  std::vector<uint8_t> llCodes_, mlCodes_, ofCodes_;
  seqStore_t store_{};
};

// Code tables of the format: baseline and extra bits of every code.
struct Code {
  // A code covers the values from baseline up to, but not including, baseline + (1 << bits).
  // Together the ranges of a table leave no gaps.
  uint32_t baseline;
  uint32_t bits;
};
const Code kLiteralLengthCodes[36] = {
    {0, 0},     {1, 0},      {2, 0},      {3, 0},     {4, 0},   {5, 0},     {6, 0},     {7, 0},
    {8, 0},     {9, 0},      {10, 0},     {11, 0},    {12, 0},  {13, 0},    {14, 0},    {15, 0},
    {16, 1},    {18, 1},     {20, 1},     {22, 1},    {24, 2},  {28, 2},    {32, 3},    {40, 3},
    {48, 4},    {64, 6},     {128, 7},    {256, 8},   {512, 9}, {1024, 10}, {2048, 11}, {4096, 12},
    {8192, 13}, {16384, 14}, {32768, 15}, {65536, 16}};
// Baselines here are real match lengths, starting at 3, while the store and ZSTD_MLcode work with
// the length minus 3.
const Code kMatchLengthCodes[53] = {
    {3, 0},     {4, 0},     {5, 0},      {6, 0},      {7, 0},     {8, 0},   {9, 0},     {10, 0},
    {11, 0},    {12, 0},    {13, 0},     {14, 0},     {15, 0},    {16, 0},  {17, 0},    {18, 0},
    {19, 0},    {20, 0},    {21, 0},     {22, 0},     {23, 0},    {24, 0},  {25, 0},    {26, 0},
    {27, 0},    {28, 0},    {29, 0},     {30, 0},     {31, 0},    {32, 0},  {33, 0},    {34, 0},
    {35, 1},    {37, 1},    {39, 1},     {41, 1},     {43, 2},    {47, 2},  {51, 3},    {59, 3},
    {67, 4},    {83, 4},    {99, 5},     {131, 7},    {259, 8},   {515, 9}, {1027, 10}, {2051, 11},
    {4099, 12}, {8195, 13}, {16387, 14}, {32771, 15}, {65539, 16}};

// The code whose range holds value, by search over the table.
unsigned codeOf(const Code* table, unsigned count, uint32_t value) {
  // The comparison with baseline comes first so that the unsigned subtraction can't wrap. Match
  // length 43 stops at code 36, which covers 43 to 46. A value outside the table fails the test
  // but still returns 0, so the caller carries on.
  for (unsigned c = 0; c < count; ++c) {
    if (value >= table[c].baseline && value - table[c].baseline < (1u << table[c].bits)) return c;
  }
  ADD_FAILURE() << "no code for " << value;
  return 0;
}

TEST(SequenceStoreTest, LengthCodesMatchTheFormatTablesForEveryLength) {
  // The bound is where both tables end: literal-length code 35 covers 65536 to 131071, and match
  // code 52 reaches 131074, which is 131071 + 3.
  for (uint32_t length = 0; length < 131072; ++length) {
    ASSERT_EQ(ZSTD_LLcode(length), codeOf(kLiteralLengthCodes, 36, length)) << length;
    ASSERT_EQ(ZSTD_MLcode(length), codeOf(kMatchLengthCodes, 53, length + 3)) << length;
  }
  // The boundaries between table and computed codes.
  EXPECT_EQ(ZSTD_LLcode(63), 24u);
  EXPECT_EQ(ZSTD_LLcode(64), 25u);
  EXPECT_EQ(ZSTD_MLcode(127), 42u);
  EXPECT_EQ(ZSTD_MLcode(128), 43u);
}

TEST(SequenceStoreTest, SequencesAndLiteralsFromTextAreStoredAndCoded) {
  const std::string& text = headerText();
  const uint8_t* const src = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const srcEnd = src + kBlockSize;
  ASSERT_GE(text.size(), kBlockSize);

  struct Input {
    size_t litLength;
    uint32_t offCode;
    size_t mlBase;
  };
  // Literal runs of every size class around the 16- and 32-byte copy pieces,
  // repeat codes and new offsets, short and long matches.
  const Input inputs[] = {{0, 0, 0},     {1, 1, 1},         {15, 2, 2},     {16, 3, 31},
                          {17, 100, 32}, {31, 1000, 127},   {32, 2, 128},   {33, 65537, 200},
                          {47, 0, 1000}, {48, 70000, 4095}, {63, 5, 65535}, {64, 1, 3},
                          {65, 7, 7},    {1000, 40000, 20}, {4097, 3, 9}};
  Store store;
  std::string expectedLiterals;
  size_t position = 0;
  for (const Input& in : inputs) {
    ZSTD_storeSequence(store.get(), in.litLength, src + position, srcEnd, in.offCode, in.mlBase);
    expectedLiterals.append(text, position, in.litLength);
    // Skips the match as well, so each run comes from a different part of the text. The inputs
    // advance 76764 bytes in total and must stay below kBlockSize if more are added.
    position += in.litLength + in.mlBase + 3;
  }
  ASSERT_EQ(store.count(), std::size(inputs));
  EXPECT_EQ(store.literals(), expectedLiterals);
  EXPECT_EQ(store.get()->longLengthKind, ZSTD_llk_none);

  ZSTD_sequencesToCodes(store.get());
  for (size_t i = 0; i < std::size(inputs); ++i) {
    SCOPED_TRACE(i);
    const seqEntry_t& seq = store.get()->firstSequence[i];
    // Offsets are stored one higher than the code passed in: 0 to 2 become repeat values 1 to 3,
    // and 3 becomes 4, meaning distance 1.
    EXPECT_EQ(seq.offset, inputs[i].offCode + 1);
    EXPECT_EQ(seq.litLength, inputs[i].litLength);
    EXPECT_EQ(seq.matchLength, inputs[i].mlBase);
    EXPECT_EQ(store.get()->litLengthCodes[i],
              codeOf(kLiteralLengthCodes, 36, static_cast<uint32_t>(inputs[i].litLength)));
    EXPECT_EQ(store.get()->matchLengthCodes[i],
              codeOf(kMatchLengthCodes, 53, static_cast<uint32_t>(inputs[i].mlBase + 3)));
    // Offset code: the number of extra bits of Offset_Value.
    EXPECT_EQ(store.get()->offsetCodes[i], 31 - __builtin_clz(inputs[i].offCode + 1));
  }
}

TEST(SequenceStoreTest, RepeatCodeWithoutLiteralsIsStoredAsOffsetValueOne) {
  const std::string& text = headerText();
  const uint8_t* src = reinterpret_cast<const uint8_t*>(text.data());
  Store store;
  // The special meaning of repeat codes after an empty run is not applied here: code 0 is still
  // stored as 1.
  ZSTD_storeSequence(store.get(), 0, src, src + text.size(), 0, 5);
  EXPECT_EQ(store.get()->firstSequence[0].offset, 1u);
  EXPECT_EQ(store.get()->firstSequence[0].litLength, 0u);
  EXPECT_TRUE(store.literals().empty());
}

TEST(SequenceStoreTest, LongLengthsAreMarkedOncePerBlock) {
  const std::string& text = headerText();
  const uint8_t* const src = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const srcEnd = src + text.size();
  ASSERT_GE(text.size(), 70000u);

  // Stored lengths have 16 bits, so 65536 wraps to 0 and 65537 to 1, and the marker supplies the
  // missing 65536. The marker holds one kind and one index, so a case has at most one long length.
  struct Case {
    size_t litLength;
    size_t mlBase;
    uint32_t kind;
    uint16_t storedLit;
    uint16_t storedMl;
    uint8_t llCode;
    uint8_t mlCode;
  };
  // The last two columns show that coding honours the marker: a stored literal length of 0 alone
  // would give code 0, but the marked one gives 35. Likewise 100000 is stored as 34464, which
  // alone would be match code 51, not 52.
  const Case cases[] = {
      {65535, 0, ZSTD_llk_none, 65535, 0, 34, 0},
      {65536, 0, ZSTD_llk_literalLength, 0, 0, 35, 0},
      {65537, 2, ZSTD_llk_literalLength, 1, 2, 35, 2},
      {3, 65535, ZSTD_llk_none, 3, 65535, 3, 51},
      {3, 65536, ZSTD_llk_matchLength, 3, 0, 3, 52},
      {4, 100000, ZSTD_llk_matchLength, 4, 100000 - 65536, 4, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.litLength + c.mlBase);
    Store store;
    // Two ordinary sequences first: the marker names the third.
    ZSTD_storeSequence(store.get(), 10, src, srcEnd, 7, 4);
    ZSTD_storeSequence(store.get(), 20, src + 10, srcEnd, 1, 40);
    // The three runs are adjacent in the source (0, 10, 30), so the stored literals must equal one
    // prefix of the text.
    ZSTD_storeSequence(store.get(), c.litLength, src + 30, srcEnd, 50, c.mlBase);
    EXPECT_EQ(store.get()->longLengthKind, c.kind);
    if (c.kind != ZSTD_llk_none) {
      EXPECT_EQ(store.get()->longLengthIndex, 2u);
    }
    const seqEntry_t& seq = store.get()->firstSequence[2];
    EXPECT_EQ(seq.litLength, c.storedLit);
    EXPECT_EQ(seq.matchLength, c.storedMl);
    EXPECT_EQ(store.literals(), text.substr(0, 30 + c.litLength));
    ZSTD_sequencesToCodes(store.get());
    EXPECT_EQ(store.get()->litLengthCodes[2], c.llCode);
    EXPECT_EQ(store.get()->matchLengthCodes[2], c.mlCode);
    // The marker must affect its own sequence only; the neighbours keep their plain codes.
    EXPECT_EQ(store.get()->litLengthCodes[0], 10);
    EXPECT_EQ(store.get()->matchLengthCodes[1], codeOf(kMatchLengthCodes, 53, 43));
  }
}

TEST(SequenceStoreTest, RunsNearTheSourceEndAreCopiedExactly) {
  const std::string bytes = headerText().substr(5000, 300);
  GuardedBuffer guarded(bytes);
  const uint8_t* const limit = guarded.end();
  // Places the 300 bytes directly against the limit, so a case's start plus length tells how close
  // its run ends.
  const uint8_t* const first = limit - bytes.size();

  struct Case {
    size_t start;  // offset of the run in bytes
    size_t length;
    bool wide;  // ends 32 or more bytes before the limit
  };
  // Ending at 268 leaves exactly 32 bytes before the limit and counts as wide, while 100 + 169 =
  // 269 leaves 31 and does not. Runs that are neither wide nor at most 32 bytes long and ending at
  // the limit are checked for content only.
  const Case cases[] = {
      {300 - 1, 1, false},  {300 - 20, 20, false}, {300 - 31, 31, false}, {300 - 100, 100, false},
      {0, 300, false},      {300 - 40, 8, true},   {300 - 33, 1, true},   {300 - 38, 5, true},
      {300 - 64, 32, true}, {0, 268, true},        {0, 250, true},        {100, 169, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start * 1000 + c.length);
    Store store;
    ZSTD_storeSequence(store.get(), c.length, first + c.start, limit, 4, 0);
    EXPECT_EQ(store.literals(), bytes.substr(c.start, c.length));
    const uint8_t* buffer = store.literalBuffer();
    if (c.wide) {
      // The wide copy moved whole 16-byte pieces: the bytes after the run too.
      EXPECT_EQ(buffer[c.length], static_cast<uint8_t>(bytes[c.start + c.length]));
    } else if (c.start + c.length == 300 && c.length <= 32) {
      // Byte by byte: nothing past the run was written.
      EXPECT_EQ(buffer[c.length], 0xEE);
    }
  }
}

TEST(SequenceStoreTest, ResetEmptiesTheStore) {
  const std::string& text = headerText();
  const uint8_t* src = reinterpret_cast<const uint8_t*>(text.data());
  Store store;
  // A run over 65535 sets the marker, so the reset has a marker to clear as well as sequences and
  // literals.
  ZSTD_storeSequence(store.get(), 70000, src, src + text.size(), 9, 3);
  ZSTD_storeSequence(store.get(), 5, src + 70000, src + text.size(), 9, 3);
  ASSERT_EQ(store.get()->longLengthKind, ZSTD_llk_literalLength);
  ZSTD_resetSeqStore(store.get());
  EXPECT_EQ(store.count(), 0u);
  EXPECT_TRUE(store.literals().empty());
  EXPECT_EQ(store.get()->longLengthKind, ZSTD_llk_none);
}

// A sequence consumes at least minMatch bytes, so the block size divided by it, rounded down,
// bounds the count: 131072 / 3 = 43690. The divisor stays 4 for larger minimums, giving more room
// than they need.
TEST(SequenceStoreTest, CapacitiesFollowTheMinimumMatch) {
  EXPECT_EQ(ZSTD_seqStore_maxSequences(131072, 3), 43690u);
  for (unsigned minMatch : {4u, 5u, 6u, 7u}) {
    EXPECT_EQ(ZSTD_seqStore_maxSequences(131072, minMatch), 32768u);
  }
  EXPECT_EQ(ZSTD_seqStore_maxSequences(1000, 4), 250u);
}

}  // namespace
