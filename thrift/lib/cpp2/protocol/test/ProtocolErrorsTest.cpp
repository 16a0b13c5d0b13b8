/*
 * Pins the exception type and exact text of the protocol error helpers, then checks field lookup
 * by name and the stack of field ids. The tests share no state: each builds its own table or
 * stack. Since whole messages are compared, a change of wording in a helper has to be made here
 * too.
 */
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp2/protocol/FieldLookup.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"
#include "thrift/lib/cpp2/protocol/detail/FieldIdStack.h"

namespace apache::thrift::protocol {
namespace {

TEST(ProtocolErrorsTest, EveryErrorHasItsTypeAndText) {
  // Two texts show a conversion: -1 cast to 64 unsigned bits prints as 18446744073709551615, and
  // 0x80020001 taken as a signed 32-bit number prints as 2147614721 - 2^32 = -2147352575.
  const struct {
    std::function<void()> thrower;
    TProtocolException::TProtocolExceptionType type;
    std::string text;
  } cases[] = {
      {[] { throwProtocolSizeLimit(6, 5); }, TProtocolException::SIZE_LIMIT,
       "TProtocolException: 6 exceeds size limit 5"},
      {[] { throwProtocolSizeLimit(0, static_cast<std::uint64_t>(std::int64_t{-1})); },
       TProtocolException::SIZE_LIMIT,
       "TProtocolException: 0 exceeds size limit 18446744073709551615"},
      {[] { throwNotEnoughBytes(); }, TProtocolException::INVALID_DATA,
       "Not enough bytes to read the entire message, the data appears to be truncated"},
      {[] { throwMissingRequiredField("id", "Record"); },
       TProtocolException::MISSING_REQUIRED_FIELD,
       "Required field 'id' was not found in serialized data! Struct: Record"},
      {[] { throwInvalidSkipType(7); }, TProtocolException::INVALID_DATA,
       "Encountered invalid field/element type (7) during skipping"},
      {[] { throwInvalidSkipType(255); }, TProtocolException::INVALID_DATA,
       "Encountered invalid field/element type (255) during skipping"},
      {[] { throwUnknownType(14); }, TProtocolException::UNKNOWN, "don't know what type: 14"},
      {[] { throwBadProtocolIdentifier(); }, TProtocolException::BAD_VERSION,
       "Bad protocol identifier"},
      {[] { throwBadProtocolVersion(); }, TProtocolException::BAD_VERSION, "Bad protocol version"},
      {[] { throwBadVersionIdentifier(static_cast<std::int32_t>(0x80020001u)); },
       TProtocolException::BAD_VERSION, "Bad version identifier, sz=-2147352575"},
      {[] { throwMissingVersionIdentifier(9); }, TProtocolException::BAD_VERSION,
       "No version identifier... old protocol client in strict mode? sz=9"},
      {[] { throwSkipDepthExceeded(64); }, TProtocolException::INVALID_DATA,
       "Encountered nesting deeper than 64 levels during skipping"},
  };
  for (const auto& c : cases) {
    try {
      c.thrower();
      // Reached only if nothing was thrown; ADD_FAILURE records that and lets the remaining cases
      // run.
      ADD_FAILURE() << "did not throw: " << c.text;
    } catch (const TProtocolException& e) {
      EXPECT_EQ(c.type, e.getType()) << c.text;
      EXPECT_EQ(c.text, e.what());
    }
  }
  // Kept out of the table because this helper throws std::out_of_range, which the loop's handler
  // does not catch.
  try {
    util::throwInvalidVarint();
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ("invalid varint read", e.what());
  }
}

TEST(FieldLookupTest, FindsExactNamesOnly) {
  static const char kNames[] = "agenthostname";
  // The names lie back to back without a terminator, "agent" at 0 to 4 and "hostname" at 5 to 12,
  // so a lookup has to go by the end pointer.
  const FieldName names[] = {{kNames, kNames + 5}, {kNames + 5, kNames + 13}};
  const std::int16_t ids[] = {1, 2};
  const TType types[] = {T_STRING, T_STRING};
  const FieldLookupTable table{2, names, ids, types};

  std::int16_t id = -1;
  TType type = T_STOP;
  lookupFieldByName("hostname", id, type, table);
  EXPECT_EQ(2, id);
  EXPECT_EQ(T_STRING, type);

  // A prefix, a longer word, an empty name and a different case must all miss, and a miss must
  // leave both outputs at the values set before the call.
  for (const char* miss : {"host", "agents", "", "Agent"}) {
    id = -1;
    type = T_STOP;
    lookupFieldByName(miss, id, type, table);
    EXPECT_EQ(-1, id) << miss;
    EXPECT_EQ(T_STOP, type) << miss;
  }
}

TEST(FieldIdStackTest, GrowsByAboutHalfAndKeepsOrder) {
  detail::FieldIdStack stack;
  EXPECT_EQ(detail::FieldIdStack::kInlineCapacity, stack.capacity());
  for (int i = 0; i < 10; ++i) {
    stack.push(static_cast<std::int16_t>(i));
  }
  EXPECT_EQ(10u, stack.capacity());
  stack.push(10);
  // The eleventh element no longer fits 10, and the new capacity matches 10 * 3 / 2 + 1 = 16.
  EXPECT_EQ(16u, stack.capacity());
  for (int i = 11; i < 1000; ++i) {
    stack.push(static_cast<std::int16_t>(i));
  }
  detail::FieldIdStack moved(std::move(stack));
  // The move must take over the elements and leave the source empty; the pops below then return
  // them last in, first out.
  EXPECT_EQ(0u, stack.size());
  for (int i = 999; i >= 0; --i) {
    ASSERT_EQ(i, moved.pop());
  }
  EXPECT_TRUE(moved.empty());
}

TEST(FieldIdStackTest, RefusesGrowthBeyondItsLargestSize) {
  detail::FieldIdStack stack;
  for (std::size_t i = 0; i < detail::FieldIdStack::kMaxSize; ++i) {
    stack.push(1);
  }
  try {
    stack.push(1);
    ADD_FAILURE();
  } catch (const std::length_error& e) {
    EXPECT_STREQ("max_size exceeded in small_vector", e.what());
  }
  // The refused push must not have changed the size.
  EXPECT_EQ(detail::FieldIdStack::kMaxSize, stack.size());
}

}  // namespace
}  // namespace apache::thrift::protocol
