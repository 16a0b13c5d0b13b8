#include <gtest/gtest.h>

#include <vector>

#include "zstd/common/EntropyCommon.h"
#include "zstd/common/test/EntropyTestWriters.h"

namespace {

constexpr size_t errorValue(unsigned code) { return static_cast<size_t>(0) - code; }

struct Stats {
  size_t result;
  std::vector<uint8_t> weights;  // with the implied last one
  std::vector<uint32_t> rankStats;
  uint32_t nbSymbols = 0;
  uint32_t tableLog = 0;
};

Stats readStats(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> exact(input);
  Stats s;
  std::vector<uint8_t> weights(HUF_SYMBOLVALUE_MAX + 1, 0xEE);
  s.rankStats.assign(HUF_TABLELOG_MAX + 1, 0xEE);
  s.result = HUF_readStats(weights.data(), weights.size(), s.rankStats.data(), &s.nbSymbols,
                           &s.tableLog, exact.empty() ? nullptr : exact.data(), exact.size());
  if (!HUF_isError(s.result)) {
    s.weights.assign(weights.begin(), weights.begin() + s.nbSymbols);
  }
  return s;
}

// A direct header of 4-bit weights.
std::vector<uint8_t> direct(const std::vector<uint8_t>& weights) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(127 + weights.size())};
  for (size_t i = 0; i < weights.size(); i += 2) {
    out.push_back(
        static_cast<uint8_t>(weights[i] << 4 | (i + 1 < weights.size() ? weights[i + 1] : 0)));
  }
  return out;
}

