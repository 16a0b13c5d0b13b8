/*
 * Checks the CRC-32C and CRC-32 functions three ways: against published constants, against zlib,
 * and against each other across the implementations this processor can run. Two list builders
 * return the callable implementations with the portable one at index 0, and the tests loop over
 * those lists with generated data, taking index 0 or the portable function as the reference. The
 * functions take and return the raw running value without the final inversion, which is what lets
 * results be chained and combined. Published inverted values are therefore compared with the
 * complement, or through crc32_type.
 */
#include "corval/hash/Checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "corval/hash/detail/ChecksumDetail.h"

namespace corval {
namespace {

using CrcFunction = uint32_t (*)(const uint8_t*, size_t, uint32_t);

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Every path usable on this processor, with the portable one first.
struct Path {
  const char* name;
  CrcFunction fn;
};

// The hardware entries are added only after their support check, because calling one on a
// processor without the instructions would fault. The public function is listed too, so whichever
// implementation it picks is held to the same expectations.
std::vector<Path> crc32cPaths() {
  std::vector<Path> paths{{"sw", detail::crc32c_sw}, {"dispatch", crc32c}};
  if (detail::crc32c_hw_supported()) {
    paths.push_back({"hw", detail::crc32c_hw});
  }
  if (detail::crc32c_vpclmul_supported()) {
    paths.push_back({"vpclmul", detail::crc32c_vpclmul});
  }
  return paths;
}

std::vector<Path> crc32Paths() {
  std::vector<Path> paths{{"sw", detail::crc32_sw}, {"dispatch", crc32}};
  if (detail::crc32_hw_supported()) {
    paths.push_back({"hw", detail::crc32_hw});
  }
  if (detail::crc32_vpclmul_supported()) {
    paths.push_back({"vpclmul", detail::crc32_vpclmul});
  }
  return paths;
}

// Deterministic filler: the same n gives the same bytes on every run, so a failing length can be
// reproduced. The top byte of the state is used because the low bits of such a generator repeat
// with short periods.
std::vector<uint8_t> patternBytes(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x9E3779B9;
  for (auto& b : v) {
    x = x * 1664525 + 1013904223;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

TEST(Crc32cTest, CheckValuesOnEveryPath) {
  for (const auto& path : crc32cPaths()) {
    SCOPED_TRACE(path.name);
    EXPECT_EQ(0x1CF96D7Cu, path.fn(bytes("123456789"), 9, 0xFFFFFFFF));
    // The same result in its inverted form: 0xE3069283 is the complement of 0x1CF96D7C above.
    EXPECT_EQ(0xE3069283u, ~path.fn(bytes("123456789"), 9, 0xFFFFFFFF));
    EXPECT_EQ(0xC9B4C048u, path.fn(bytes("abc"), 3, 0xFFFFFFFF));
    // Zero bytes must return the start value unchanged, and the null pointer must not be read.
    EXPECT_EQ(0x12345678u, path.fn(nullptr, 0, 0x12345678));
  }
}

// iSCSI test vectors: 32 bytes each, published as the final (inverted) value.
TEST(Crc32cTest, Rfc3720Vectors) {
  std::vector<uint8_t> zeros(32, 0x00);
  std::vector<uint8_t> ones(32, 0xFF);
  std::vector<uint8_t> up(32);
  std::vector<uint8_t> down(32);
  for (int i = 0; i < 32; ++i) {
    up[i] = static_cast<uint8_t>(i);
    down[i] = static_cast<uint8_t>(31 - i);
  }
  const std::vector<uint8_t> scsiRead = {0x01, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00,
                                         0x00, 0x18, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const struct {
    const std::vector<uint8_t>* data;
    uint32_t expected;
  } cases[] = {
      {&zeros, 0x8A9136AA}, {&ones, 0x62A8AB43},     {&up, 0x46DD794E},
      {&down, 0x113FDB5C},  {&scsiRead, 0xD9963A56},
  };
  for (const auto& path : crc32cPaths()) {
    SCOPED_TRACE(path.name);
    for (const auto& c : cases) {
      // The size comes from the vector because scsiRead holds 48 bytes while the other inputs hold
      // 32.
      EXPECT_EQ(c.expected, ~path.fn(c.data->data(), c.data->size(), 0xFFFFFFFF));
    }
  }
}

TEST(Crc32Test, CheckValuesOnEveryPath) {
  for (const auto& path : crc32Paths()) {
    SCOPED_TRACE(path.name);
    EXPECT_EQ(0x340BC6D9u, path.fn(bytes("123456789"), 9, 0xFFFFFFFF));
    EXPECT_EQ(0xCADBBE3Du, path.fn(bytes("abc"), 3, 0xFFFFFFFF));
    EXPECT_EQ(0x12345678u, path.fn(nullptr, 0, 0x12345678));
  }
  // crc32_type returns the inverted form: 0xCBF43926 is the complement of 0x340BC6D9.
  EXPECT_EQ(0xCBF43926u, crc32_type(bytes("123456789"), 9));
}

TEST(Crc32Test, MatchesZlib) {
  const auto data = patternBytes(70000);
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{127}, size_t{128},
                   size_t{1000}, size_t{65536}, size_t{70000}}) {
    // The leading :: selects zlib's function; inside this namespace the plain name finds
    // corval::crc32. zlib inverts on entry and exit, so its start value 0 pairs with crc32_type
    // and not with the raw function.
    EXPECT_EQ(::crc32(0, data.data(), static_cast<uInt>(n)), crc32_type(data.data(), n)) << n;
  }
}

// All lengths 0..4096 at every alignment modulo 16, from a non-trivial start,
// on every path, against the portable one. This covers the row thresholds
// (216/217 bytes, 24*128 and 24*129) and each folding group size.
template <class Paths>
void expectPathsAgree(const Paths& paths) {
  // Aligning the base skips at most 63 bytes, and the furthest read then ends at 63 + 15 + 4096 =
  // 4174, inside the 4176 allocated. The outer % 64 turns a skip of 64 into 0 when the data is
  // already aligned.
  const auto data = patternBytes(64 + 16 + 4096);
  // Start from a 64-byte boundary so that the offsets are true alignments.
  const uint8_t* base = data.data() + ((64 - reinterpret_cast<uintptr_t>(data.data()) % 64) % 64);
  for (size_t align = 0; align < 16; ++align) {
    for (size_t n = 0; n <= 4096; ++n) {
      const uint32_t expected = paths[0].fn(base + align, n, 0x5A5AA5A5);
      for (size_t p = 1; p < paths.size(); ++p) {
        const uint32_t got = paths[p].fn(base + align, n, 0x5A5AA5A5);
        // A plain comparison with an early return reports only the first mismatch; the loops make
        // 16 * 4097 = 65552 comparisons per path, and a broken path could otherwise flood the log.
        if (got != expected) {
          ADD_FAILURE() << paths[p].name << " length " << n << " alignment " << align;
          return;
        }
      }
    }
  }
}

TEST(Crc32cTest, PathsAgreeForAllLengthsAndAlignments) { expectPathsAgree(crc32cPaths()); }

TEST(Crc32Test, PathsAgreeForAllLengthsAndAlignments) { expectPathsAgree(crc32Paths()); }

TEST(ChecksumTest, LongInputsAgreeAcrossPaths) {
  const auto data = patternBytes(24 * 129 * 3 + 1000);
  for (size_t n : {size_t{24 * 128}, size_t{24 * 129}, size_t{24 * 256 + 7}, data.size()}) {
    const uint32_t c = detail::crc32c_sw(data.data(), n, 0xFFFFFFFF);
    for (const auto& path : crc32cPaths()) {
      EXPECT_EQ(c, path.fn(data.data(), n, 0xFFFFFFFF)) << path.name << " " << n;
    }
    const uint32_t d = detail::crc32_sw(data.data(), n, 0xFFFFFFFF);
    for (const auto& path : crc32Paths()) {
      EXPECT_EQ(d, path.fn(data.data(), n, 0xFFFFFFFF)) << path.name << " " << n;
    }
  }
}

// Long CRC-32C inputs fold a leading part beside the streams in steps of
// 64 + 192 bytes after the first 64; these lengths put the streams' 128-row
// block edges and the leftover bytes at both sides of a step.
TEST(Crc32cTest, FoldingBesideStreamsAtStepAndBlockEdges) {
  // The longest input is 64 + 255 * 256 + 255 = 65599 bytes, so with an offset of 15 it still
  // fits. At 16 steps the streams get 16 * 192 = 3072 = 24 * 128 bytes, exactly one full block; 17
  // steps go just past it.
  const auto data = patternBytes(70000 + 16);
  constexpr size_t kStep = 64 + 192;
  for (size_t steps : {size_t{16}, size_t{17}, size_t{32}, size_t{33}, size_t{255}}) {
    for (size_t extra : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{kStep - 1}}) {
      const size_t n = 64 + steps * kStep + extra;
      for (size_t align = 0; align < 16; ++align) {
        const uint8_t* p = data.data() + align;
        EXPECT_EQ(detail::crc32c_sw(p, n, 0x5A5AA5A5), crc32c(p, n, 0x5A5AA5A5))
            << n << " at " << align;
      }
    }
  }
}

TEST(ChecksumTest, PiecewiseEqualsWhole) {
  const auto data = patternBytes(3000);
  const uint32_t wholeC = crc32c(data.data(), data.size());
  const uint32_t whole = crc32(data.data(), data.size());
  // Split 0 makes the first call empty, so it must hand on the default start value. The last split
  // is 81 * 37 = 2997, leaving 3 bytes for the second call.
  for (size_t split = 0; split <= data.size(); split += 37) {
    const size_t rest = data.size() - split;
    EXPECT_EQ(wholeC, crc32c(data.data() + split, rest, crc32c(data.data(), split)));
    EXPECT_EQ(whole, crc32(data.data() + split, rest, crc32(data.data(), split)));
  }
}

TEST(ChecksumTest, CombineEqualsWholeRange) {
  const auto data = patternBytes(100 + 5000);
  const uint8_t* a = data.data();
  const uint8_t* b = data.data() + 100;
  const uint32_t crcA = crc32c(a, 100);
  const uint32_t crcAIeee = crc32(a, 100);
  for (size_t len = 0; len <= 5000; ++len) {
    // The second part starts from 0 because the start value is already carried by crcA. A CRC is
    // linear, so the whole equals crcA advanced over len zero bytes, XORed with this value. For
    // len 0 it is 0 and the combination must give back crcA.
    const uint32_t crcB = crc32c(b, len, 0);
    ASSERT_EQ(crc32c(a, 100 + len), crc32c_combine(crcA, crcB, len)) << len;
    const uint32_t crcBIeee = crc32(b, len, 0);
    ASSERT_EQ(crc32(a, 100 + len), crc32_combine(crcAIeee, crcBIeee, len)) << len;
  }
}

TEST(ChecksumTest, AppendZeroesFormsAgree) {
  // Lengths with high bits set exercise the large powers without the data.
  for (size_t len : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{4097}, size_t{1} << 33,
                     (size_t{1} << 40) + 3, ~size_t{0}}) {
    if (detail::crc32c_hw_supported()) {
      EXPECT_EQ(detail::crc32c_append_zeroes_sw(0xDEADBEEF, len),
                detail::crc32c_append_zeroes_hw(0xDEADBEEF, len))
          << len;
    }
    if (detail::crc32_hw_supported()) {
      EXPECT_EQ(detail::crc32_append_zeroes_sw(0xDEADBEEF, len),
                detail::crc32_append_zeroes_hw(0xDEADBEEF, len))
          << len;
    }
  }
  const std::vector<uint8_t> zeros(1000, 0);
  // Ties the shortcut to its definition: advancing over 1000 zeroes must equal checksumming 1000
  // real zero bytes. The comparisons above only show that two shortcuts agree with each other.
  EXPECT_EQ(crc32c(zeros.data(), zeros.size(), 0x1234),
            detail::crc32c_append_zeroes_sw(0x1234, zeros.size()));
  EXPECT_EQ(crc32(zeros.data(), zeros.size(), 0x1234),
            detail::crc32_append_zeroes_sw(0x1234, zeros.size()));
}

TEST(ChecksumTest, ProcessorRecordAgreesWithTheCompiler) {
  const detail::CpuIdRecord cpu = detail::CpuIdRecord::read();
  // The builtin returns an int that is only promised to be nonzero on support, hence the != 0
  // before comparing it with a bool.
  EXPECT_EQ(cpu.sse41(), __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(cpu.sse42(), __builtin_cpu_supports("sse4.2") != 0);
  EXPECT_EQ(cpu.pclmul(), __builtin_cpu_supports("pclmul") != 0);
  EXPECT_EQ(cpu.avx512f(), __builtin_cpu_supports("avx512f") != 0);
  EXPECT_EQ(cpu.vpclmulqdq(), __builtin_cpu_supports("vpclmulqdq") != 0);
  // Each path needs all of its instruction sets.
  EXPECT_EQ(detail::crc32c_hw_supported(), cpu.sse42() && cpu.pclmul());
  EXPECT_EQ(detail::crc32_hw_supported(), cpu.pclmul() && cpu.sse41());
  // Processor flags alone are not enough here: the operating system must also preserve the zmm
  // registers across context switches, or their contents could be lost in mid-computation.
  EXPECT_EQ(detail::crc32c_vpclmul_supported(),
            detail::crc32c_hw_supported() && cpu.avx512f() && cpu.vpclmulqdq() &&
                cpu.osSavesZmm());
}

}  // namespace
}  // namespace corval
