/*
 * Checks what StreamCodec itself does around a concrete codec: which calls it allows in which
 * state, how it holds data to an announced length, when it gives up for lack of progress, and how
 * its one-shot calls feed a chain through the streaming hooks. The codec underneath just copies
 * bytes and records each streaming hook call, so a test can tell a request refused beforehand from
 * one that reached the codec. Resetting a stream does not clear that record, so a test that looks
 * at several runs in turn has to clear it.
 */
#include "corval/io/compression/StreamCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corval/io/IOBuf.h"
#include "corval/io/test/CompressionTestUtil.h"

namespace corval::io {
namespace {

using test::chainOf;
using test::expectThrowWith;

// Copies input to output. Compression is done for `flush` at once and for
// `end` once the input is used up; decompression is done after the byte '!'
// (so that bytes after it are junk). Records what it was asked.
class CopyingStreamCodec final : public StreamCodec {
 public:
  CopyingStreamCodec() : StreamCodec(CodecType::userDefined) {}

  // The sizes are taken before anything is copied, so they show what was offered, not what was
  // used. Stalled calls are recorded too.
  struct Call {
    FlushOp flushOp;
    size_t inputSize;
    size_t outputSize;
  };
  std::vector<Call> calls;
  int resets = 0;
  bool stall = false;  // consume and produce nothing
  // When set, compressing without an announced length is refused.
  bool needsLength = false;

  // Lets tests read the length the base class holds, whether it came from resetStream() or from a
  // one-shot compress().
  const OptionalLength& announced() const { return uncompressedLength(); }

 private:
  // One more than the input, so that 1000 bytes give the 1001 that OneShotCompressWalksTheChain
  // looks for.
  uint64_t doMaxCompressedLength(uint64_t n) const override { return n + 1; }
  bool doNeedsDataLength() const override { return needsLength; }
  void doResetStream() override { ++resets; }

  // Moves as many bytes as both ranges allow and advances both. With `stopAtMark` it ends just
  // after the first '!': "data!junk" moves 5 bytes and leaves "junk" in the input, which is how
  // the base class can notice it.
  size_t copy(ByteRange& input, MutableByteRange& output, bool stopAtMark, bool& sawMark) {
    size_t n = std::min(input.size(), output.size());
    sawMark = false;
    if (stopAtMark) {
      // Only the first n bytes are searched: a mark that does not fit into the output must not be
      // reported before it is copied.
      const void* mark = std::memchr(input.data(), '!', n);
      if (mark != nullptr) {
        n = static_cast<const uint8_t*>(mark) - input.data() + 1;
        sawMark = true;
      }
    }
    std::memcpy(output.data(), input.data(), n);
    input.advance(n);
    output.advance(n);
    return n;
  }

  bool doCompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) override {
    calls.push_back({flushOp, input.size(), output.size()});
    if (stall) {
      return false;
    }
    bool mark;
    copy(input, output, false, mark);
    return flushOp == FlushOp::flush || (flushOp == FlushOp::end && input.empty());
  }

