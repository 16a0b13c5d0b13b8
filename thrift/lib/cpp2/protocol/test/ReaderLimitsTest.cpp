// Size limits, declared lengths against the remaining input, and skipping in
// both readers: the checks that stand between an untrusted peer and the
// allocator or the stack.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/protocol/test/ProtocolTestUtil.h"

namespace apache::thrift {
namespace {

using test::Bytes;
using test::hex;
using namespace protocol;

// Sets both flags for one test and restores them afterwards.
class ReaderLimitsTest : public testing::Test {
 protected:
  // gtest calls this even after a failed or throwing test body, so a limit set by one test cannot
  // reach the next one. The flags are global to the process and the tests outside this fixture
  // rely on 0, which means no limit.
  void TearDown() override {
    FLAGS_thrift_cpp2_protocol_reader_string_limit = 0;
    FLAGS_thrift_cpp2_protocol_reader_container_limit = 0;
  }
};

// Feeds the bytes to a fresh reader twice, first as one buffer and then with one byte per buffer,
// and wants the same exception type and exact message both times. A reader with a fast path for
// contiguous input must therefore fail exactly like its slow path. An exception of another type is
// not caught here and fails the whole test.
template <class Reader>
void expectProtocolError(const Bytes& bytes, const std::function<void(Reader&)>& read,
                         TProtocolException::TProtocolExceptionType type, const std::string& text) {
  for (bool split : {false, true}) {
    // Declared before the reader, and so destroyed after it, because setInput is given only a raw
    // pointer to the chain.
    auto input = split ? test::byteBuffers(bytes) : test::oneBuffer(bytes);
    Reader reader;
    reader.setInput(input.get());
    try {
      read(reader);
      // ADD_FAILURE does not leave the function, so the split layout is still tried after the
      // whole one was accepted.
      ADD_FAILURE() << "accepted " << hex(bytes);
    } catch (const TProtocolException& e) {
      EXPECT_EQ(type, e.getType()) << hex(bytes);
      EXPECT_EQ(text, e.what()) << hex(bytes);
    }
  }
}

// Lets a string read be passed by name as the std::function of expectProtocolError, and called
// from the generic lambdas below. The value is dropped because those callers look only at the
// exception.
template <class Reader>
void readString(Reader& reader) {
  std::string value;
  reader.readString(value);
}

TEST_F(ReaderLimitsTest, StringLimitIsTakenWhenTheReaderIsBuilt) {
  // Compact puts the length in front as a varint, here the single byte 0x06. The Binary input
  // further down spells the same length as four big-endian bytes.
  Bytes six = {0x06, 'a', 'b', 'c', 'd', 'e', 'f'};
  Bytes five = {0x05, 'a', 'b', 'c', 'd', 'e'};
  FLAGS_thrift_cpp2_protocol_reader_string_limit = 5;
  expectProtocolError<CompactProtocolReader>(six, readString<CompactProtocolReader>,
                                             TProtocolException::SIZE_LIMIT,
                                             "TProtocolException: 6 exceeds size limit 5");
  expectProtocolError<BinaryProtocolReader>(
      {0, 0, 0, 6, 'a', 'b', 'c', 'd', 'e', 'f'}, readString<BinaryProtocolReader>,
      TProtocolException::SIZE_LIMIT, "TProtocolException: 6 exceeds size limit 5");
  auto fiveInput = test::oneBuffer(five);
  CompactProtocolReader built;
  built.setInput(fiveInput.get());
  FLAGS_thrift_cpp2_protocol_reader_string_limit = 0;
  std::string value;
  built.readString(value);
  EXPECT_EQ("abcde", value);

  // Built once the flag is back at 0, this reader accepts the same six bytes that were refused
  // under the limit of 5.
  auto sixInput = test::oneBuffer(six);
  CompactProtocolReader after;
  after.setInput(sixInput.get());
  after.readString(value);
  EXPECT_EQ("abcdef", value);
}

// A negative value switches the string limit off, just as 0 does. The container limit behaves
// differently: there -1 refuses everything, see NegativeContainerLimitRefusesEvenEmptyContainers.
TEST_F(ReaderLimitsTest, NegativeStringLimitMeansNoLimit) {
  FLAGS_thrift_cpp2_protocol_reader_string_limit = -1;
  Bytes bytes = {0x0A};
  // Keeps the length byte 0x0A and fills up with ten 'x', so the declared length of 10 matches the
  // input exactly.
  bytes.resize(11, 'x');
  auto input = test::oneBuffer(bytes);
  CompactProtocolReader reader;
  reader.setInput(input.get());
  std::string value;
  reader.readString(value);
  EXPECT_EQ(std::string(10, 'x'), value);
}

TEST_F(ReaderLimitsTest, ContainerLimit) {
  FLAGS_thrift_cpp2_protocol_reader_container_limit = 3;
  // The generic parameter lets one lambda serve both readers. It converts to the std::function of
  // whichever reader expectProtocolError is instantiated with.
  auto list = [](auto& r) {
    TType t;
    std::uint32_t n;
    r.readListBegin(t, n);
  };
  // In a Compact list header the high four bits are the size and the low four the element type, so
  // 0x45 is four i32. Four bytes follow, enough for four elements of at least one byte, which
  // leaves the limit as the only reason to refuse.
  expectProtocolError<CompactProtocolReader>({0x45, 0, 0, 0, 0}, list,
                                             TProtocolException::SIZE_LIMIT,
                                             "TProtocolException: 4 exceeds size limit 3");
  // Four elements are declared and none follow, yet SIZE_LIMIT is expected and not INVALID_DATA.
  // This pins the order of the checks: the configured limit comes before the comparison with the
  // remaining input.
  expectProtocolError<BinaryProtocolReader>({0x08, 0, 0, 0, 4}, list,
                                            TProtocolException::SIZE_LIMIT,
                                            "TProtocolException: 4 exceeds size limit 3");
  // The limit holds while skipping too.
  expectProtocolError<CompactProtocolReader>(
      {0x04, 0x55, 0, 0, 0, 0, 0, 0, 0, 0}, [](auto& r) { r.skip(T_MAP); },
      TProtocolException::SIZE_LIMIT, "TProtocolException: 4 exceeds size limit 3");
  // 0x35 declares three elements, exactly the limit, so the limit is inclusive. The test passes
  // when the skip returns without throwing.
  auto three = test::oneBuffer({0x35, 0, 0, 0});
  CompactProtocolReader reader;
  reader.setInput(three.get());
  reader.skip(T_LIST);
}

// With -1 even a size of 0 counts as too large, so no container can be read at all. The message
// prints the limit as an unsigned 64-bit number, which turns -1 into 18446744073709551615, and the
// expected text depends on that conversion.
TEST_F(ReaderLimitsTest, NegativeContainerLimitRefusesEvenEmptyContainers) {
  FLAGS_thrift_cpp2_protocol_reader_container_limit = -1;
  const std::string text = "TProtocolException: 0 exceeds size limit 18446744073709551615";
  auto list = [](auto& r) {
    TType t;
    std::uint32_t n;
    r.readListBegin(t, n);
  };
  auto map = [](auto& r) {
    TType k, v;
    std::uint32_t n;
    r.readMapBegin(k, v, n);
  };
  expectProtocolError<CompactProtocolReader>({0x05}, list, TProtocolException::SIZE_LIMIT, text);
  // An empty Compact map is the single byte 0x00 with no type byte after it. The limit has to be
  // applied on this short path too.
  expectProtocolError<CompactProtocolReader>({0x00}, map, TProtocolException::SIZE_LIMIT, text);
  expectProtocolError<BinaryProtocolReader>({0x08, 0, 0, 0, 0}, list,
                                            TProtocolException::SIZE_LIMIT, text);
  expectProtocolError<BinaryProtocolReader>({0x08, 0x08, 0, 0, 0, 0}, map,
                                            TProtocolException::SIZE_LIMIT, text);
}

// Sizes count as signed 32-bit numbers, so any size with bit 31 set is negative. The inputs cover
// the smallest such number as well as -1 and -2, for strings, lists and maps. No limit is set
// here, so the refusal does not depend on the flags.
TEST_F(ReaderLimitsTest, NegativeSizes) {
  auto string = [](auto& r) { readString(r); };
  auto list = [](auto& r) {
    TType t;
    std::uint32_t n;
    r.readListBegin(t, n);
  };
  auto map = [](auto& r) {
    TType k, v;
    std::uint32_t n;
    r.readMapBegin(k, v, n);
  };
  const char* text = "TProtocolException: Negative size";
  Bytes negativeVarint = {0x80, 0x80, 0x80, 0x80, 0x08};  // 2^31 as an unsigned varint
  expectProtocolError<CompactProtocolReader>(negativeVarint, string,
                                             TProtocolException::NEGATIVE_SIZE, text);
  // The size bits of 0xF5 are all ones (15), which says that the real size follows as a varint.
  // That varint is again 2^31, so the long form of the header needs the sign check as well.
  Bytes compactList = {0xF5, 0x80, 0x80, 0x80, 0x80, 0x08};
  expectProtocolError<CompactProtocolReader>(compactList, list, TProtocolException::NEGATIVE_SIZE,
                                             text);
  // The varint gives 0xFFFFFFFF, which is -1 as a signed number. The last byte, 0x88, holds the
  // key and value types.
  Bytes compactMap = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x88};
  expectProtocolError<CompactProtocolReader>(compactMap, map, TProtocolException::NEGATIVE_SIZE,
                                             text);
  // 0xFFFFFFFE is -2 when read as a big-endian signed length.
  expectProtocolError<BinaryProtocolReader>({0xFF, 0xFF, 0xFF, 0xFE}, string,
                                            TProtocolException::NEGATIVE_SIZE, text);
  expectProtocolError<BinaryProtocolReader>({0x08, 0x80, 0, 0, 0}, list,
                                            TProtocolException::NEGATIVE_SIZE, text);
  expectProtocolError<BinaryProtocolReader>({0x08, 0x08, 0xFF, 0xFF, 0xFF, 0xFF}, map,
                                            TProtocolException::NEGATIVE_SIZE, text);
}

// Each length here is non-negative and within the limits, so the comparison with the bytes that
// remain is what refuses it. The expected type is INVALID_DATA with the truncation text, not the
// cursor's "underflow", which shows that the check runs before any payload is read.
TEST_F(ReaderLimitsTest, DeclaredLengthsBeyondTheInputFailBeforeAllocating) {
  const std::string text =
      "Not enough bytes to read the entire message, the data appears to be truncated";
  auto string = [](auto& r) { readString(r); };
  auto binary = [](auto& r) {
    std::unique_ptr<corval::IOBuf> value;
    r.readBinary(value);
  };
  auto list = [](auto& r) {
    TType t;
    std::uint32_t n;
    r.readListBegin(t, n);
  };
  auto map = [](auto& r) {
    TType k, v;
    std::uint32_t n;
    r.readMapBegin(k, v, n);
  };
  auto stringMap = [](auto& r) {
    std::map<std::string, std::string> m;
    r.readStringMap(m);
  };
  // A 2 GiB string with 3 bytes behind its length: refused without trying
  // to allocate 2 GiB (an attempt would fail under the sanitizer's limits).
  Bytes huge = {0xFE, 0xFF, 0xFF, 0xFF, 0x07, 'a', 'b', 'c'};
  expectProtocolError<CompactProtocolReader>(huge, string, TProtocolException::INVALID_DATA, text);
  expectProtocolError<CompactProtocolReader>(huge, binary, TProtocolException::INVALID_DATA, text);
  // Declares four characters where three follow. Being short by one is enough, and the skip below
  // has to notice it just as the read does.
  expectProtocolError<CompactProtocolReader>({0x04, 'a', 'b', 'c'}, string,
                                             TProtocolException::INVALID_DATA, text);
  expectProtocolError<CompactProtocolReader>(
      {0x04, 'a', 'b', 'c'}, [](auto& r) { r.skip(T_STRING); }, TProtocolException::INVALID_DATA,
      text);
  // 0x7FFFFFFF is the largest length that is not negative, so it passes the sign check and is left
  // to the input check.
  expectProtocolError<BinaryProtocolReader>({0x7F, 0xFF, 0xFF, 0xFF, 'a'}, string,
                                            TProtocolException::INVALID_DATA, text);
  expectProtocolError<BinaryProtocolReader>({0x7F, 0xFF, 0xFF, 0xFF, 'a'}, binary,
                                            TProtocolException::INVALID_DATA, text);
  // Containers: every element needs at least one byte (Compact) or its
  // smallest width (Binary), so a caller reserving `size` elements reserves
  // no more than the input could fill.
  expectProtocolError<CompactProtocolReader>({0xF5, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00}, list,
                                             TProtocolException::INVALID_DATA, text);
  // Three entries, each with a string key and a string value, need at least 6 bytes, and only 5
  // follow. A check that counted one byte per entry would let this through, so key and value have
  // to be counted separately.
  expectProtocolError<CompactProtocolReader>({0x03, 0x88, 0x00, 0x00, 0x00, 0x00, 0x00}, stringMap,
                                             TProtocolException::INVALID_DATA, text);
  expectProtocolError<CompactProtocolReader>({0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x55, 0x00}, map,
                                             TProtocolException::INVALID_DATA, text);
  // Two i64 need 16 bytes and 9 follow. One byte per element would be satisfied with that, so the
  // refusal depends on the width of 8.
  expectProtocolError<BinaryProtocolReader>({0x0A, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9}, list,
                                            TProtocolException::INVALID_DATA, text);
  expectProtocolError<BinaryProtocolReader>({0x0B, 0x0B, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, map,
                                            TProtocolException::INVALID_DATA, text);
  // size x width would overflow 32 bits: still refused by the input check.
  expectProtocolError<BinaryProtocolReader>(
      {0x04, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, [](auto& r) { r.skip(T_LIST); },
      TProtocolException::INVALID_DATA, text);
}

// A bounded cursor ends at its bound although the chain goes on behind it. The reader must compare
// lengths with what is left inside the bound, not with the size of the buffers.
TEST_F(ReaderLimitsTest, BoundedCursorCountsOnlyItsBound) {
  Bytes bytes = {0x03, 'a', 'b', 'c', 'd', 'e'};
  auto input = test::oneBuffer(bytes);
  // The string takes 4 bytes with its length, so bounds 0 to 3 must all fail. Bound 0 already
  // fails on the length byte and the others on the characters, which is why the exception type is
  // left open.
  for (std::size_t bound = 0; bound < 4; ++bound) {
    CompactProtocolReader reader;
    reader.setInput(corval::io::Cursor(input.get(), bound));
    std::string value;
    EXPECT_ANY_THROW(reader.readString(value)) << bound;
  }
  // The cut leaves the length and 'a' in the first buffer and the rest in the second. Bound 3
  // allows only two characters although the second buffer holds more, so the bound has to be
  // carried over the buffer change. Bound 4 is exactly enough.
  auto chain = test::splitBuffers(bytes, {2});
  CompactProtocolReader reader;
  reader.setInput(corval::io::Cursor(chain.get(), 3));
  std::string value;
  EXPECT_THROW(reader.readString(value), TProtocolException);
  CompactProtocolReader enough;
  enough.setInput(corval::io::Cursor(chain.get(), 4));
  enough.readString(value);
  EXPECT_EQ("abc", value);
}

// ---- Skipping. ----

struct SkipCase {
  // Shown through SCOPED_TRACE, so a failure names its row of the table.
  const char* name;
  TType type;
  // The complete encoding of one value of the type and nothing more, because its size is the
  // position expected after the skip.
  Bytes bytes;
};

// Skips one value per case in both buffer layouts and compares the reader's position with the
// encoded size. The extra byte behind the value makes an overlong skip visible as a position that
// is one too high, where otherwise it would run into the end of the input.
template <class Reader>
void expectSkips(const std::vector<SkipCase>& cases) {
  for (const auto& c : cases) {
    Bytes bytes = c.bytes;
    bytes.push_back(0x66);  // must be left unread
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? " split" : ""));
      auto input = split ? test::byteBuffers(bytes) : test::oneBuffer(bytes);
      Reader reader;
      reader.setInput(input.get());
      reader.skip(c.type);
      EXPECT_EQ(c.bytes.size(), reader.getCursorPosition());
    }
  }
}

