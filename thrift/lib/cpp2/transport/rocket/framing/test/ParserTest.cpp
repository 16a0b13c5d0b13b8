/*
 * Checks how Parser cuts a byte stream into frames and how it sizes its read buffer. The tests
 * either play the socket, calling getReadBuffer and then readDataAvailable, or hand over ready
 * buffers with readBufferAvailable. FakeOwner stands at the receiving end and keeps the frames and
 * the close error, which the tests compare with the bytes they sent. Runtime settings must be
 * mocked before a parser is constructed, and the fixture undoes the mocks after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corval/ExceptionWrapper.h"
#include "corval/experimental/observer/detail/ObserverManager.h"
#include "corval/io/async/AsyncSocketException.h"
#include "corval/io/async/DelayedDestruction.h"
#include "corval/io/async/EventBase.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/transport/rocket/RocketFlags.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Frames.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Parser.h"
#include "thrift/lib/cpp2/transport/rocket/framing/test/FrameTestUtil.h"

// A mocked runtime setting is visible once the observers have updated.
#define MOCK_ROCKET_FLAG(name, value) \
  (THRIFT_FLAG_SET_MOCK(name, value),  \
   corval::observer_detail::ObserverManager::waitForUpdates())

namespace apache::thrift::rocket {
namespace {

using test::be16;
using test::be24;
using test::be32;
using test::toBytes;
using transport::TTransportException;

// Records what the parser hands over. With checkType, every frame's type
// word is read the way the client reads it, so bad types throw.
class FakeOwner : public corval::DelayedDestruction {
 public:
  // Frames arrive without their length prefix, so the stream id comes first and must be read to
  // reach the type word. A throw here happens before push_back, so a rejected frame is not
  // recorded.
  void handleFrame(std::unique_ptr<corval::IOBuf> frame) {
    if (checkType) {
      corval::io::Cursor cursor(frame.get());
      readStreamId(cursor);
      readFrameTypeAndFlags(cursor);
    }
    frames.push_back(std::move(frame));
  }
  void close(corval::exception_wrapper ew) {
    // Counted as well as stored, because closeError keeps just the latest error and would hide a
    // second close.
    closeCount++;
    closeError = std::move(ew);
  }
  corval::EventBase* getEventBase() { return &evb; }

  std::string closeText() const {
    auto* te = dynamic_cast<const TTransportException*>(closeError.get_exception());
    return te ? te->what() : "";
  }
  // Gives -1 when close() was not called or carried another kind of exception; the cast of a null
  // pointer yields null.
  int closeType() const {
    auto* te = dynamic_cast<const TTransportException*>(closeError.get_exception());
    return te ? te->getType() : -1;
  }

  // No test runs this loop, so a scheduled timer does not fire by itself.
  corval::EventBase evb;
  bool checkType{false};
  std::vector<std::unique_ptr<corval::IOBuf>> frames;
  int closeCount{0};
  corval::exception_wrapper closeError;
};

// Restores the runtime settings the parser reads at construction.
class ParserTest : public testing::Test {
 protected:
  void TearDown() override {
    THRIFT_FLAG_UNMOCK(rocket_parser_dont_hold_buffer_enabled);
    THRIFT_FLAG_UNMOCK(rocket_parser_hybrid_buffer_enabled);
    THRIFT_FLAG_UNMOCK(rocket_parser_resize_period_seconds);
    // Without this wait the next test could still construct its parser with a mocked value.
    corval::observer_detail::ObserverManager::waitForUpdates();
  }

  // Feeds `bytes` through getReadBuffer/readDataAvailable, at most `chunk`
  // bytes per read.
  static void feed(Parser<FakeOwner>& parser, const std::string& bytes, std::size_t chunk) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      void* buf = nullptr;
      std::size_t len = 0;
      parser.getReadBuffer(&buf, &len);
      // A zero length would make n zero and the loop endless. A failed ASSERT leaves feed() only,
      // not the calling test.
      ASSERT_GT(len, 0u);
      const std::size_t n = std::min({len, chunk, bytes.size() - pos});
      std::memcpy(buf, bytes.data() + pos, n);
      pos += n;
      parser.readDataAvailable(n);
    }
  }

  // Parsers hold a reference to the owner. As a fixture member it outlives the parser, which is a
  // local of the test body.
  std::unique_ptr<FakeOwner, corval::DelayedDestruction::Destructor> owner_{new FakeOwner};
};

// Nine bytes: a 3-byte length, then the 6 bytes it counts. The type sits above the low ten flag
// bits, so 0x2400 is type 9 with no flags.
std::string cancelFrame(uint32_t id) { return be24(6) + be32(id) + be16(0x2400); }

// The length covers id, type word and data but not itself: "hello" gives 11, and 14 bytes on the
// wire. 0x2820 is type 10 with flag 0x20.
std::string payloadFrame(uint32_t id, const std::string& data) {
  return be24(6 + data.size()) + be32(id) + be16(0x2820) + data;
}

TEST_F(ParserTest, OneByteAtATime) {
  Parser<FakeOwner> parser(*owner_);
  const std::string bytes = cancelFrame(1) + payloadFrame(3, "hello");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    feed(parser, bytes.substr(i, 1), 1);
    // The frames take 9 and 14 bytes, so the count is 0 up to byte 8, 1 from byte 9 to 22, and 2
    // at byte 23. A frame must be delivered with its last byte, neither earlier nor later.
    const std::size_t expected = i + 1 < 9 ? 0 : (i + 1 < bytes.size() ? 1 : 2);
    ASSERT_EQ(expected, owner_->frames.size()) << "after byte " << i + 1;
  }
  EXPECT_EQ(be32(1) + be16(0x2400), toBytes(*owner_->frames[0]));
  EXPECT_EQ(be32(3) + be16(0x2820) + "hello", toBytes(*owner_->frames[1]));
  EXPECT_EQ(0u, parser.unreadBytes());
  EXPECT_EQ(0, owner_->closeCount);
}

// Ids 1, 3, ... 19 double as data lengths, giving ten frames of 10 to 28 bytes, 190 in all. One
// readDataAvailable call must deliver all of them in order.
TEST_F(ParserTest, SeveralFramesInOneRead) {
  Parser<FakeOwner> parser(*owner_);
  std::string bytes;
  for (uint32_t id = 1; id < 20; id += 2) {
    bytes += payloadFrame(id, std::string(id, 'x'));
  }
  void* buf;
  std::size_t len;
  parser.getReadBuffer(&buf, &len);
  ASSERT_GE(len, bytes.size());
  std::memcpy(buf, bytes.data(), bytes.size());
  parser.readDataAvailable(bytes.size());
  ASSERT_EQ(10u, owner_->frames.size());
  for (uint32_t i = 0; i < 10; ++i) {
    corval::io::Cursor c(owner_->frames[i].get());
    EXPECT_EQ(2 * i + 1, readStreamId(c));
  }
}

TEST_F(ParserTest, LargeFrameGrowsThenShrinksOnTimer) {
  Parser<FakeOwner> parser(*owner_);
  // The 6 bytes taken off make the frame length exactly 100,000; with the 3-byte prefix the buffer
  // has to reach 100,003.
  const std::string data(100'000 - 6, 'z');
  feed(parser, payloadFrame(1, data), 4096);
  ASSERT_EQ(1u, owner_->frames.size());
  EXPECT_EQ(100'000u, owner_->frames[0]->computeChainDataLength());
  EXPECT_EQ(100'003u, parser.bufferSize());
  EXPECT_TRUE(parser.isScheduled());
  owner_->frames.clear();
  // Called directly in place of waiting for the timer. The small frame fed afterwards shows that
  // the shrunk buffer still works.
  parser.timeoutExpired();
  EXPECT_EQ(4096u, parser.bufferSize());
  feed(parser, cancelFrame(5), 100);
  EXPECT_EQ(1u, owner_->frames.size());
}

// With a zero period no timer is scheduled, so the buffer keeps its grown size of 10,009 (3 + 6 +
// 10,000) until the next getReadBuffer call brings it back to 4096.
TEST_F(ParserTest, ShrinksOnReadWhenThereIsNoTimer) {
  MOCK_ROCKET_FLAG(rocket_parser_resize_period_seconds, 0);
  Parser<FakeOwner> parser(*owner_, std::chrono::milliseconds(0));
  feed(parser, payloadFrame(1, std::string(10'000, 'a')), 100'000);
  EXPECT_FALSE(parser.isScheduled());
  EXPECT_EQ(10'009u, parser.bufferSize());
  void* buf;
  std::size_t len;
  parser.getReadBuffer(&buf, &len);
  EXPECT_EQ(4096u, parser.bufferSize());
}

// Chunks of 7 and 3 bytes do not line up with the frames of 14, 12 and 14 bytes. The first frame
// is compared only after later reads, so reusing its storage too early would show up as changed
// bytes.
TEST_F(ParserTest, FramesStayValidWhileTheBufferIsReused) {
  Parser<FakeOwner> parser(*owner_);
  feed(parser, payloadFrame(1, "first") + payloadFrame(3, "sec"), 7);
  feed(parser, payloadFrame(5, "third"), 3);
  ASSERT_EQ(3u, owner_->frames.size());
  EXPECT_EQ(be32(1) + be16(0x2820) + "first", toBytes(*owner_->frames[0]));
  EXPECT_EQ(be32(5) + be16(0x2820) + "third", toBytes(*owner_->frames[2]));
}

struct BadInput {
  const char* name;
  std::string bytes;
  // Copied to the owner; when set, the error arises in handleFrame and not in the parser's own
  // checks.
  bool checkType;
  std::string text;
};

TEST_F(ParserTest, BadFramesCloseTheConnection) {
  const std::vector<BadInput> cases = {
      {"reserved flag bit", be24(6) + be32(1) + be16(0x2801), false,
       "Bad frame received, closing connection: received invalid flags 1"},
      {"LEASE", be24(6) + be32(0) + be16(0x0800), true,
       "Bad frame received, closing connection: Parsed unexpected frame type: 2"},
      {"shorter than 6", be24(5) + be32(1) + be16(0x2400), false,
       "Bad frame received, closing connection: frame length 5 is below the minimum of 6"},
  };
  // Each case gets a fresh owner and parser, since a close would otherwise carry over into the
  // next count. The owner is declared first so that it is destroyed after the parser.
  for (const auto& c : cases) {
    std::unique_ptr<FakeOwner, corval::DelayedDestruction::Destructor> owner(new FakeOwner);
    owner->checkType = c.checkType;
    Parser<FakeOwner> parser(*owner);
    feed(parser, c.bytes, 64);
    EXPECT_EQ(1, owner->closeCount) << c.name;
    EXPECT_EQ(c.text, owner->closeText()) << c.name;
    EXPECT_EQ(TTransportException::UNKNOWN, owner->closeType()) << c.name;
    if (!c.checkType) {
      EXPECT_TRUE(owner->frames.empty()) << c.name;
    }
  }
}

TEST_F(ParserTest, EofWithHalfAFrame) {
  Parser<FakeOwner> parser(*owner_);
  // Ten of 15 bytes: the 9 header bytes and one data byte. The partial frame must be dropped, not
  // delivered.
  feed(parser, payloadFrame(1, "abcdef").substr(0, 10), 64);
  parser.readEOF();
  EXPECT_TRUE(owner_->frames.empty());
  EXPECT_EQ(TTransportException::END_OF_FILE, owner_->closeType());
  EXPECT_EQ(
      "Channel got EOF. Check for server hitting connection limit, server connection idle "
      "timeout, and server crashes.",
      owner_->closeText());
}

TEST_F(ParserTest, SocketErrorKeepsItsType) {
  Parser<FakeOwner> parser(*owner_);
  parser.readErr(corval::AsyncSocketException(corval::AsyncSocketException::TIMED_OUT, "boom"));
  EXPECT_EQ(TTransportException::TIMED_OUT, owner_->closeType());
  EXPECT_NE(std::string::npos, owner_->closeText().find("boom"));
}

// The 32 bytes arrive in eight separate 4-byte buffers. The frames end at 12, 21 and 32, so the
// second boundary falls inside a buffer, which then holds the end of one frame and the length of
// the next.
TEST_F(ParserTest, MovableBuffersAcrossBoundaries) {
  Parser<FakeOwner> parser(*owner_);
  EXPECT_TRUE(parser.isBufferMovable());
  const std::string bytes = payloadFrame(1, "abc") + cancelFrame(3) + payloadFrame(5, "xy");
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    parser.readBufferAvailable(test::fromBytes(bytes.substr(i, 4)));
  }
  ASSERT_EQ(3u, owner_->frames.size());
  EXPECT_EQ(be32(5) + be16(0x2820) + "xy", toBytes(*owner_->frames[2]));
  // A length of 2 is below the minimum of 6, so the same check has to work on this input path too.
  parser.readBufferAvailable(test::fromBytes(be24(2) + "zz"));
  EXPECT_EQ(1, owner_->closeCount);
}

TEST_F(ParserTest, DontHoldBufferAsksForWhatIsMissing) {
  MOCK_ROCKET_FLAG(rocket_parser_dont_hold_buffer_enabled, true);
  Parser<FakeOwner> parser(*owner_);
  ASSERT_TRUE(parser.isDontHoldBuffer());
  const std::string frame = payloadFrame(1, std::string(6000, 'q'));
  // Sends 1009 of the 6009 bytes. The parser then knows the frame's length, and its buffer must be
  // exactly the 5000 bytes still missing.
  feed(parser, frame.substr(0, frame.size() - 5000), 100'000);
  EXPECT_EQ(5000u, parser.bufferSize());
  void* buf;
  std::size_t len;
  parser.getReadBuffer(&buf, &len);
  EXPECT_GE(len, 5000u);
  std::memcpy(buf, frame.data() + frame.size() - 5000, 5000);
  parser.readDataAvailable(5000);
  ASSERT_EQ(1u, owner_->frames.size());
  EXPECT_EQ(frame.substr(3), toBytes(*owner_->frames[0]));
  // Once the frame is handed over, the buffer falls back to its small size.
  EXPECT_EQ(256u, parser.bufferSize());
  EXPECT_EQ(0u, parser.unreadBytes());
}

TEST_F(ParserTest, HybridReadsLargeFramesIntoTheirOwnBuffer) {
  MOCK_ROCKET_FLAG(rocket_parser_hybrid_buffer_enabled, true);
  Parser<FakeOwner> parser(*owner_);
  ASSERT_TRUE(parser.isHybridBuffer());
  // The data lengths leave room for the 6 header bytes, giving frame lengths of 500 and 2000.
  const std::string small = payloadFrame(1, std::string(494, 's'));
  const std::string large = payloadFrame(3, std::string(1994, 'l'));
  feed(parser, small + large, 100'000);
  ASSERT_EQ(2u, owner_->frames.size());
  EXPECT_EQ(500u, owner_->frames[0]->length());
  // length() covers just the first buffer of a chain, so 2000 here means that the large frame lies
  // in one piece.
  EXPECT_EQ(2000u, owner_->frames[1]->length());
  EXPECT_EQ(large.substr(3), toBytes(*owner_->frames[1]));
  EXPECT_EQ(0u, parser.unreadBytes());
}

TEST_F(ParserTest, AlignedPagePayloadStartsOnAPage) {
  for (bool hybrid : {false, true}) {
    MOCK_ROCKET_FLAG(rocket_parser_hybrid_buffer_enabled, hybrid);
    std::unique_ptr<FakeOwner, corval::DelayedDestruction::Destructor> owner(new FakeOwner);
    Parser<FakeOwner> parser(*owner);
    const std::string data(10'000, 'p');
    // Ten bytes precede the data: id 4, type word 2 and a further word of 4. The length therefore
    // counts 10 more than the data.
    const std::string frame =
        be24(10 + data.size()) + be32(1) + be16(0xFC00) + be32(0xFB1) + data;
    // The 9-byte frame in front shifts the large one, so its payload cannot be aligned merely by
    // starting the stream.
    feed(parser, cancelFrame(1) + frame, 1000);
    ASSERT_EQ(2u, owner->frames.size()) << hybrid;
    owner->frames[1]->coalesce();
    const auto* payload = owner->frames[1]->data() + 10;
    // The payload's address must be a multiple of 4096, not the frame's, which starts 10 bytes
    // earlier.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(payload) % 4096) << hybrid;
    EXPECT_EQ(frame.substr(3), toBytes(*owner->frames[1])) << hybrid;
  }
}

}  // namespace
}  // namespace apache::thrift::rocket
