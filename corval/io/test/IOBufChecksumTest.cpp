/*
 * Checks iobufChainCrc against crc32c run over the same bytes in one flat string. chainOf cuts a
 * text into a chain, expectedCrc gives the value of the flat text from an offset on, and the tests
 * require the two to agree however the bytes are split. Further tests cover offsets with nothing
 * behind them and a chain that must come out as it went in.
 */
#include "corval/io/IOBufChecksum.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corval/hash/Checksum.h"
#include "corval/io/IOBuf.h"

namespace corval {
namespace {

// 62 bytes long; the split {7 x 8, 6} adds up to exactly that, and {1, 60} leaves one byte for the
// last element.
const std::string kText = "The quick brown fox jumps over the lazy dog, twice: 0123456789";

uint32_t expectedCrc(const std::string& bytes, size_t offset) {
  if (offset >= bytes.size()) {
    // With no bytes to feed, the checksum stays at its start value.
    return 0xFFFFFFFF;
  }
  return crc32c(reinterpret_cast<const uint8_t*>(bytes.data()) + offset, bytes.size() - offset,
                0xFFFFFFFF);
}

// A chain holding `text` cut at the given element lengths (0 = an empty
// element); the rest, if any, goes in a last element.
std::unique_ptr<IOBuf> chainOf(const std::string& text, const std::vector<size_t>& cuts) {
  // The empty first element gives the chain a head even when `cuts` is empty. The cuts must not
  // add up to more than the text, or the copies would read past its end.
  auto head = IOBuf::create(0);
  size_t pos = 0;
  for (size_t cut : cuts) {
    head->prependChain(IOBuf::copyBuffer(text.data() + pos, cut));
    pos += cut;
  }
  if (pos < text.size()) {
    head->prependChain(IOBuf::copyBuffer(text.data() + pos, text.size() - pos));
  }
  return head;
}

TEST(IOBufChecksumTest, SingleElementEqualsCrc32c) {
  auto buf = IOBuf::copyBuffer(kText);
  EXPECT_EQ(expectedCrc(kText, 0), iobufChainCrc(*buf));
  EXPECT_EQ(expectedCrc(kText, 5), iobufChainCrc(*buf, 5));
}

TEST(IOBufChecksumTest, IndependentOfHowBytesAreSplit) {
  const std::vector<std::vector<size_t>> splits = {
      {},
      std::vector<size_t>(kText.size(), 1),
      {0, 0, 3, 0, 10, 0},
      {kText.size()},
      {7, 7, 7, 7, 7, 7, 7, 7, 6},
      {1, 60},
  };
  for (const auto& split : splits) {
    auto chain = chainOf(kText, split);
    ASSERT_EQ(kText.size(), chain->computeChainDataLength());
    for (size_t offset :
         {size_t{0}, size_t{1}, size_t{6}, size_t{7}, size_t{8}, size_t{20}, kText.size() - 1}) {
      EXPECT_EQ(expectedCrc(kText, offset), iobufChainCrc(*chain, offset))
          << "elements " << chain->countChainElements() << " offset " << offset;
    }
  }
}

TEST(IOBufChecksumTest, OffsetAtOrBeyondTheEndFeedsNothing) {
  auto chain = chainOf(kText, {10, 0, 10});
  EXPECT_EQ(0xFFFFFFFFu, iobufChainCrc(*chain, kText.size()));
  EXPECT_EQ(0xFFFFFFFFu, iobufChainCrc(*chain, kText.size() + 1));
  // The largest offset would wrap around if something were added to it.
  EXPECT_EQ(0xFFFFFFFFu, iobufChainCrc(*chain, ~uint64_t{0}));
  auto empty = IOBuf::create(0);
  EXPECT_EQ(0xFFFFFFFFu, iobufChainCrc(*empty));
}

TEST(IOBufChecksumTest, LeavesTheChainUnchanged) {
  auto chain = chainOf(kText, {4, 0, 9});
  const size_t elements = chain->countChainElements();
  iobufChainCrc(*chain, 3);
  EXPECT_EQ(elements, chain->countChainElements());
  EXPECT_EQ(kText.size(), chain->computeChainDataLength());
}

}  // namespace
}  // namespace corval
