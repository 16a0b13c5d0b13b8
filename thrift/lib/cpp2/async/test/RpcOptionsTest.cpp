/*
 * Pins down how the record of per-call options behaves when it is filled, copied and emptied.
 * Durations are clamped instead of rejected, copies share the routing data, and header maps are
 * replaced or handed over whole. The chunk buffer can be sized either by count or by memory, and
 * mixing the two ends the process, so those checks run as death tests.
 */
#include "thrift/lib/cpp2/async/RpcOptions.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace apache::thrift {
namespace {

TEST(RpcOptionsTest, Defaults) {
  RpcOptions options;
  EXPECT_EQ(0, options.getTimeout());
  EXPECT_EQ(0, options.getChunkTimeout());
  EXPECT_EQ(0, options.getQueueTimeout());
  EXPECT_EQ(0, options.getOverallTimeout());
  EXPECT_EQ(0, options.getProcessingTimeout());
  EXPECT_EQ(5, options.getPriority());
  EXPECT_FALSE(options.getTimeoutsClientOnly());
  EXPECT_FALSE(options.getChecksumForced());
  EXPECT_EQ(0, options.getSinkPayloadMode());
  // This default also serves as the "not set" mark: setMemoryBufferSize checks that the chunk size
  // still equals 100, just as setChunkBufferSize checks that memSize is 0.
  EXPECT_EQ(100, options.getChunkBufferSize());
  EXPECT_EQ(0u, options.getBufferOptions().memSize);
  EXPECT_EQ(2147483647, options.getBufferOptions().maxChunks);
  EXPECT_EQ(0, options.getInteractionId());
  EXPECT_EQ(0u, options.getRequestId());
  EXPECT_EQ(255, options.getRetryMode());
  EXPECT_TRUE(options.getRoutingKey().empty());
  EXPECT_TRUE(options.getWriteHeaders().empty());
  EXPECT_TRUE(options.getReadHeaders().empty());
  EXPECT_EQ(nullptr, options.getRoutingData());
}

// Negative input becomes 0, and anything above the largest unsigned 32-bit value stays at that
// value. So 4294967296 gives 4294967295, where a plain narrowing would wrap to 0.
TEST(RpcOptionsTest, DurationsAreClamped) {
  struct Case {
    std::int64_t in;
    std::int64_t out;
  };
  const Case cases[] = {{-5, 0},
                        {0, 0},
                        {1, 1},
                        {4294967295LL, 4294967295LL},
                        {4294967296LL, 4294967295LL},
                        {5000000000LL, 4294967295LL},
                        {INT64_MIN, 0}};
  for (const auto& c : cases) {
    // A fresh record for each case, so a value left by an earlier one cannot stand in for a setter
    // that does nothing.
    RpcOptions options;
    options.setTimeout(c.in).setChunkTimeout(c.in).setQueueTimeout(c.in);
    options.setOverallTimeout(c.in).setProcessingTimeout(c.in);
    EXPECT_EQ(c.out, options.getTimeout()) << c.in;
    EXPECT_EQ(c.out, options.getChunkTimeout()) << c.in;
    EXPECT_EQ(c.out, options.getQueueTimeout()) << c.in;
    EXPECT_EQ(c.out, options.getOverallTimeout()) << c.in;
    EXPECT_EQ(c.out, options.getProcessingTimeout()) << c.in;
  }
}

TEST(RpcOptionsTest, PlainSettersChainAndCopy) {
  RpcOptions options;
  options.setPriority(2).setTimeoutsClientOnly(true).setChecksumForced(true).setSinkPayloadMode(2);
  options.setInteractionId(-7).setRoutingKey("r").setShardId("s").setLoggingContext("l");
  options.setRequestId(9).setRetryMode(1);
  auto handle = std::make_shared<int>(3);
  options.setRoutingData(handle);
  RpcOptions copy = options;
  EXPECT_EQ(2, copy.getPriority());
  EXPECT_TRUE(copy.getTimeoutsClientOnly());
  EXPECT_TRUE(copy.getChecksumForced());
  EXPECT_EQ(2, copy.getSinkPayloadMode());
  EXPECT_EQ(-7, copy.getInteractionId());
  EXPECT_EQ("s", copy.getShardId());
  EXPECT_EQ(1, copy.getRetryMode());
  EXPECT_EQ(handle, copy.getRoutingData());
  // The three owners are handle, options and copy: copying the options shares the routing data
  // instead of duplicating it.
  EXPECT_EQ(3, handle.use_count());
  // Clearing one record leaves the other's reference in place, so handle and copy remain.
  options.setRoutingData(nullptr);
  EXPECT_EQ(2, handle.use_count());
}

TEST(RpcOptionsTest, BufferSizes) {
  RpcOptions chunks;
  chunks.setChunkBufferSize(7);
  EXPECT_EQ(7, chunks.getChunkBufferSize());

  RpcOptions memory;
  // Setting exactly 100 is the same as leaving the default, so the memory setter still accepts the
  // record. Its initial chunk count, 4, then takes the place of the 100.
  memory.setChunkBufferSize(100);
  memory.setMemoryBufferSize(1 << 20, 4, 64);
  EXPECT_EQ(1u << 20, memory.getBufferOptions().memSize);
  EXPECT_EQ(4, memory.getChunkBufferSize());
  EXPECT_EQ(64, memory.getBufferOptions().maxChunks);
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(RpcOptionsDeathTest, BufferSizeMisuseIsFatal) {
  // The threadsafe style starts the test program anew for the child instead of continuing from a
  // bare fork, which is sturdier when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Tried in both orders, since each setter checks for the other's trace: here memSize is already
  // 10, and in the next case chunkSize is already 5. The patterns are regular expressions, so .*
  // spans the text between the condition and the message.
  EXPECT_DEATH(RpcOptions().setMemoryBufferSize(10, 1, 2).setChunkBufferSize(5),
               "Check failed: bufferOptions_.memSize == 0 .*Only one of setMemoryBufferSize and "
               "setChunkBufferSize should be called");
  EXPECT_DEATH(RpcOptions().setChunkBufferSize(5).setMemoryBufferSize(10, 1, 2),
               "Check failed: bufferOptions_.chunkSize == 100 .*Only one of");
  EXPECT_DEATH(RpcOptions().setMemoryBufferSize(0, 1, 2), "Check failed: targetBytes > 0");
  EXPECT_DEATH(RpcOptions().setMemoryBufferSize(10, -1, 2), "Check failed: 0 <= initialChunks");
  EXPECT_DEATH(RpcOptions().setMemoryBufferSize(10, 3, 2),
               "Check failed: initialChunks <= maxChunks");
}

TEST(RpcOptionsTest, Headers) {
  RpcOptions options;
  EXPECT_TRUE(options.releaseWriteHeaders().empty());
  options.setWriteHeader("a", "1").setWriteHeader("a", "2").setWriteHeader("b", "3");
  EXPECT_EQ((RpcOptions::Headers{{"a", "2"}, {"b", "3"}}), options.getWriteHeaders());
  // Releasing hands the map over and leaves the record empty, so a second release gives an empty
  // map.
  EXPECT_EQ((RpcOptions::Headers{{"a", "2"}, {"b", "3"}}), options.releaseWriteHeaders());
  EXPECT_TRUE(options.getWriteHeaders().empty());
  EXPECT_TRUE(options.releaseWriteHeaders().empty());

  options.setReadHeaders({{"x", "1"}});
  // The second call replaces the whole map rather than merging into it, so "x" is gone.
  options.setReadHeaders({{"y", "2"}});
  EXPECT_EQ((RpcOptions::Headers{{"y", "2"}}), options.getReadHeaders());

  // Records without headers share one empty map.
  RpcOptions first;
  RpcOptions second;
  // Compares addresses, not contents: the getters return references, and records without headers
  // refer to the same empty map for both reading and writing.
  EXPECT_EQ(&first.getReadHeaders(), &second.getReadHeaders());
  EXPECT_EQ(&first.getReadHeaders(), &second.getWriteHeaders());
}

}  // namespace
}  // namespace apache::thrift
