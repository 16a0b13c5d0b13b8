#include "zstd/compress/MatchCount.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

#include "zstd/compress/test/GuardedBuffer.h"
#include "zstd/compress/test/MachineFiles.h"

namespace {

size_t naiveCount(const uint8_t* ip, const uint8_t* match, const uint8_t* limit) {
  size_t n = 0;
  while (ip + n < limit && ip[n] == match[n]) ++n;
  return n;
}

// The candidate side reads its segment up to matchEnd, then the prefix.
size_t naiveCount2Segments(const uint8_t* ip, const uint8_t* match, const uint8_t* limit,
                           const uint8_t* matchEnd, const uint8_t* prefixStart) {
  const size_t room = static_cast<size_t>(matchEnd - match);
  size_t n = 0;
  while (ip + n < limit) {
    const uint8_t c = n < room ? match[n] : prefixStart[n - room];
    if (c != ip[n]) break;
    ++n;
  }
  return n;
}

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Candidate pairs as a match finder meets them: an earlier occurrence of the
// same 4 bytes (long matches in real data), plus unrelated positions.
std::vector<std::pair<size_t, size_t>> candidatePairs(const std::string& data, unsigned seed) {
  std::mt19937 rng(seed);
  std::unordered_map<uint32_t, size_t> last;
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t pos = 0; pos + 4 <= data.size(); ++pos) {
    const uint32_t key = MEM_readLE32(data.data() + pos);
    auto it = last.find(key);
    if (it != last.end() && rng() % 8 == 0) pairs.push_back({pos, it->second});
    last[key] = pos;
    if (pos > 0 && rng() % 64 == 0) pairs.push_back({pos, rng() % pos});
  }
  return pairs;
}

TEST(MatchCountTest, AgreesWithANaiveCountOverRealAndRandomData) {
  const std::string datasets[] = {headerText(), sharedLibraryBytes().substr(0, 1u << 20),
                                  randomBytes(1u << 18, 3)};
  for (const std::string& data : datasets) {
    GuardedBuffer buffer(data);
    const uint8_t* const p = buffer.begin();
    std::mt19937 rng(11);
    size_t longMatches = 0;
    for (const auto& [ip, match] : candidatePairs(data, 5)) {
      // The limit: the buffer's end, or a random point after the position.
      const size_t limit = rng() % 2 ? data.size() : ip + rng() % (data.size() - ip + 1);
      const size_t expected = naiveCount(p + ip, p + match, p + limit);
      ASSERT_EQ(ZSTD_countMatch(p + ip, p + match, p + limit), expected)
          << "ip " << ip << " match " << match << " limit " << limit;
      longMatches += expected >= 16;
    }
    if (&data != &datasets[2]) {
      EXPECT_GT(longMatches, 1000u);
    }
  }
}

TEST(MatchCountTest, EqualDataUpToTheLimitCountsExactlyToIt) {
  // Two copies of a piece of text, the second ending at an unreadable page.
  const std::string piece = headerText().substr(3000, 100);
  GuardedBuffer buffer(piece + piece);
  const uint8_t* const limit = buffer.end();
  for (size_t length = 0; length <= 100; ++length) {
    const uint8_t* ip = limit - length;
    EXPECT_EQ(ZSTD_countMatch(ip, ip - 100, limit), length) << length;
  }
  // Whatever lies beyond the limit does not count.
  const std::string& text = headerText();
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t length : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 33u}) {
    EXPECT_EQ(ZSTD_countMatch(t + 5000, t + 5000, t + 5000 + length), length);
  }
  // A position past the limit counts nothing.
  EXPECT_EQ(ZSTD_countMatch(t + 5001, t, t + 5000), 0u);
}

TEST(MatchCountTest, TwoSegmentsAgreeWithANaiveCount) {
  const std::string& text = headerText();
  const size_t split = 8000;
  // The older segment ends at an unreadable page, and so does the current one.
  GuardedBuffer older(text.substr(0, split));
  GuardedBuffer current(text.substr(split, 60000));
  const uint8_t* const matchEnd = older.end();
  const uint8_t* const prefix = current.begin();
  const uint8_t* const limit = current.end();
  std::mt19937 rng(17);
  std::unordered_map<uint32_t, size_t> inOlder;
  for (size_t pos = 0; pos + 4 <= split; ++pos) inOlder[MEM_readLE32(older.begin() + pos)] = pos;
  for (size_t ip = 0; ip + 4 <= 60000; ip += 1 + rng() % 5) {
    auto it = inOlder.find(MEM_readLE32(prefix + ip));
    const size_t match = it != inOlder.end() ? it->second : rng() % split;
    const uint8_t* const m = older.begin() + match;
    const size_t expected = naiveCount2Segments(prefix + ip, m, limit, matchEnd, prefix);
    ASSERT_EQ(ZSTD_countMatch2Segments(prefix + ip, m, limit, matchEnd, prefix), expected)
        << "ip " << ip << " match " << match;
  }
}

TEST(MatchCountTest, MatchRunningToTheSegmentEndContinuesInThePrefix) {
  const std::string& text = headerText();
  const size_t split = 8000;
  const std::string olderBytes = text.substr(0, split);
  // The current segment repeats the last 50 bytes of the older one followed
  // by its own start: a match from older[7950] runs on into the prefix.
  const std::string head = text.substr(split, 12000);
  const std::string currentBytes = head + text.substr(split - 50, 12050);
  GuardedBuffer older(olderBytes);
  GuardedBuffer current(currentBytes);
  const uint8_t* const ip = current.begin() + 12000;
  const uint8_t* const m = older.begin() + (split - 50);
  EXPECT_EQ(ZSTD_countMatch2Segments(ip, m, current.end(), older.end(), current.begin()),
            currentBytes.size() - 12000);

  // One byte short of the segment end: no continuation.
  std::string broken = currentBytes;
  broken[12000 + 49] = static_cast<char>(broken[12000 + 49] ^ 1);
  GuardedBuffer brokenCurrent(broken);
  EXPECT_EQ(ZSTD_countMatch2Segments(brokenCurrent.begin() + 12000, m, brokenCurrent.end(),
                                     older.end(), brokenCurrent.begin()),
            49u);
  // An input that ends before the segment end stops at its own limit.
  EXPECT_EQ(ZSTD_countMatch2Segments(ip, m, ip + 30, older.end(), current.begin()), 30u);
}

}  // namespace