// A bool is stored in two ways in Compact. As a struct field its value sits in the type bits of
// the header and takes no further byte, while as a container element it takes one byte. The struct
// and the set of bools cover one way each.
TEST(SkipTest, CompactSkipsEveryType) {
  // In the long struct, 0x11 is field 1, a true bool without payload. 0x1C opens field 2, a struct
  // that holds one i32 (0x15 0x02) and its stop byte. 0x08 has no id step, so the id follows as
  // the zigzag varint 0xC8 0x01, which is 200 and thus id 100. Then come the one-character string
  // and the outer stop byte.
  expectSkips<CompactProtocolReader>({
      {"bool", T_BOOL, {0x01}},
      {"byte", T_BYTE, {0x80}},
      {"i16", T_I16, {0xFF, 0xFF, 0x03}},
      {"i32", T_I32, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"i64", T_I64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"double", T_DOUBLE, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"float", T_FLOAT, {1, 2, 3, 4}},
      {"string", T_STRING, {0x03, 'a', 'b', 'c'}},
      {"empty struct", T_STRUCT, {0x00}},
      {"struct with a bool, a nested struct, a long-form id",
       T_STRUCT,
       {0x11, 0x1C, 0x15, 0x02, 0x00, 0x08, 0xC8, 0x01, 0x01, 'x', 0x00}},
      {"list of doubles in one step",
       T_LIST,
       {0x27, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"set of bools", T_SET, {0x31, 1, 2, 1}},
      {"list of strings", T_LIST, {0x28, 0x01, 'a', 0x00}},
      {"list of lists", T_LIST, {0x19, 0x13, 0x07}},
      {"empty map", T_MAP, {0x00}},
      {"map of byte to float", T_MAP, {0x02, 0x3D, 1, 1, 2, 3, 4, 2, 1, 2, 3, 4}},
      {"map of string to struct", T_MAP, {0x01, 0x8C, 0x01, 'k', 0x15, 0x02, 0x00}},
  });
}

// Binary has fixed widths: a field header is one type byte and a two-byte id, and sizes take four
// bytes. In the "struct" case 0x08 0 1 starts an i32 with value 5 and 0x0C 0 2 a nested struct
// with one bool. The two zeros at the end are the stop bytes of the inner and the outer struct.
TEST(SkipTest, BinarySkipsEveryType) {
  expectSkips<BinaryProtocolReader>({
      {"bool", T_BOOL, {0x01}},
      {"byte", T_BYTE, {0x80}},
      {"i16", T_I16, {1, 2}},
      {"i32", T_I32, {1, 2, 3, 4}},
      {"float", T_FLOAT, {1, 2, 3, 4}},
      {"i64", T_I64, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"double", T_DOUBLE, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"string", T_STRING, {0, 0, 0, 2, 'a', 'b'}},
      {"empty struct", T_STRUCT, {0x00}},
      {"struct", T_STRUCT, {0x08, 0, 1, 0, 0, 0, 5, 0x0C, 0, 2, 0x02, 0, 1, 1, 0, 0}},
      {"list of i16 in one step", T_LIST, {0x06, 0, 0, 0, 2, 1, 2, 3, 4}},
      {"set of strings", T_SET, {0x0B, 0, 0, 0, 2, 0, 0, 0, 1, 'a', 0, 0, 0, 0}},
      {"map of i32 to double", T_MAP, {0x08, 0x04, 0, 0, 0, 1, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"map of string to list", T_MAP, {0x0B, 0x0F, 0, 0, 0, 1, 0, 0, 0, 0, 0x03, 0, 0, 0, 1, 9}},
  });
}

// The message carries the number of the refused type, so the text is built anew for each value.
// The bad type is first passed to skip directly and then planted in the input.
TEST(SkipTest, InvalidSkipTypes) {
  for (std::uint8_t type : {1, 5, 7, 9, 16, 17, 18, 20, 255}) {
    // Without the cast the std::uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(type));
    const std::string text =
        "Encountered invalid field/element type (" + std::to_string(type) + ") during skipping";
    expectProtocolError<CompactProtocolReader>(
        {0x00}, [&](auto& r) { r.skip(static_cast<TType>(type)); },
        TProtocolException::INVALID_DATA, text);
    expectProtocolError<BinaryProtocolReader>(
        {0x00}, [&](auto& r) { r.skip(static_cast<TType>(type)); },
        TProtocolException::INVALID_DATA, text);
    // Found inside a struct or a container.
    expectProtocolError<BinaryProtocolReader>(
        {type, 0, 1, 0}, [](auto& r) { r.skip(T_STRUCT); }, TProtocolException::INVALID_DATA, text);
    // Binary stores the element type as a whole byte, so every value of the loop can be planted as
    // it stands. Compact has only four bits for it, which values such as 255 do not fit.
    expectProtocolError<BinaryProtocolReader>(
        {type, 0, 0, 0, 1, 0}, [](auto& r) { r.skip(T_LIST); }, TProtocolException::INVALID_DATA,
        text);
  }
}

TEST(SkipTest, TruncatedFixedWidthRunUnderflows) {
  // 0x37 declares three doubles, 24 bytes, and 3 bytes follow. That is enough for a check of one
  // byte per element, so the failure may come as late as the skip over the whole run.
  auto input = test::oneBuffer({0x37, 1, 2, 3});
  CompactProtocolReader reader;
  reader.setInput(input.get());
  try {
    reader.skip(T_LIST);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    // Caught by the input check before the skip, or by the cursor.
    EXPECT_TRUE(dynamic_cast<const TProtocolException*>(&e) != nullptr ||
                std::string(e.what()) == "underflow")
        << e.what();
  }
}

// Builds `depth` lists inside one another: depth - 1 lists that hold exactly one list, and an
// empty list as the innermost. Depth 3 in Compact gives 19 19 09. The depth must be at least 1,
// since the innermost list is added in any case.
Bytes nestedLists(int depth, bool compact) {
  Bytes bytes;
  for (int i = 0; i < depth - 1; ++i) {
    if (compact) {
      bytes.push_back(0x19);
    } else {
      bytes.insert(bytes.end(), {0x0F, 0, 0, 0, 1});
    }
  }
  if (compact) {
    bytes.push_back(0x09);
  } else {
    bytes.insert(bytes.end(), {0x0F, 0, 0, 0, 0});
  }
  return bytes;
}

// Builds `depth` structs inside one another, each outer one holding the next as its field 1. Depth
// 3 in Compact gives 1C 1C 00 00 00. The header can repeat unchanged because the id step of 1
// starts again from 0 in each struct.
Bytes nestedStructs(int depth, bool compact) {
  Bytes bytes;
  for (int i = 0; i < depth - 1; ++i) {
    if (compact) {
      bytes.push_back(0x1C);
    } else {
      bytes.insert(bytes.end(), {0x0C, 0, 1});
    }
  }
  // One stop byte per struct. The innermost struct has no header of its own in the loop but still
  // needs its stop, hence `depth` bytes and not depth - 1.
  bytes.insert(bytes.end(), static_cast<std::size_t>(depth), 0x00);
  return bytes;
}

// The outermost value counts as the first level: 64 levels are skipped completely and 65 are
// refused. Lists and structs are tried separately because each kind recurses through its own code
// and both must count the levels.
TEST(SkipTest, NestingDepthIsLimited) {
  const std::string text = "Encountered nesting deeper than 64 levels during skipping";
  for (bool compact : {true, false}) {
    for (auto [type, make] :
         {std::pair{T_LIST, &nestedLists}, std::pair{T_STRUCT, &nestedStructs}}) {
      SCOPED_TRACE(std::string(compact ? "compact " : "binary ") +
                   (type == T_LIST ? "lists" : "structs"));
      Bytes ok = make(64, compact);
      auto input = test::oneBuffer(ok);
      if (compact) {
        CompactProtocolReader reader;
        reader.setInput(input.get());
        reader.skip(type);
        EXPECT_EQ(ok.size(), reader.getCursorPosition());
      } else {
        BinaryProtocolReader reader;
        reader.setInput(input.get());
        reader.skip(type);
        EXPECT_EQ(ok.size(), reader.getCursorPosition());
      }
      Bytes deep = make(65, compact);
      // The init-capture makes a copy because C++17 does not let a lambda capture a structured
      // binding by its plain name.
      auto skip = [type = type](auto& r) { r.skip(type); };
      if (compact) {
        expectProtocolError<CompactProtocolReader>(deep, skip, TProtocolException::INVALID_DATA,
                                                   text);
      } else {
        expectProtocolError<BinaryProtocolReader>(deep, skip, TProtocolException::INVALID_DATA,
                                                  text);
      }
    }
  }
  // A very deep input fails cleanly instead of exhausting the stack.
  Bytes hostile(4096, 0x19);
  // Each 0x19 opens a list that holds one more list, so this input never closes a level. The skip
  // must give up at level 65, long before the 4096 bytes run out.
  expectProtocolError<CompactProtocolReader>(
      hostile, [](auto& r) { r.skip(T_LIST); }, TProtocolException::INVALID_DATA, text);
}

// ---- Writers refuse lengths their fields cannot carry. ----

TEST(WriterLimitsTest, LengthsThatDoNotFitAreRefusedBeforeWriting) {
  // The bytes are never touched: the check comes first.
  // Read through a volatile so the compiler cannot see the one-byte object
  // behind the oversized ranges and flag them at build time.
  static const std::uint8_t anchor = 0;
  const std::uint8_t* volatile opaque = &anchor;
  const std::uint8_t* fake = opaque;
  // Exactly one more than the largest length the writer accepts, as the expected message shows.
  // The Binary value below is likewise one above its limit of 2^31 - 1.
  const std::uint64_t tooLongCompact = 4294967291ULL;
  const std::uint64_t tooLongBinary = 2147483648ULL;
  {
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    CompactProtocolWriter w;
    w.setOutput(&queue);
    try {
      w.writeBinary(corval::ByteRange(fake, tooLongCompact));
      ADD_FAILURE();
    } catch (const TProtocolException& e) {
      EXPECT_EQ(TProtocolException::SIZE_LIMIT, e.getType());
      EXPECT_STREQ("TProtocolException: 4294967291 exceeds size limit 4294967290", e.what());
    }
    // Its length does not fit into 32 bits. Cut down to 32 bits it would be 705032704 and pass, so
    // the writer has to compare the full length before narrowing it.
    auto huge = corval::IOBuf::wrapBuffer(fake, 5000000000ULL);
    try {
      w.writeBinaryIOBuf(*huge);
      ADD_FAILURE();
    } catch (const TProtocolException& e) {
      EXPECT_STREQ("TProtocolException: 5000000000 exceeds size limit 4294967290", e.what());
    }
    // 0x80000000 is the first element count that would read back as a negative size.
    EXPECT_THROW(w.writeListBegin(T_I32, 0x80000000u), TProtocolException);
    EXPECT_THROW(w.writeMapBegin(T_I32, T_I32, 0xFFFFFFFFu), TProtocolException);
    // None of the refused calls may leave a header or a length behind, since a half-written value
    // would spoil whatever is written to the queue next.
    EXPECT_EQ(0u, queue.chainLength());
  }
  {
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    BinaryProtocolWriter w;
    w.setOutput(&queue);
    try {
      w.writeBinary(corval::ByteRange(fake, tooLongBinary));
      ADD_FAILURE();
    } catch (const TProtocolException& e) {
      EXPECT_STREQ("TProtocolException: 2147483648 exceeds size limit 2147483647", e.what());
    }
    EXPECT_THROW(w.writeSetBegin(T_I32, 0x80000000u), TProtocolException);
    EXPECT_EQ(0u, queue.chainLength());
  }
}

}  // namespace
}  // namespace apache::thrift