TEST(HufReadStatsTest, DirectWeightsWithTheImpliedLast) {
  // Weights 4, 3, 2, 0, 1: total 15, so table log 4 and a last weight of 1.
  Stats s = readStats({0x84, 0x43, 0x20, 0x10});
  EXPECT_EQ(s.result, 4u);
  EXPECT_EQ(s.weights, (std::vector<uint8_t>{4, 3, 2, 0, 1, 1}));
  EXPECT_EQ(s.nbSymbols, 6u);
  EXPECT_EQ(s.tableLog, 4u);
  EXPECT_EQ(s.rankStats, (std::vector<uint32_t>{1, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(HufReadStatsTest, DirectHeaderSizes) {
  // 128: one weight in one byte; a single weight 1 is two symbols of weight 1.
  Stats s = readStats({128, 0x10});
  EXPECT_EQ(s.result, 2u);
  EXPECT_EQ(s.weights, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(s.tableLog, 1u);
  // A single weight 2 implies weight 2: no pair of longest codes.
  EXPECT_EQ(readStats({128, 0x20}).result, errorValue(20));
  // 255: 128 weights from 64 bytes (128 of weight 1 plus the implied 1: log 8).
  std::vector<uint8_t> ones(127, 1);
  ones.push_back(2);  // total 127 + 2 = 129: remainder 127 is no power of two
  EXPECT_EQ(readStats(direct(ones)).result, errorValue(20));
  std::vector<uint8_t> weights(128, 1);
  weights[0] = 7;  // 64 + 127 = 191, remainder 65: no
  EXPECT_EQ(readStats(direct(weights)).result, errorValue(20));
  weights.assign(128, 1);
  weights[0] = 8;  // 128 + 127 = 255: log 8, implied weight 1
  s = readStats(direct(weights));
  EXPECT_EQ(direct(weights).size(), 65u);
  EXPECT_EQ(s.result, 65u);
  EXPECT_EQ(s.nbSymbols, 129u);
  EXPECT_EQ(s.tableLog, 8u);
  EXPECT_EQ(s.rankStats[1], 128u);
  EXPECT_EQ(s.weights.back(), 1u);
}

TEST(HufReadStatsTest, RefusedDirectHeaders) {
  EXPECT_EQ(readStats({}).result, errorValue(72));
  EXPECT_EQ(readStats({0x84, 0x43, 0x20}).result, errorValue(72));  // one byte short
  EXPECT_EQ(readStats({128, 0xC0}).result, errorValue(20));         // weight 12
  EXPECT_EQ(readStats({129, 0xB1}).result, errorValue(20));         // 1024 + 1: rest 1023
  EXPECT_EQ(readStats({128, 0x00}).result, errorValue(20));         // total 0
  EXPECT_EQ(readStats({129, 0x22}).result, errorValue(20));         // 2 + 2: implied 3, no weight 1
  std::vector<uint8_t> weights(128, 1);
  weights[0] = 8;
  std::vector<uint8_t> small(HUF_SYMBOLVALUE_MAX + 1);
  std::vector<uint32_t> rank(HUF_TABLELOG_MAX + 1);
  uint32_t n, log;
  const std::vector<uint8_t> header = direct(weights);
  EXPECT_EQ(HUF_readStats(small.data(), 128, rank.data(), &n, &log, header.data(), header.size()),
            errorValue(20));  // no room for the implied weight
  EXPECT_EQ(HUF_readStats(small.data(), 129, rank.data(), &n, &log, header.data(), header.size()),
            65u);
}

TEST(HufReadStatsTest, FseCompressedWeights) {
  // Weights of 40 symbols written with an FSE table of log 6.
  std::vector<uint8_t> weights;
  const char* const pattern = "4321101122301210011";
  for (size_t i = 0; i < 40; ++i) {
    weights.push_back(static_cast<uint8_t>(pattern[i % 19] - '0'));
  }
  uint32_t total = 0;
  for (uint8_t w : weights) total += (1u << w) >> 1;
  // Pad with weight-1 symbols until the remainder is a power of two and the
  // weight-1 count, with the implied last, is even.
  while (true) {
    const uint32_t log = 32 - static_cast<uint32_t>(__builtin_clz(total));
    const uint32_t rest = (1u << log) - total;
    unsigned ones = 0;
    for (uint8_t w : weights) ones += w == 1;
    if ((rest & (rest - 1)) == 0 && ((ones + (rest == 1)) % 2 == 0)) break;
    weights.push_back(1);
    ++total;
  }
  const std::vector<short> counts = {10, 24, 16, 8, 4, 2};  // weights 0..5, log 6
  std::vector<FSE_DTable> dt(FSE_DTABLE_SIZE_U32(6));
  ASSERT_EQ(FSE_buildDTable(dt.data(), counts.data(), 5, 6), 0u);
  std::vector<uint8_t> body = entropy_test::writeNCount(counts, 6);
  const std::vector<uint8_t> stream = entropy_test::encodeTwoStates(dt.data(), weights);
  body.insert(body.end(), stream.begin(), stream.end());
  ASSERT_LT(body.size(), 128u);
  std::vector<uint8_t> input = {static_cast<uint8_t>(body.size())};
  input.insert(input.end(), body.begin(), body.end());

  const Stats s = readStats(input);
  ASSERT_EQ(s.result, input.size());
  EXPECT_EQ(s.nbSymbols, weights.size() + 1);
  EXPECT_EQ(std::vector<uint8_t>(s.weights.begin(), s.weights.end() - 1), weights);
  EXPECT_EQ(s.rankStats[1] % 2, 0u);

  // The size byte promises more than the input has.
  std::vector<uint8_t> cut(input.begin(), input.end() - 1);
  EXPECT_EQ(readStats(cut).result, errorValue(72));
  // An accuracy log above 6 is refused by the weight decoder.
  std::vector<uint8_t> wide = {3};
  const std::vector<uint8_t> header7 = entropy_test::writeNCount({64, 64}, 7);
  wide[0] = static_cast<uint8_t>(header7.size() + 1);
  wide.insert(wide.end(), header7.begin(), header7.end());
  wide.push_back(0x01);
  EXPECT_EQ(readStats(wide).result, errorValue(44));
}

}  // namespace
