/*
 * Checks the byte histogram functions against a plain counting loop and pins down their handling
 * of empty input, symbol bounds and workspaces. The inputs run from nothing to 1 MiB, with sizes
 * on both sides of limits where an implementation may change its method. The functions share one
 * contract: maxSymbol goes in as the upper bound and comes out as the largest byte present, and
 * the return value is the highest count or an error code. Because a call changes maxSymbol, the
 * tests set it again before the next count.
 */
#include "zstd/compress/Histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zstd/zstd.h"

namespace {

using Counts = std::array<unsigned, 256>;

// Text as the literal coder sees it: the standard library headers, cut at 1 MiB.
std::string oneMebibyteOfHeaders() {
  std::string text;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/include/c++/12")) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order. Sorting makes the text the same on each run over
  // the same files.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading stops once there is enough text; the resize below cuts the surplus, or pads with
    // zero bytes if the headers are shorter than 1 MiB.
    if (text.size() >= (1u << 20)) {
      break;
    }
  }
  text.resize(1u << 20);
  return text;
}

struct Expected {
  Counts count{};
  unsigned maxSymbol = 0;
  unsigned largest = 0;
};

Expected naiveCount(const std::string& data) {
  Expected e;
  // The loop variable is unsigned, as a plain char may be negative for bytes from 128 up and would
  // index outside the array.
  for (unsigned char c : data) {
    e.count[c]++;
  }
  for (unsigned s = 0; s < 256; ++s) {
    if (e.count[s] != 0) {
      // Symbols are visited in ascending order, so the last one with a count wins. Empty data
      // leaves both maxSymbol and largest at 0.
      e.maxSymbol = s;
    }
    e.largest = std::max(e.largest, e.count[s]);
  }
  return e;
}

struct Input {
  const char* name;
  std::string data;
};

std::vector<Input> inputs() {
  std::string allBytes;
  // Seven rounds give 1792 bytes in which each value occurs 7 times, so the largest count is a tie
  // between all symbols.
  for (int round = 0; round < 7; ++round) {
    for (int b = 0; b < 256; ++b) {
      allBytes.push_back(static_cast<char>(b));
    }
  }
  // The fixed seed repeats the same bytes on every run. The modulo keeps them below 200, so the
  // count has to lower maxSymbol from 255.
  std::mt19937 rng(7);
  std::string random(5000, '\0');
  for (char& c : random) {
    c = static_cast<char>(rng() % 200);
  }
  return {
      {"empty", ""},
      {"one symbol", std::string(4000, 'q')},
      {"all 256", allBytes},
      {"random below 200", random},
      {"19 bytes", "nineteen bytes here"},
      {"20 bytes", "twenty bytes here..."},
      {"1499 bytes", oneMebibyteOfHeaders().substr(0, 1499)},
      {"1500 bytes", oneMebibyteOfHeaders().substr(0, 1500)},
      {"1 MiB text", oneMebibyteOfHeaders()},
  };
}

// Takes the result first: the count updates maxSymbol, so it must run before maxSymbol is read.
void expectCounts(size_t result, const Expected& e, const Counts& got, unsigned maxSymbol, const char* what) {
  // A fatal assertion leaves only this helper; the calling test goes on with its next variant.
  ASSERT_FALSE(HIST_isError(result)) << what << ": " << ZSTD_getErrorName(result);
  EXPECT_EQ(result, e.largest) << what;
  EXPECT_EQ(maxSymbol, e.maxSymbol) << what;
  for (unsigned s = 0; s <= maxSymbol; ++s) {
    EXPECT_EQ(got[s], e.count[s]) << what << " symbol " << s;
  }
}

TEST(Histogram, EveryVariantAgreesWithANaiveCount) {
  // The workspace is neither initialised nor cleared between inputs, so a count that relied on
  // zeroed memory would fail here.
  alignas(4) std::array<uint32_t, HIST_WKSP_SIZE_U32> workSpace;
  for (const Input& input : inputs()) {
    SCOPED_TRACE(input.name);
    const Expected e = naiveCount(input.data);
    const char* src = input.data.data();
    const size_t size = input.data.size();
    Counts c;

    // The filler 77 exposes entries that a count leaves unwritten: a symbol that is absent below
    // maxSymbol must read 0.
    c.fill(77);
    unsigned maxSymbol = 255;
    // The call stands in its own statement because the evaluation order of function arguments is
    // unspecified. Inside the argument list of expectCounts, maxSymbol might be read before the
    // count has updated it.
    const size_t r1 = HIST_count_simple(c.data(), &maxSymbol, src, size);
    expectCounts(r1, e, c, maxSymbol, "simple");
    // Trusting variants are given the true largest byte (or more).
    c.fill(77);
    maxSymbol = 255;
    const size_t r2 = HIST_countFast(c.data(), &maxSymbol, src, size);
    expectCounts(r2, e, c, maxSymbol, "fast");
    c.fill(77);
    maxSymbol = 255;
    const size_t r3 = HIST_countFastWksp(c.data(), &maxSymbol, src, size, workSpace.data(), HIST_WKSP_SIZE);
    expectCounts(r3, e, c, maxSymbol, "fast wksp");
    c.fill(77);
    maxSymbol = 255;
    const size_t r4 = HIST_count(c.data(), &maxSymbol, src, size);
    expectCounts(r4, e, c, maxSymbol, "checked");
    // A tight bound sends the checking variant through the four-table count at any size.
    c.fill(77);
    // The bound is now the largest byte present, the lowest value that must still be accepted. For
    // the input with all 256 values that is 255 again.
    maxSymbol = e.maxSymbol;
    const size_t r5 = HIST_countWksp(c.data(), &maxSymbol, src, size, workSpace.data(), HIST_WKSP_SIZE);
    expectCounts(r5, e, c, maxSymbol, "checked, tight bound");
  }
}

