/*
 * Checks the bytes the frame classes write, mostly against strings assembled by hand from be16,
 * be24 and be32. Larger payloads are compared structurally instead: splitFrames cuts the written
 * chain at its length fields and parseHeader reads each piece back to flags and sizes. Those tests
 * cover where a payload is split, how metadata is shared out and which flags reach later
 * fragments. The rest covers refused input, writing a header into a payload's headroom, and the
 * small helpers for flags, error names and payload joining.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

#include "thrift/lib/cpp2/transport/rocket/framing/ErrorCode.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameSerializer.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Frames.h"
#include "thrift/lib/cpp2/transport/rocket/framing/test/FrameTestUtil.h"

namespace apache::thrift::rocket {
namespace {

using test::be16;
using test::be24;
using test::be32;
using test::fromBytes;
using test::splitFrames;
using test::toBytes;

const std::string kMime = std::string("\x0a", 1) + "text/plain";

// The metadata length is taken from `meta`, so the split always fits the bytes. `headroom` is free
// space before them, which decides whether a header can be written in place.
Payload metaAndData(const std::string& meta, const std::string& data, std::size_t headroom = 0) {
  return Payload::makeFromMetadataAndData(fromBytes(meta + data, headroom), meta.size());
}

// The 40 bytes are stream id 4, type word 2, version 2 + 2, two times 4 + 4 and two MIME strings
// of 11 each. The length field does not count its own three bytes, hence 43 in total.
TEST(FrameWriters, SetupWithoutResumeIs40BytesAfterLength) {
  auto bytes = toBytes(*SetupFrame(Payload()).serialize());
  const std::string expected = be24(40) + be32(0) + be16(0x0400) + be16(1) + be16(0) +
                               be32(0x7FFFFFFF) + be32(0x7FFFFFFF) + kMime + kMime;
  EXPECT_EQ(expected, bytes);
  EXPECT_EQ(43u, bytes.size());
}

// An empty resume token still costs its two-byte length, raising 40 to 42; the metadata length
// adds 3 and the payload 4. The type word gains METADATA (0x100) and RESUME (0x80).
TEST(FrameWriters, SetupWithResumeAndMetadata) {
  auto bytes = toBytes(*SetupFrame(metaAndData("MM", "dd"), true, "").serialize());
  const std::string expected = be24(42 + 3 + 4) + be32(0) + be16(0x0400 | 0x100 | 0x80) +
                               be16(1) + be16(0) + be32(0x7FFFFFFF) + be32(0x7FFFFFFF) +
                               be16(0) + kMime + kMime + be24(2) + "MMdd";
  EXPECT_EQ(expected, bytes);
}

struct WriterCase {
  const char* name;
  // Deferred so that each frame is built and serialized inside the loop, next to its own
  // comparison.
  std::function<std::unique_ptr<corval::IOBuf>()> write;
  std::string expected;
};

// Lengths can be checked by adding up the parts: the first row is 6 header bytes, 3 for the
// metadata length and 5 of payload, 14 in all. The metadata length and its flag appear only when
// there is metadata, as the second row shows. METADATA_PUSH is the exception: it sets the flag but
// has no length, because its whole body is metadata. KEEPALIVE carries eight zero bytes after the
// header.
TEST(FrameWriters, EveryFrameTypeByteForByte) {
  Flags nextComplete;
  nextComplete.next(true).complete(true);
  Flags complete;
  complete.complete(true);
  Flags ignore;
  ignore.ignore(true);
  const std::vector<WriterCase> cases = {
      {"REQUEST_RESPONSE", [] { return RequestResponseFrame(1, metaAndData("ab", "xyz")).serialize(); },
       be24(14) + be32(1) + be16(0x1100) + be24(2) + "abxyz"},
      {"REQUEST_RESPONSE no metadata", [] { return RequestResponseFrame(1, metaAndData("", "xyz")).serialize(); },
       be24(9) + be32(1) + be16(0x1000) + "xyz"},
      {"REQUEST_FNF", [] { return RequestFnfFrame(3, metaAndData("a", "")).serialize(); },
       be24(10) + be32(3) + be16(0x1500) + be24(1) + "a"},
      {"REQUEST_STREAM", [] { return RequestStreamFrame(5, metaAndData("m", "d"), 7).serialize(); },
       be24(15) + be32(5) + be16(0x1900) + be32(7) + be24(1) + "md"},
      {"REQUEST_CHANNEL", [complete] {
         return RequestChannelFrame(7, metaAndData("m", ""), 2, complete).serialize();
       },
       be24(14) + be32(7) + be16(0x1D40) + be32(2) + be24(1) + "m"},
      {"REQUEST_N", [] { return RequestNFrame(3, 7).serialize(); },
       be24(10) + be32(3) + be16(0x2000) + be32(7)},
      {"CANCEL", [] { return CancelFrame(9).serialize(); }, be24(6) + be32(9) + be16(0x2400)},
      {"PAYLOAD", [nextComplete] { return PayloadFrame(1, metaAndData("", "hi"), nextComplete).serialize(); },
       be24(8) + be32(1) + be16(0x2860) + "hi"},
      {"ERROR", [] {
         return ErrorFrame(1, ErrorCode::APPLICATION_ERROR, Payload::makeFromData("err")).serialize();
       },
       be24(13) + be32(1) + be16(0x2C00) + be32(0x201) + "err"},
      {"METADATA_PUSH", [] { return MetadataPushFrame(fromBytes("md")).serialize(); },
       be24(8) + be32(0) + be16(0x3100) + "md"},
      {"KEEPALIVE", [] { return KeepAliveFrame(Flags::none(), nullptr).serialize(); },
       be24(14) + be32(0) + be16(0x0C00) + std::string(8, '\0')},
      {"EXT", [ignore] {
         return ExtFrame(0, metaAndData("m", "d"), ignore, ExtFrameType::HEADERS_PUSH).serialize();
       },
       be24(15) + be32(0) + be16(0xFC00 | 0x200 | 0x100) + be32(0xFB0) + be24(1) + "md"},
      {"EXT clears a stale METADATA flag", [] {
         // The caller's METADATA flag contradicts a payload without metadata. The payload wins:
         // the type word is plain 0xFC00 and no metadata length is written, so the frame is 6 + 4
         // + 1 = 11 bytes.
         Flags f;
         f.metadata(true);
         return ExtFrame(5, metaAndData("", "d"), f, ExtFrameType::INTERACTION_TERMINATE).serialize();
       },
       be24(11) + be32(5) + be16(0xFC00) + be32(0xFB2) + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, toBytes(*c.write())) << c.name;
  }
}

TEST(FrameWriters, InPlaceHeaderMatchesSerializerPath) {
  // 16 bytes of headroom: written in place; 11: through a new serializer.
  auto inPlacePayload = metaAndData("meta", "data", 16);
  // Taken before the payload is moved; moving passes on the same storage, so the address can be
  // compared afterwards.
  const uint8_t* start = inPlacePayload.buffer().data();
  auto inPlace = RequestStreamFrame(3, std::move(inPlacePayload), 4).serialize();
  // The header is 3 length + 4 stream id + 2 type + 4 initial request-N + 3 metadata length = 16
  // bytes, exactly the headroom, so the frame starts 16 bytes before the payload did.
  EXPECT_EQ(start - 16, inPlace->data());
  EXPECT_FALSE(inPlace->isChained());
  auto copied = RequestStreamFrame(3, metaAndData("meta", "data", 11), 4).serialize();
  EXPECT_EQ(toBytes(*inPlace), toBytes(*copied));

  // REQUEST_RESPONSE has no initial request-N, so 12 bytes are enough for its header and 11 are
  // again one too few.
  auto rr = RequestResponseFrame(1, metaAndData("meta", "data", 12)).serialize();
  auto rrCopied = RequestResponseFrame(1, metaAndData("meta", "data", 11)).serialize();
  EXPECT_EQ(toBytes(*rr), toBytes(*rrCopied));
}

TEST(FrameWriters, SharedPayloadIsNotWrittenInPlace) {
  auto buf = fromBytes("metadata", 64);
  // The clone shares the storage and must live past serialize(). The 64 bytes of headroom would
  // hold the 12-byte header, so sharing is the only thing that rules out writing there.
  auto keep = buf->clone();
  auto out = PayloadFrame(1, Payload::makeFromMetadataAndData(std::move(buf), 4), Flags().next(true))
                 .serialize();
  EXPECT_EQ("metadata", toBytes(*keep));
  EXPECT_EQ(be24(6 + 3 + 8) + be32(1) + be16(0x2920) + be24(4) + "metadata", toBytes(*out));
}

struct ParsedFrame {
  Flags flags;
  std::size_t metadataSize;
  std::size_t totalSize;
};

// Takes a frame without its length field and suits types whose payload follows the type word, or
// follows it after an initial request-N.
ParsedFrame parseHeader(std::unique_ptr<corval::IOBuf> frame) {
  corval::io::Cursor cursor(frame.get());
  readStreamId(cursor);
  auto [type, flags] = readFrameTypeAndFlags(cursor);
  if (type == FrameType::REQUEST_STREAM || type == FrameType::REQUEST_CHANNEL) {
    // Steps over the initial request-N; otherwise its bytes would be read as the metadata length
    // or as payload.
    cursor.skip(4);
  }
  auto payload = readPayload(flags.metadata(), cursor, std::move(frame));
  return {flags, payload.metadataSize(), payload.metadataAndDataSize()};
}

// Tests both sides of the limit: exactly kMaxFragmentSize bytes stay in one frame, and one more
// byte gives a second frame holding just that byte.
TEST(FrameWriters, FragmentsAtTheMaximumFragmentSize) {
  auto makeData = [](std::size_t n) {
    auto buf = corval::IOBuf::create(n);
    std::memset(buf->writableData(), 'x', n);
    buf->append(n);
    return buf;
  };
  {
    auto frames = splitFrames(
        RequestResponseFrame(1, Payload::makeFromMetadataAndData(makeData(kMaxFragmentSize), 0))
            .serialize());
    ASSERT_EQ(1u, frames.size());
  }
  auto frames = splitFrames(
      RequestResponseFrame(1, Payload::makeFromMetadataAndData(makeData(kMaxFragmentSize + 1), 0))
          .serialize());
  ASSERT_EQ(2u, frames.size());
  auto first = parseHeader(std::move(frames[0]));
  EXPECT_TRUE(first.flags.follows());
  EXPECT_EQ(kMaxFragmentSize, first.totalSize);
  // The type is looked at before parseHeader takes the frame, since its result does not include
  // it. Continuations are PAYLOAD frames whatever type came first.
  corval::io::Cursor c(frames[1].get());
  c.skip(4);
  EXPECT_EQ(FrameType::PAYLOAD, readFrameTypeAndFlags(c).first);
  auto second = parseHeader(std::move(frames[1]));
  EXPECT_FALSE(second.flags.follows());
  EXPECT_EQ(1u, second.totalSize);
}

TEST(FrameWriters, MetadataIsCarriedFirstAcrossFragments) {
  // Metadata overruns the first fragment by 0x11 = 17 bytes. The first frame is therefore metadata
  // only, and the second holds the other 17 plus 5 data bytes, 22 in total. Each fragment states
  // its own share of the metadata.
  const std::size_t metadata = kMaxFragmentSize + 0x11;
  auto buf = corval::IOBuf::create(metadata + 5);
  std::memset(buf->writableData(), 'm', metadata);
  std::memset(buf->writableData() + metadata, 'd', 5);
  buf->append(metadata + 5);
  auto frames = splitFrames(
      RequestStreamFrame(3, Payload::makeFromMetadataAndData(std::move(buf), metadata), 1)
          .serialize());
  ASSERT_EQ(2u, frames.size());
  auto first = parseHeader(std::move(frames[0]));
  EXPECT_TRUE(first.flags.follows());
  EXPECT_TRUE(first.flags.metadata());
  EXPECT_EQ(kMaxFragmentSize, first.metadataSize);
  EXPECT_EQ(kMaxFragmentSize, first.totalSize);
  auto second = parseHeader(std::move(frames[1]));
  EXPECT_FALSE(second.flags.follows());
  EXPECT_EQ(0x11u, second.metadataSize);
  EXPECT_EQ(0x11u + 5, second.totalSize);
}

TEST(FrameWriters, PayloadFragmentsKeepNextAndComplete) {
  // More than the 16,777,215 bytes a three-byte length can express, so the payload has to be
  // split. Only flags and sizes are checked, so the byte values do not matter.
  const std::size_t size = 20'000'000;
  auto buf = corval::IOBuf::create(size);
  buf->append(size);
  auto frames = splitFrames(
      PayloadFrame(1, Payload::makeFromData(std::move(buf)), Flags().next(true).complete(true))
          .serialize());
  ASSERT_EQ(2u, frames.size());
  auto first = parseHeader(std::move(frames[0]));
  auto second = parseHeader(std::move(frames[1]));
  EXPECT_TRUE(first.flags.follows() && first.flags.next() && first.flags.complete());
  EXPECT_TRUE(!second.flags.follows() && second.flags.next() && second.flags.complete());
  EXPECT_EQ(size, first.totalSize + second.totalSize);
}

// COMPLETE goes out, and on to the PAYLOAD fragments, for a channel only.
TEST(FrameWriters, CreditRequestFragmentsCarryCompleteForChannelsOnly) {
  const std::size_t size = kMaxFragmentSize + 7;
  auto fragments = [&](auto frame) {
    auto frames = splitFrames(std::move(frame).serialize());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return one.
    EXPECT_EQ(2u, frames.size());
    corval::io::Cursor c(frames[0].get());
    // Skips the stream id and type word to reach the initial request-N, which must still be 5 in
    // the first fragment.
    c.skip(6);
    EXPECT_EQ(5u, c.readBE<uint32_t>());
    return std::pair(parseHeader(std::move(frames[0])), parseHeader(std::move(frames[1])));
  };
  // Builds a new buffer on each call, as every frame consumes its payload.
  auto payload = [&] {
    auto buf = corval::IOBuf::create(size);
    buf->append(size);
    return Payload::makeFromData(std::move(buf));
  };
  auto [channel1, channel2] =
      fragments(RequestChannelFrame(1, payload(), 5, Flags().complete(true)));
  EXPECT_TRUE(channel1.flags.follows() && channel1.flags.complete());
  EXPECT_TRUE(!channel2.flags.follows() && channel2.flags.complete());
  // The same flag is passed as for the channel, but it must be missing from both fragments.
  auto [stream1, stream2] = fragments(RequestStreamFrame(1, payload(), 5, Flags().complete(true)));
  EXPECT_TRUE(stream1.flags.follows() && !stream1.flags.complete());
  EXPECT_TRUE(!stream2.flags.follows() && !stream2.flags.complete());
  EXPECT_EQ(size, stream1.totalSize + stream2.totalSize);
}

TEST(FrameWriters, ExtPayloadLimit) {
  auto ok = corval::IOBuf::create(kMaxExtPayloadSize);
  ok->append(kMaxExtPayloadSize);
  EXPECT_NO_THROW(ExtFrame(0, Payload::makeFromData(std::move(ok)), Flags(),
                           ExtFrameType::ALIGNED_PAGE)
                      .serialize());
  auto tooLarge = corval::IOBuf::create(kMaxFragmentSize);
  tooLarge->append(kMaxFragmentSize);
  // The writer is declared outside the try block and passed to serializeInto so that it can be
  // inspected after the exception.
  FrameSerializer writer;
  try {
    ExtFrame(0, Payload::makeFromData(std::move(tooLarge)), Flags(), ExtFrameType::ALIGNED_PAGE)
        .serializeInto(writer);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("EXT frame payload too large.", e.what());
  }
  // The size must be rejected before any header byte is written; a partial frame would corrupt
  // whatever follows in the same writer.
  EXPECT_EQ(0u, writer.move()->computeChainDataLength());
}

TEST(FrameWriters, UnfragmentableFramesBeyondTheLengthFieldAreRefused) {
  // The length also counts the stream id and type word, so a body of kMaxFrameLength bytes ends up
  // six over the limit.
  auto big = corval::IOBuf::create(kMaxFrameLength);
  big->append(kMaxFrameLength);
  EXPECT_THROW(MetadataPushFrame(std::move(big)).serialize(), std::runtime_error);
}

// The check sits in the constructors, so no serialize() call is needed. Zero and a negative value
// are both covered.
TEST(FrameWriters, CreditRequestsNeedPositiveInitialRequestN) {
  try {
    RequestStreamFrame(1, Payload(), 0);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("RequestStreamFrame's initialRequestN MUST be > 0", e.what());
  }
  try {
    RequestChannelFrame(1, Payload(), -1);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("RequestChannelFrame's initialRequestN MUST be > 0", e.what());
  }
}

TEST(FrameFormat, ErrorCodeNames) {
  EXPECT_EQ("CONNECTION_DRAIN_COMPLETE", rocketErrorCodeName(ErrorCode::CONNECTION_DRAIN_COMPLETE));
  EXPECT_EQ("INVALID", rocketErrorCodeName(ErrorCode::INVALID));
  // 0x205 has no name of its own and falls back to UNKNOWN, while the highest 32-bit value does
  // have one.
  EXPECT_EQ("UNKNOWN", rocketErrorCodeName(static_cast<ErrorCode>(0x205)));
  EXPECT_EQ("RESERVED_EXT", rocketErrorCodeName(static_cast<ErrorCode>(0xFFFFFFFF)));
}

TEST(FrameFormat, FlagsAndExtTypes) {
  // 0x21 combines the valid NEXT bit (0x20) with bit 0x01; one unknown bit is enough to refuse the
  // word. 0x3E0 is the five known flags together.
  EXPECT_THROW(Flags::fromWire(0x21), std::runtime_error);
  EXPECT_EQ(0x3E0, Flags::fromWire(0x3E0).bits());
  // 0xFB4 and 0xFAF lie just outside the known range, which runs from HEADERS_PUSH (0xFB0) to
  // CUSTOM_ALLOC (0xFB3); they map to UNKNOWN instead of throwing.
  EXPECT_EQ(ExtFrameType::UNKNOWN, extFrameTypeFromWire(0xFB4));
  EXPECT_EQ(ExtFrameType::UNKNOWN, extFrameTypeFromWire(0xFAF));
  EXPECT_EQ(ExtFrameType::CUSTOM_ALLOC, extFrameTypeFromWire(0xFB3));
}

TEST(FrameFormat, PayloadAppendJoinsCounts) {
  auto a = metaAndData("mm", "d");
  a.append(Payload::makeFromData("xyz"));
  EXPECT_EQ(2u, a.metadataSize());
  EXPECT_EQ(6u, a.metadataAndDataSize());
  // Comes last because moveData() empties the payload. Dropping the two metadata bytes of "mmdxyz"
  // leaves the data of both parts in order.
  EXPECT_EQ("dxyz", toBytes(*a.moveData()));
}

}  // namespace
}  // namespace apache::thrift::rocket
