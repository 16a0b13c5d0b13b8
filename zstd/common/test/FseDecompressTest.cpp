/*
 * Decodes FSE streams and checks the symbols, the returned length and the error codes. Inputs come
 * from the bytes of a text file, reduced to a small alphabet, encoded against a table built by the
 * library and decoded again through the decode helper. The encoder takes the same decoding table
 * as the decoder, so both sides agree on the states. Later tests feed malformed streams and join a
 * count header with its payload for the one-call functions.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zstd/common/FseDecompress.h"
#include "zstd/common/test/EntropyTestWriters.h"

namespace {

using entropy_test::encodeTwoStates;
using entropy_test::writeNCount;

// Wraps below zero in the same way as the library's results, so code 70 is the largest size_t
// minus 69.
constexpr size_t errorValue(unsigned code) { return static_cast<size_t>(0) - code; }

// The file is read once, on first use. Returning a reference matters: callers pair begin() from
// separate calls, which is valid only on the same string. The file must exist and hold at least
// 299 bytes, because the tests index that far and symbolsFromText divides by its size.
const std::string& text() {
  static const std::string data = [] {
    std::ifstream in(NATIVE_SOURCE_DIR "/README.md", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return data;
}

// Symbols of a small alphabet taken from real text.
std::vector<uint8_t> symbolsFromText(size_t n, unsigned alphabet, size_t offset = 0) {
  std::vector<uint8_t> symbols;
  for (size_t i = 0; i < n; ++i) {
    // The inner cast comes before the remainder because char may be signed: byte 0xE2 is then 226,
    // and 226 % 36 = 10. The index wraps round, so n may exceed the text.
    symbols.push_back(static_cast<uint8_t>(
        static_cast<uint8_t>(text()[(offset + i) % text().size()]) % alphabet));
  }
  return symbols;
}

// Expects a valid distribution: a refusal is recorded as a test failure, but the table is still
// returned.
std::vector<FSE_DTable> buildTable(const std::vector<short>& counts, unsigned tableLog) {
  std::vector<FSE_DTable> dt(FSE_DTABLE_SIZE_U32(tableLog));
  EXPECT_EQ(
      FSE_buildDTable(dt.data(), counts.data(), static_cast<unsigned>(counts.size() - 1), tableLog),
      0u);
  return dt;
}

// Decodes from an exactly sized copy into an exactly sized buffer.
size_t decode(const std::vector<uint8_t>& stream, const FSE_DTable* dt, size_t capacity,
              std::vector<uint8_t>* out) {
  std::vector<uint8_t> exact(stream);
  out->assign(capacity, 0);
  const size_t r =
      FSE_decompress_usingDTable(out->data(), capacity, exact.data(), exact.size(), dt);
  // On success the buffer is cut to the decoded length, so callers can compare it whole. On an
  // error it keeps its full capacity.
  if (!FSE_isError(r)) {
    out->resize(r);
  }
  return r;
}

// The counts add up to 60 and the four -1 entries take a cell each, which fills the 64 cells of
// log 6.
const std::vector<short> kLiteralLengths = {4, 3, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,
                                            2, 1, 1, 1, 2, 2, 2, 2, 2,  2,  2,  2,
                                            2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};

TEST(FseDecompressTest, RawTableGivesTheStreamBytesLastFirst) {
  // Each state is the next 8 bits, so the decoder yields the bytes below the
  // stop byte from the last to the first, through the four-symbol loop and the tail.
  std::vector<FSE_DTable> raw(FSE_DTABLE_SIZE_U32(8));
  ASSERT_EQ(FSE_buildDTable_raw(raw.data(), 8), 0u);
  // Starts at 2 because the decoder loads two states at the outset, and each state yields a
  // symbol.
  for (size_t n = 2; n < 300; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> stream(text().begin(), text().begin() + static_cast<long>(n));
    // The highest set bit of the last byte marks the end of the stream. In 0x01 nothing lies below
    // it, so the 8-bit reads line up with whole bytes.
    stream.push_back(0x01);
    std::vector<uint8_t> out;
    ASSERT_EQ(decode(stream, raw.data(), n, &out), n);
    // Skips the stop byte and reverses the rest: bytes a, b, 0x01 decode to b, a.
    EXPECT_EQ(out, std::vector<uint8_t>(stream.rbegin() + 1, stream.rend()));
  }
}

TEST(FseDecompressTest, EncodedSymbolsRoundTrip) {
  struct Row {
    const char* name;
    std::vector<short> counts;
    unsigned tableLog;
  };
  const Row rows[] = {
      {"literal lengths (fast)", kLiteralLengths, 6},
      {"log 2 with a half (zero-bit cells)", {2, 1, -1}, 2},
      {"log 5 halves", {16, 16}, 5},
      {"log 12 skewed (zero-bit cells)", {3000, 500, 300, 200, 90, 6}, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<FSE_DTable> dt = buildTable(row.counts, row.tableLog);
    const unsigned alphabet = static_cast<unsigned>(row.counts.size());
    // The small sizes end at different places around the four-symbol loop. None is below 2, which
    // also keeps symbols[n - 2] in range.
    for (size_t n : {2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 64u, 65u, 333u, 2000u}) {
      SCOPED_TRACE(n);
      // The size doubles as the offset into the text, so each length starts on different symbols.
      std::vector<uint8_t> symbols = symbolsFromText(n, alphabet, n);
      std::vector<uint8_t> stream;
      try {
        stream = encodeTwoStates(dt.data(), symbols);
      } catch (const std::invalid_argument&) {
        // The next-to-last symbol has only zero-bit cells: end on another.
        symbols[n - 2] = 0;
        stream = encodeTwoStates(dt.data(), symbols);
      }
      std::vector<uint8_t> out;
      ASSERT_EQ(decode(stream, dt.data(), n, &out), n);  // exactly the room needed
      EXPECT_EQ(out, symbols);
      EXPECT_EQ(decode(stream, dt.data(), n + 100, &out), n);  // the stream sets the length
      EXPECT_EQ(out, symbols);
      // One byte too few must give an error rather than a shortened result.
      EXPECT_EQ(decode(stream, dt.data(), n - 1, &out), errorValue(70));
    }
  }
}

TEST(FseDecompressTest, MalformedStreams) {
  const std::vector<FSE_DTable> dt = buildTable(kLiteralLengths, 6);
  std::vector<uint8_t> out;
  EXPECT_EQ(decode({}, dt.data(), 10, &out), errorValue(72));
  // A last byte of 0 has no end mark. The error code depends on the length: 1 for this eight-byte
  // input, 20 for the three-byte one below.
  EXPECT_EQ(decode({1, 2, 3, 4, 5, 6, 7, 0}, dt.data(), 10, &out), errorValue(1));
  EXPECT_EQ(decode({1, 2, 0}, dt.data(), 10, &out), errorValue(20));
  const std::vector<uint8_t> stream = encodeTwoStates(dt.data(), symbolsFromText(50, 36));
  EXPECT_EQ(decode(stream, dt.data(), 1, &out), errorValue(70));
  EXPECT_EQ(decode(stream, dt.data(), 0, &out), errorValue(70));
  // Garbage never writes past the output.
  for (size_t n = 1; n < 64; ++n) {
    std::vector<uint8_t> garbage(text().begin() + 100, text().begin() + 100 + static_cast<long>(n));
    // Forces an end mark into the last byte, so the garbage gets past that check and reaches the
    // decoding itself.
    garbage.back() |= 0x80;
    const size_t r = decode(garbage, dt.data(), 16, &out);
    EXPECT_TRUE(FSE_isError(r) || r <= 16);
  }
}

TEST(FseDecompressTest, HeaderAndPayloadInOneBuffer) {
  // The eight counts add up to 32, and the symbols below use the same alphabet of 8.
  const std::vector<short> counts = {9, 7, 5, 4, 3, 2, 1, 1};  // log 5
  const std::vector<FSE_DTable> dt = buildTable(counts, 5);
  const std::vector<uint8_t> symbols = symbolsFromText(700, 8);
  std::vector<uint8_t> input = writeNCount(counts, 5);
  const size_t headerSize = input.size();
  const std::vector<uint8_t> payload = encodeTwoStates(dt.data(), symbols);
  input.insert(input.end(), payload.begin(), payload.end());

  std::vector<uint8_t> out(1000);
  // The workspace is sized for log 6, the same limit that is passed to the call; the header's log
  // 5 fits under it.
  std::vector<FSE_DTable> wksp(FSE_DTABLE_SIZE_U32(6));
  ASSERT_EQ(FSE_decompress_wksp(out.data(), out.size(), input.data(), input.size(), wksp.data(), 6),
            700u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 700), symbols);
  EXPECT_EQ(FSE_decompress(out.data(), out.size(), input.data(), input.size()), 700u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 700), symbols);

  // Only the permitted log changes: the header says 5, above the limit of 4.
  EXPECT_EQ(FSE_decompress_wksp(out.data(), out.size(), input.data(), input.size(), wksp.data(), 4),
            errorValue(44));
  // The header is whole but nothing follows it, so the payload is an empty stream and gives the
  // same code as one. Cutting the header itself, below, gives the header reader's code 20 instead.
  EXPECT_EQ(FSE_decompress_wksp(out.data(), out.size(), input.data(), headerSize, wksp.data(), 6),
            errorValue(72));
  EXPECT_EQ(FSE_decompress(out.data(), out.size(), input.data(), headerSize - 1), errorValue(20));
}

TEST(FseDecompressTest, AccuracyLogAboveTwelveIsRefused) {
  // The counts fill 2^13 cells and the header reader accepts logs up to 15, so the refusal comes
  // from the decompressor's own limit.
  std::vector<uint8_t> input = writeNCount({4096, 4096}, 13);
  input.push_back(0x01);
  std::vector<uint8_t> out(100);
  EXPECT_EQ(FSE_decompress(out.data(), out.size(), input.data(), input.size()), errorValue(44));
}

}  // namespace
