/*
 * Checks the frame reading side with frames that start at the stream id, the length field already
 * gone. Some are written by the matching frame class and stripped by wire(); others are spelled
 * out byte by byte, so that flags and lengths a writer would not produce can be tried too. The
 * error table compares complete exception texts, and the last test covers the guess whether a
 * first chunk of bytes is Rocket, for which the length field stays in place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Frames.h"
#include "thrift/lib/cpp2/transport/rocket/framing/test/FrameTestUtil.h"

namespace apache::thrift::rocket {
namespace {

using test::be16;
using test::be24;
using test::be32;
using test::fromBytes;
using test::toBytes;

// A length byte of 10 followed by the ten characters of the MIME type.
const std::string kMime = std::string("\x0a", 1) + "text/plain";

// A written frame without its length field, as the parser hands it over.
std::unique_ptr<corval::IOBuf> wire(std::unique_ptr<corval::IOBuf> written) {
  // trimStart works on a single buffer, so the chain is joined first to have all three length
  // bytes in the head.
  written->coalesce();
  written->trimStart(3);
  return written;
}

TEST(FrameReaders, RoundTripsEveryRecord) {
  auto setup = SetupFrame(wire(SetupFrame(Payload::makeFromMetadataAndData(fromBytes("MMdd"), 2),
                                          true, "tok")
                                   .serialize()));
  EXPECT_TRUE(setup.resumeEnable());
  EXPECT_EQ(2u, setup.payload().metadataSize());
  EXPECT_EQ("MMdd", toBytes(setup.payload().buffer()));

  RequestStreamFrame rs(wire(RequestStreamFrame(7, Payload::makeFromData("x"), 9).serialize()));
  EXPECT_EQ(7u, rs.streamId());
  EXPECT_EQ(9, rs.initialRequestN());
  EXPECT_EQ("x", toBytes(rs.payload().buffer()));

  // METADATA is not among the flags given, yet one metadata byte is read back: the writer derives
  // that flag from the payload.
  PayloadFrame pf(wire(PayloadFrame(3, Payload::makeFromMetadataAndData(fromBytes("ab"), 1),
                                    Flags().next(true).follows(true))
                           .serialize()));
  EXPECT_TRUE(pf.hasNext() && pf.hasFollows() && !pf.hasComplete());
  EXPECT_EQ(1u, pf.payload().metadataSize());

  RequestNFrame rn(wire(RequestNFrame(5, 100).serialize()));
  EXPECT_EQ(100, rn.requestN());
  ErrorFrame ef(wire(ErrorFrame(1, ErrorCode::CANCELED, Payload::makeFromData("why")).serialize()));
  EXPECT_EQ(ErrorCode::CANCELED, ef.errorCode());
  EXPECT_EQ("why", toBytes(ef.payload().buffer()));
  auto mp = MetadataPushFrame::fromFrame(wire(MetadataPushFrame(fromBytes("push")).serialize()));
  EXPECT_EQ("push", toBytes(mp.metadata()));
  KeepAliveFrame ka(wire(KeepAliveFrame(Flags(), fromBytes("k")).serialize()));
  EXPECT_EQ("k", toBytes(*ka.data()));
  ExtFrame ext(wire(ExtFrame(0, Payload::makeFromData("e"), Flags().ignore(true),
                             ExtFrameType::HEADERS_PUSH)
                        .serialize()));
  EXPECT_EQ(ExtFrameType::HEADERS_PUSH, ext.extFrameType());
  EXPECT_TRUE(ext.hasIgnore());
}

// The shortest frames, a stream id and a type word. The type sits in the upper six bits: 0x2400 >>
// 10 is 9 (CANCEL) and 0x2800 >> 10 is 10 (PAYLOAD).
TEST(FrameReaders, SixByteFrames) {
  const std::string bytes = be32(5) + be16(0x2400);
  EXPECT_EQ(5u, CancelFrame(fromBytes(bytes)).streamId());
  PayloadFrame p(fromBytes(be32(5) + be16(0x2800)));
  EXPECT_EQ(0u, p.payload().metadataAndDataSize());
  EXPECT_FALSE(p.payload().hasNonemptyMetadata());
}

// 0x2920 is PAYLOAD with METADATA (0x100) and NEXT (0x20). The flag promises a three-byte length,
// which is consumed even when it is zero, leaving the four data bytes.
TEST(FrameReaders, MetadataLengthZeroIsLegal) {
  PayloadFrame p(fromBytes(be32(1) + be16(0x2920) + be24(0) + "data"));
  EXPECT_EQ(0u, p.payload().metadataSize());
  EXPECT_EQ(4u, p.payload().dataSize());
}

// 0x2D00 is ERROR with the METADATA bit set. The three bytes that look like a metadata length must
// stay in the payload, in front of "xy".
TEST(FrameReaders, ErrorFrameIgnoresMetadataFlag) {
  ErrorFrame e(fromBytes(be32(1) + be16(0x2D00) + be32(0x201) + be24(1) + "xy"));
  EXPECT_EQ(0u, e.payload().metadataSize());
  EXPECT_EQ(be24(1) + "xy", toBytes(e.payload().buffer()));
}

struct ErrorCase {
  const char* name;
  std::function<void()> read;
  std::string text;
};

// Each row breaks one rule. 0x0401 sets flag bit 1, RequestNFrame gets one byte of the four it
// needs, and the last row announces ten metadata bytes with three present.
TEST(FrameReaders, ErrorTexts) {
  const std::string setupTail = be32(0x7FFFFFFF) + be32(0x7FFFFFFF) + kMime + kMime;
  const std::vector<ErrorCase> cases = {
      {"invalid flags", [] { PayloadFrame(fromBytes(be32(1) + be16(0x0401))); },
       "received invalid flags 1"},
      {"LEASE", [] { PayloadFrame(fromBytes(be32(1) + be16(0x0800))); },
       "Parsed unexpected frame type: 2"},
      {"type 13", [] { PayloadFrame(fromBytes(be32(1) + be16(13 << 10))); },
       "Parsed unexpected frame type: 13"},
      {"SETUP stream id",
       [&] { SetupFrame(fromBytes(be32(3) + be16(0x0400) + be16(1) + be16(0) + setupTail)); },
       "SETUP frame has non zero stream id 3"},
      {"SETUP version",
       [&] { SetupFrame(fromBytes(be32(0) + be16(0x0400) + be16(1) + be16(1) + setupTail)); },
       "SETUP frame received with unsupported version 1.1"},
      {"truncated", [] { RequestNFrame(fromBytes(be32(1) + be16(0x2000) + "\x01")); },
       "underflow"},
      {"metadata longer than frame",
       [] { PayloadFrame(fromBytes(be32(1) + be16(0x2900) + be24(10) + "abc")); },
       "metadata length exceeds frame"},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      // Reached when the read did not throw; the failure is recorded and the loop goes on to the
      // remaining rows.
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(c.text, e.what()) << c.name;
    }
  }
}

// The accepted rows are a CANCEL of length 6 on stream 1 and EXT (type 63) on streams 0 and 5.
// Changing one property of the CANCEL is enough for a refusal: stream 2, flag bit 1 or length 7.
// SETUP is refused on stream 3, REQUEST_RESPONSE (0x1000) on stream 0, and so is a buffer that
// ends before the type word.
TEST(FrameReaders, IsMaybeRocketFrame) {
  struct Case {
    std::string bytes;
    bool expected;
  };
  const std::vector<Case> cases = {
      {be24(6) + be32(1) + be16(0x2400), true},
      {be24(6) + be32(2) + be16(0x2400), false},
      {be24(6) + be32(1) + be16(0x2401), false},
      {be24(7) + be32(1) + be16(0x2400), false},
      {be24(6) + be32(3) + be16(0x0400), false},
      {be24(6) + be32(0) + be16(0xFC00), true},
      {be24(6) + be32(5) + be16(0xFC00), true},
      {be24(6) + be32(0) + be16(0x1000), false},
      {be24(6) + be32(0) + be16(0x0800), false},
      {be24(4) + be32(1), false},
      {"\x00\x00", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, isMaybeRocketFrame(*fromBytes(c.bytes))) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace apache::thrift::rocket