TEST(Histogram, EmptyInputClearsTheCallersRangeAndReportsSymbolZero) {
  alignas(4) std::array<uint32_t, HIST_WKSP_SIZE_U32> workSpace;
  for (int variant = 0; variant < 3; ++variant) {
    Counts c;
    c.fill(9);
    unsigned maxSymbol = 40;
    size_t r = variant == 0   ? HIST_count_simple(c.data(), &maxSymbol, "", 0)
               : variant == 1 ? HIST_countWksp(c.data(), &maxSymbol, "", 0, workSpace.data(), HIST_WKSP_SIZE)
                              : HIST_count(c.data(), &maxSymbol, "", 0);
    EXPECT_EQ(r, 0u) << variant;
    EXPECT_EQ(maxSymbol, 0u) << variant;
    // The range to clear is the bound passed in, 0 to 40, and not the 0 that comes back in
    // maxSymbol.
    for (unsigned s = 0; s <= 40; ++s) {
      EXPECT_EQ(c[s], 0u) << variant << " symbol " << s;
    }
  }
}

TEST(Histogram, CheckingVariantsRefuseAByteAboveTheBound) {
  std::string data(3000, 'a');
  // A single byte of 200 among 3000 breaks the bound of 100, so the check has to cover the whole
  // input.
  data[1777] = static_cast<char>(200);
  Counts c;
  unsigned maxSymbol = 100;
  EXPECT_EQ(ZSTD_getErrorCode(HIST_count(c.data(), &maxSymbol, data.data(), data.size())),
            ZSTD_error_maxSymbolValue_tooSmall);
  // Short input too: the check does not depend on the size.
  maxSymbol = 100;
  EXPECT_EQ(ZSTD_getErrorCode(HIST_count(c.data(), &maxSymbol, "\xC8", 1)), ZSTD_error_maxSymbolValue_tooSmall);
  EXPECT_STREQ(ZSTD_getErrorName(HIST_count(c.data(), &maxSymbol, "\xC8", 1)), "Specified maxSymbolValue is too small");
}

TEST(Histogram, WorkspaceChecks) {
  // The 8 spare bytes let a case shift the workspace by 1 or 4 and still pass the full size
  // without leaving the array.
  alignas(8) std::array<uint8_t, HIST_WKSP_SIZE + 8> raw{};
  const std::string longInput(2000, 'x');
  const std::string shortInput(1499, 'x');
  Counts c;
  struct Case {
    const char* name;
    bool checking;
    const std::string* input;
    size_t offset;
    size_t size;
    ZSTD_ErrorCode expected;
  };
  const Case cases[] = {
      {"misaligned, long", false, &longInput, 1, HIST_WKSP_SIZE, ZSTD_error_GENERIC},
      {"too small, long", false, &longInput, 0, HIST_WKSP_SIZE - 4, ZSTD_error_workSpace_tooSmall},
      {"misaligned, short: not looked at", false, &shortInput, 1, HIST_WKSP_SIZE, ZSTD_error_no_error},
      {"too small, short: not looked at", false, &shortInput, 0, 0, ZSTD_error_no_error},
      {"checking, misaligned, short", true, &shortInput, 1, HIST_WKSP_SIZE, ZSTD_error_GENERIC},
      {"checking, too small, short", true, &shortInput, 0, HIST_WKSP_SIZE - 1, ZSTD_error_workSpace_tooSmall},
      {"checking, fine", true, &longInput, 4, HIST_WKSP_SIZE, ZSTD_error_no_error},
  };
  for (const Case& k : cases) {
    unsigned maxSymbol = 255;
    void* ws = raw.data() + k.offset;
    const size_t r = k.checking ? HIST_countWksp(c.data(), &maxSymbol, k.input->data(), k.input->size(), ws, k.size)
                                : HIST_countFastWksp(c.data(), &maxSymbol, k.input->data(), k.input->size(), ws, k.size);
    EXPECT_EQ(ZSTD_getErrorCode(r), k.expected) << k.name;
    if (k.expected == ZSTD_error_no_error) {
      // The input is one repeated byte, so its count equals the input length.
      EXPECT_EQ(r, k.input->size()) << k.name;
      EXPECT_EQ(maxSymbol, unsigned{'x'}) << k.name;
    }
  }
}

}  // namespace