  bool doUncompressStream(ByteRange& input, MutableByteRange& output, FlushOp flushOp) override {
    calls.push_back({flushOp, input.size(), output.size()});
    if (stall) {
      return false;
    }
    bool mark;
    copy(input, output, true, mark);
    // The mark alone decides; `flushOp` is recorded but has no effect here.
    return mark;
  }
};

// The result only points into `s`, so the string has to outlive it. The tests therefore keep their
// strings in named variables.
ByteRange range(const std::string& s) {
  return ByteRange(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The base class answers these calls by itself: true if the length is unknown or 0, false if bytes
// are still owed. That `calls` stays empty proves the codec was not asked.
TEST(StreamCodecTest, UncompressOfEmptyInputOnAFreshStream) {
  CopyingStreamCodec codec;
  uint8_t out[8];
  const std::string empty;
  for (OptionalLength length : {OptionalLength(), OptionalLength(0)}) {
    codec.resetStream(length);
    ByteRange in = range(empty);
    MutableByteRange o(out, sizeof out);
    EXPECT_TRUE(codec.uncompressStream(in, o));
  }
  codec.resetStream(7);
  ByteRange in = range(empty);
  MutableByteRange o(out, sizeof out);
  EXPECT_FALSE(codec.uncompressStream(in, o));
  EXPECT_TRUE(codec.calls.empty());
  // Still fresh: compressing may start.
  const std::string seven = "1234567";
  in = range(seven);
  EXPECT_TRUE(codec.compressStream(in, o, FlushOp::end));
}

// Each refusal comes before the codec is called, so `in` still holds all of "abc" for the last,
// valid call.
TEST(StreamCodecTest, CompressChecksTheAnnouncedLength) {
  CopyingStreamCodec codec;
  uint8_t out[8];
  MutableByteRange o(out, sizeof out);
  const std::string empty;
  const std::string text = "abc";
  codec.resetStream(5);
  ByteRange in = range(empty);
  // Ending after 0 bytes falls short of the announced 5.
  expectThrowWith<std::runtime_error>([&] { codec.compressStream(in, o, FlushOp::end); },
                                      "Codec: invalid uncompressed length");
  codec.resetStream(0);
  in = range(text);
  // Three bytes exceed the announced 0, which is refused even without an end.
  expectThrowWith<std::runtime_error>([&] { codec.compressStream(in, o, FlushOp::none); },
                                      "Codec: invalid uncompressed length");
  codec.needsLength = true;
  codec.resetStream();
  expectThrowWith<std::runtime_error>([&] { codec.compressStream(in, o, FlushOp::none); },
                                      "Codec: uncompressed length required");
  EXPECT_TRUE(codec.calls.empty());
  codec.resetStream(3);
  EXPECT_EQ(OptionalLength(3), codec.announced());
  EXPECT_TRUE(codec.compressStream(in, o, FlushOp::end));
}

// The numbers in the messages are 1 for compressing, 2 for a pending flush, 3 for a pending end, 4
// for decompressing and 5 for finished.
TEST(StreamCodecTest, StateMachine) {
  CopyingStreamCodec codec;
  uint8_t out[64];
  const std::string text = "abcdef";
  // Every step gets fresh ranges, 6 bytes in and 64 out, so only the codec's state carries over.
  auto step = [&](FlushOp op, bool decompress = false) {
    ByteRange in = range(text);
    MutableByteRange o(out, sizeof out);
    return decompress ? codec.uncompressStream(in, o, op) : codec.compressStream(in, o, op);
  };
  // none, flush (done: back to compressing), none, end (done: finished).
  EXPECT_FALSE(step(FlushOp::none));
  EXPECT_TRUE(step(FlushOp::flush));
  EXPECT_FALSE(step(FlushOp::none));
  EXPECT_TRUE(step(FlushOp::end));
  expectThrowWith<std::logic_error>([&] { step(FlushOp::none); },
                                    "Codec: state is 5; expected state 1");
  expectThrowWith<std::logic_error>([&] { step(FlushOp::none, true); },
                                    "Codec: state is 5; expected state 4");
  codec.resetStream();
  EXPECT_FALSE(step(FlushOp::none));

  // An end that is not complete yet cannot turn into a flush or back.
  codec.resetStream();
  // Stalling keeps the end from completing, so the state stays at 3 instead of moving on to 5. The
  // flag survives resetStream() and holds the flush below at 2 as well.
  codec.stall = true;
  EXPECT_FALSE(step(FlushOp::end));
  expectThrowWith<std::logic_error>([&] { step(FlushOp::flush); },
                                    "Codec: state is 3; expected state 2");
  expectThrowWith<std::logic_error>([&] { step(FlushOp::none); },
                                    "Codec: state is 3; expected state 1");
  // A pending flush cannot become an end.
  codec.resetStream();
  EXPECT_FALSE(step(FlushOp::flush));
  expectThrowWith<std::logic_error>([&] { step(FlushOp::end); },
                                    "Codec: state is 2; expected state 3");
  // Decompressing then compressing.
  codec.resetStream();
  codec.stall = false;
  // The text has no '!', so decompression stays unfinished, in state 4.
  EXPECT_FALSE(step(FlushOp::none, true));
  expectThrowWith<std::logic_error>([&] { step(FlushOp::none); },
                                    "Codec: state is 4; expected state 1");
}

// One call without progress is tolerated, a second in a row throws. The two messages differ in the
// case of "No", depending on the direction.
TEST(StreamCodecTest, NoProgressRule) {
  CopyingStreamCodec codec;
  codec.stall = true;
  uint8_t out[8];
  const std::string text = "abc";
  ByteRange in = range(text);
  MutableByteRange o(out, sizeof out);
  EXPECT_FALSE(codec.compressStream(in, o));
  expectThrowWith<std::runtime_error>([&] { codec.compressStream(in, o); },
                                      "Codec: No forward progress made");
  codec.resetStream();
  EXPECT_FALSE(codec.uncompressStream(in, o));
  expectThrowWith<std::runtime_error>([&] { codec.uncompressStream(in, o); },
                                      "Codec: no forward progress made");
  // Progress in between clears the count.
  codec.resetStream();
  EXPECT_FALSE(codec.compressStream(in, o));
  codec.stall = false;
  EXPECT_FALSE(codec.compressStream(in, o));
  codec.stall = true;
  // This is the second stalled call, but not the second in a row, so it must not throw.
  EXPECT_FALSE(codec.compressStream(in, o));
}

TEST(StreamCodecTest, OneShotCompressOfEmptyChainEndsAtOnce) {
  CopyingStreamCodec codec;
  auto empty = IOBuf::create(0);
  auto out = codec.compress(empty.get());
  EXPECT_EQ(OptionalLength(0), codec.announced());
  // Stops the test here if nothing was recorded, as the next line indexes the first call.
  ASSERT_EQ(1u, codec.calls.size());
  EXPECT_EQ(FlushOp::end, codec.calls[0].flushOp);
  EXPECT_TRUE(out->empty());
}

TEST(StreamCodecTest, OneShotCompressWalksTheChain) {
  CopyingStreamCodec codec;
  const std::string text = test::sampleText(1000);
  auto chain = chainOf(text, 1);
  auto out = codec.compress(chain.get());
  EXPECT_EQ(text, out->toString());
  EXPECT_EQ(OptionalLength(1000), codec.announced());
  // The first output buffer is the worst case, 1001 bytes (or more).
  EXPECT_GE(codec.calls[0].outputSize, 1001u);
  // Written as i + 1 < size() because size() - 1 would wrap around for an empty vector. Only the
  // last call may carry `end`.
  for (size_t i = 0; i + 1 < codec.calls.size(); ++i) {
    EXPECT_EQ(FlushOp::none, codec.calls[i].flushOp);
  }
  EXPECT_EQ(FlushOp::end, codec.calls.back().flushOp);
}

TEST(StreamCodecTest, OneShotUncompressOverOneByteElements) {
  CopyingStreamCodec codec;
  auto chain = chainOf("hello, world!", 1);
  EXPECT_EQ("hello, world!", codec.uncompress(chain.get())->toString());
  EXPECT_EQ(FlushOp::end, codec.calls.back().flushOp);
  // The text is 13 bytes long, so 12 is too short and 14 too long. The codec is reused without a
  // reset, since each one-shot call starts its own stream.
  EXPECT_EQ("hello, world!", codec.uncompress(chain.get(), 13)->toString());
  expectThrowWith<std::runtime_error>([&] { codec.uncompress(chain.get(), 12); },
                                      "Codec: invalid uncompressed length");
  expectThrowWith<std::runtime_error>([&] { codec.uncompress(chain.get(), 14); },
                                      "Codec: invalid uncompressed length");
}

TEST(StreamCodecTest, JunkAfterTheEnd) {
  CopyingStreamCodec codec;
  // In the same buffer.
  auto same = chainOf("data!junk");
  expectThrowWith<std::runtime_error>([&] { codec.uncompress(same.get()); },
                                      "Codec: Junk after end of data");
  // In a later element, the element holding the end used up.
  auto later = chainOf("data!");
  // Called on the head, prependChain() adds at the tail: the order is "data!", an empty element,
  // then "x". The empty one must not hide the junk behind it.
  later->prependChain(IOBuf::create(4));
  later->prependChain(IOBuf::copyBuffer("x", 1));
  expectThrowWith<std::runtime_error>([&] { codec.uncompress(later.get()); },
                                      "Codec: Junk after end of data");
  // Empty elements after the end are fine.
  auto trailingEmpty = chainOf("data!");
  trailingEmpty->prependChain(IOBuf::create(4));
  EXPECT_EQ("data!", codec.uncompress(trailingEmpty.get())->toString());
}

// Without a '!' the codec never reports the end. Once the input is used up it can neither consume
// nor produce, and the no-progress rule ends the call.
TEST(StreamCodecTest, TruncatedStreamMakesNoProgress) {
  CopyingStreamCodec codec;
  auto noEnd = chainOf("no end mark");
  expectThrowWith<std::runtime_error>([&] { codec.uncompress(noEnd.get()); },
                                      "Codec: no forward progress made");
}

TEST(StreamCodecTest, OutputBufferSizes) {
  CopyingStreamCodec codec;
  auto chain = chainOf("abc!");
  // A small known length is the first buffer's size.
  codec.uncompress(chain.get(), 4);
  EXPECT_GE(codec.calls[0].outputSize, 4u);
  // The upper bound leaves room for an allocation that is rounded up, yet rules out the default
  // size.
  EXPECT_LT(codec.calls[0].outputSize, 4096u);
  // A huge one is not reserved: the default length (4 x 128 KiB) is used.
  codec.calls.clear();
  // Announces 104857600 bytes where only 4 come out, so the call throws, but the first buffer's
  // size has been recorded by then.
  EXPECT_THROW(codec.uncompress(chain.get(), uint64_t{100} << 20), std::runtime_error);
  EXPECT_EQ(512u << 10, codec.calls[0].outputSize);
  // Without a length, the default too.
  codec.calls.clear();
  codec.uncompress(chain.get());
  EXPECT_EQ(512u << 10, codec.calls[0].outputSize);
}

}  // namespace
}  // namespace corval::io
