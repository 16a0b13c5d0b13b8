#include "VeskarNative/ProtoFieldScanner.h"

#include <gtest/gtest.h>

#include <vector>

#include "ProtoWriter.h"

namespace veskar {
namespace {

using namespace test;

struct Seen {
  uint32_t number;
  bool isBytes;
  uint64_t varint;
  std::string bytes;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> scanAll(std::string_view message, bool* malformed) {
  std::vector<Seen> seen;
  ProtoFieldScanner scanner(message);
  ProtoField field;
  while (scanner.next(field)) {
    seen.push_back({field.number, field.isBytes(), field.varint, std::string(field.bytes)});
  }
  *malformed = scanner.malformed();
  EXPECT_FALSE(scanner.next(field)) << "a finished scanner must stay finished";
  return seen;
}

TEST(ProtoFieldScanner, ReportsVarintAndBytesInOrderAndStepsOverFixedFields) {
  const std::string message = varintField(1, 0) + fixed64Field(2, 0x0102030405060708) +
                              bytesField(3, "abc") + fixed32Field(4, 7) +
                              varintField(536870911, UINT64_MAX) + bytesField(1, "") +
                              varintField(5, 300);
  bool malformed = true;
  std::vector<Seen> seen = scanAll(message, &malformed);
  EXPECT_FALSE(malformed);
  EXPECT_EQ(seen, (std::vector<Seen>{{1, false, 0, ""},
                                     {3, true, 0, "abc"},
                                     {536870911, false, UINT64_MAX, ""},
                                     {1, true, 0, ""},
                                     {5, false, 300, ""}}));
}

struct MalformedCase {
  const char* name;
  std::string tail;
};

class ProtoFieldScannerMalformed : public testing::TestWithParam<MalformedCase> {};

// Whatever follows a good field, the good field is reported and the scan
// stops at the bad bytes without reading past the message.
TEST_P(ProtoFieldScannerMalformed, StopsAfterTheGoodFields) {
  const std::string message = varintField(7, 42) + GetParam().tail;
  // An exact-size heap copy, so that reading past the end is caught.
  std::vector<char> exact(message.begin(), message.end());
  bool malformed = false;
  std::vector<Seen> seen = scanAll(std::string_view(exact.data(), exact.size()), &malformed);
  EXPECT_TRUE(malformed);
  EXPECT_EQ(seen, (std::vector<Seen>{{7, false, 42, ""}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProtoFieldScannerMalformed,
    testing::Values(MalformedCase{"TruncatedKey", std::string("\x80", 1)},
                    MalformedCase{"TruncatedVarint", std::string("\x08\xff\xff", 3)},
                    MalformedCase{"VarintOfElevenBytes",
                                  std::string("\x08") + std::string(10, '\xff') + "\x01"},
                    MalformedCase{"LengthPastTheEnd", std::string("\x12\x05"
                                                                  "abcd")},
                    MalformedCase{"HugeLength", std::string("\x12") + varint(UINT64_MAX) + "x"},
                    MalformedCase{"FieldNumberZero", std::string("\x00\x01", 2)},
                    MalformedCase{"FieldNumberTooLarge", varint((uint64_t{1} << 32) << 3) + "\x01"},
                    MalformedCase{"StartGroup", std::string("\x0b")},
                    MalformedCase{"EndGroup", std::string("\x0c")},
                    MalformedCase{"WireTypeSix", std::string("\x0e\x01")},
                    MalformedCase{"TruncatedFixed64", std::string("\x09\x01\x02\x03")},
                    MalformedCase{"TruncatedFixed32", std::string("\x0d\x01\x02\x03")}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// Varints of every length read the same whether ten or more bytes follow
// their start (read without per-byte bounds checks) or the message ends
// right after them.
TEST(ProtoFieldScanner, VarintsOfEveryLengthReadTheSameAtTheEndAndInside) {
  for (int bits = 0; bits <= 64; ++bits) {
    const uint64_t value = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    const std::string field = varintField(300, value);
    for (const std::string& message : {field, field + bytesField(1, "0123456789")}) {
      bool malformed = true;
      std::vector<char> exact(message.begin(), message.end());
      std::vector<Seen> seen = scanAll(std::string_view(exact.data(), exact.size()), &malformed);
      EXPECT_FALSE(malformed) << bits;
      ASSERT_FALSE(seen.empty()) << bits;
      EXPECT_EQ(seen[0], (Seen{300, false, value, ""})) << bits;
      EXPECT_EQ(seen.size(), message.size() == field.size() ? 1u : 2u) << bits;
    }
  }
}

// A varint that still continues after ten bytes is malformed, however much
// follows it.
TEST(ProtoFieldScanner, VarintLongerThanTenBytesIsMalformedWithRoomAfterIt) {
  const std::string message =
      varintField(7, 42) + "\x08" + std::string(10, '\xff') + std::string(20, '\x01');
  bool malformed = false;
  std::vector<Seen> seen = scanAll(message, &malformed);
  EXPECT_TRUE(malformed);
  EXPECT_EQ(seen, (std::vector<Seen>{{7, false, 42, ""}}));
}

TEST(ProtoFieldScanner, EmptyMessageHasNoFieldsAndIsWellFormed) {
  bool malformed = true;
  EXPECT_TRUE(scanAll("", &malformed).empty());
  EXPECT_FALSE(malformed);
}

}  // namespace
}  // namespace veskar
