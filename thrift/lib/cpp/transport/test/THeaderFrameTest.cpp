/*
 * Tests how THeader puts messages on the wire with addHeader and cuts them out of a byte queue
 * with removeHeader. Frames come either from a writing THeader or from hand-built byte strings,
 * and go to a reading THeader whose payload, detected client type and headers are then compared.
 * When a message is not complete, removeHeader returns null and sets `needed` to the bytes still
 * missing, and several tests check that count. Further cases cover malformed input, size limits,
 * frames of a gigabyte and client type detection without consuming anything.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp/util/THttpClientParser.h"
#include "thrift/lib/cpp2/protocol/BinaryProtocol.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace apache::thrift::transport {
namespace {

using corval::IOBuf;
using corval::IOBufQueue;

std::unique_ptr<IOBuf> bytesOf(const std::string& s) {
  return IOBuf::copyBuffer(s.data(), s.size());
}

// Big-endian, as the wire lengths and magics are: be32(20) gives 00 00 00 14.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Null and an empty buffer both give "", so tests that care about a missing message compare the
// pointer itself.
std::string toString(const std::unique_ptr<IOBuf>& buf) { return buf ? buf->toString() : ""; }

// A call message {1: i32 5, 2: string "x"} in the given encoding.
template <class Writer>
std::string message() {
  // Both protocol writers get the same calls, so the resulting payloads differ in encoding alone.
  // The last byte written is the field stop, which the cut-short test below removes.
  IOBufQueue queue;
  Writer w;
  w.setOutput(&queue);
  w.writeMessageBegin("ping", protocol::T_CALL, 1);
  w.writeStructBegin("args");
  w.writeFieldBegin("a", protocol::T_I32, 1);
  w.writeI32(5);
  w.writeFieldBegin("b", protocol::T_STRING, 2);
  w.writeString("x");
  w.writeFieldStop();
  w.writeStructEnd();
  std::string out;
  queue.appendToString(out);
  return out;
}

// Result of one removeHeader call: `payload` is null when the message was incomplete, and `needed`
// then says how many more bytes to supply.
struct Read {
  std::unique_ptr<IOBuf> payload;
  std::size_t needed = 0;
};

// Feeds `bytes` to `header` in a fresh queue that dies on return, so leftovers are lost and a
// retry must pass the whole input again. Tests that look at what stays queued build their own
// queue. Without a `persistent` map, persistent headers go to a local one and are dropped.
Read readFrom(THeader& header, const std::string& bytes, StringToStringMap* persistent = nullptr) {
  IOBufQueue queue(IOBufQueue::cacheChainLength());
  queue.append(bytes);
  StringToStringMap local;
  Read r;
  r.payload = header.removeHeader(&queue, r.needed, persistent ? *persistent : local);
  return r;
}

// `type` is a plain int because the exception classes used here have different enums. The text
// must match in full, and an exception of another class escapes and fails the test.
template <class Ex, class F>
void expectError(F&& f, int type, const std::string& text) {
  try {
    f();
    FAIL() << "no exception, expected " << text;
  } catch (const Ex& ex) {
    EXPECT_EQ(static_cast<int>(ex.getType()), type);
    EXPECT_EQ(std::string(ex.what()), text);
  }
}

TEST(THeaderFrameTest, NeededCountsBeforeAFrameIsWhole) {
  THeader header;
  std::size_t needed = 0;
  StringToStringMap persistent;
  IOBufQueue empty;
  EXPECT_EQ(header.removeHeader(&empty, needed, persistent), nullptr);
  // The 4 bytes of a length or magic come first; until they are there no larger count can be
  // given. A null queue counts as an empty one.
  EXPECT_EQ(needed, 4U);
  EXPECT_EQ(header.removeHeader(nullptr, needed, persistent), nullptr);
  EXPECT_EQ(needed, 4U);
  EXPECT_EQ(readFrom(header, std::string(3, '\0'), nullptr).needed, 1U);

  IOBufQueue queue(IOBufQueue::cacheChainLength());
  // The prefix promises 20 bytes and 13 are present, so 7 are missing. The queue keeps its 4 + 13
  // = 17 bytes, since the next call must see the prefix again.
  queue.append(be32(20) + std::string(13, 'x'));
  EXPECT_EQ(header.removeHeader(&queue, needed, persistent), nullptr);
  EXPECT_EQ(needed, 7U);
  EXPECT_EQ(queue.chainLength(), 17U);
}

TEST(THeaderFrameTest, HeaderFrameRoundTrip) {
  THeader writer;
  writer.setSequenceNumber(0x01020304);
  writer.setFlags(0x0506);
  writer.setProtocolId(THeader::kBinaryProtocolId);
  writer.setHeader("h", "v");
  // The 3000 equal bytes used as the body below compress well, so the transform has real work to
  // do.
  writer.addWriteTransform(THeader::ZLIB_TRANSFORM);
  StringToStringMap extra{{"e", "x"}};
  writer.setExtraWriteHeaders(&extra);
  StringToStringMap persistentOut{{"p", "q"}};
  std::string body(3000, 'b');
  auto frame = writer.addHeader(bytesOf(body), persistentOut);
  // addHeader takes the persistent headers out of the caller's map as well as the writer's own, so
  // neither is sent again with the next message.
  EXPECT_TRUE(persistentOut.empty());
  EXPECT_TRUE(writer.writeHeadersEmpty());

  THeader reader;
  StringToStringMap persistentIn;
  Read r = readFrom(reader, frame->toString(), &persistentIn);
  EXPECT_EQ(r.needed, 0U);
  EXPECT_EQ(toString(r.payload), body);
  EXPECT_EQ(reader.getClientType(), THRIFT_HEADER_CLIENT_TYPE);
  EXPECT_EQ(reader.getSequenceNumber(), 0x01020304U);
  EXPECT_EQ(reader.getFlags(), 0x0506);
  EXPECT_EQ(reader.getProtocolId(), THeader::kBinaryProtocolId);
  // The reader learns the transform from the frame and also adopts it for writing, so a reply
  // would be compressed the same way.
  EXPECT_EQ(reader.getReadTransforms(), std::vector<std::uint16_t>{1});
  EXPECT_EQ(reader.getWriteTransforms(), std::vector<std::uint16_t>{1});
  // Extra, ordinary and persistent headers merge into one map for this message; the persistent one
  // is also handed out separately, for use with later messages.
  EXPECT_EQ(reader.getHeaders(), (StringToStringMap{{"e", "x"}, {"h", "v"}, {"p", "q"}}));
  EXPECT_EQ(persistentIn, (StringToStringMap{{"p", "q"}}));
}

TEST(THeaderFrameTest, PaddingAndHeaderSize) {
  // Padding brings the header section to a multiple of 4 and is present even when the content
  // already fits: 2 bytes become 4 (1 word), but 8 become 12 (3 words).
  struct Case {
    StringToStringMap headers;
    std::size_t headerWords;
  } cases[] = {
      {{}, 1},            // protocol id + transform count: 2 bytes, 2 of padding
      {{{"a", "b"}}, 3},  // 8 bytes of content: 4 of padding
  };
  for (const Case& c : cases) {
    THeader writer;
    writer.setWriteHeaders(StringToStringMap(c.headers));
    StringToStringMap none;
    std::string frame = writer.addHeader(bytesOf("P"), none)->toString();
    EXPECT_EQ(frame.substr(4, 2), std::string("\x0f\xff", 2));
    // Bytes 12 and 13 are the last of the 10 fixed bytes behind the length and count the header
    // section in 4-byte words. The unsigned casts keep a high byte from being sign-extended.
    std::size_t words = (std::uint8_t(frame[12]) << 8) | std::uint8_t(frame[13]);
    EXPECT_EQ(words, c.headerWords);
    // Length, fixed fields, header section and the one payload byte: 4 + 10 + 4 + 1 = 19 for the
    // first case, 27 for the second.
    EXPECT_EQ(frame.size(), 4 + 10 + 4 * words + 1);
    EXPECT_EQ(frame.substr(0, 4), be32(static_cast<std::uint32_t>(frame.size() - 4)));
    EXPECT_EQ(frame[frame.size() - 2], '\0');  // padding just before the payload
  }
}

TEST(THeaderFrameTest, PersistentAndOrdinaryHeaders) {
  THeader writer;
  writer.setHeader("a", "2");
  StringToStringMap persistentOut{{"a", "1"}};
  std::string frame = writer.addHeader(bytesOf("x"), persistentOut)->toString();
  THeader reader;
  StringToStringMap persistentIn;
  readFrom(reader, frame, &persistentIn);
  // With the same key in both sets the ordinary header wins for this message, while the persistent
  // map keeps its own value for later ones.
  EXPECT_EQ(reader.getHeaders().at("a"), "2");
  EXPECT_EQ(persistentIn.at("a"), "1");
}

TEST(THeaderFrameTest, IdentityIsSentAsHeaders) {
  THeader writer;
  writer.setIdentity("me");
  StringToStringMap none;
  std::string frame = writer.addHeader(bytesOf("x"), none)->toString();
  THeader reader;
  readFrom(reader, frame);
  // The reader has no identity set beforehand, so the value can come from the frame alone.
  EXPECT_EQ(reader.getPeerIdentity(), "me");
}

// Every client type is written by addHeader and detected by removeHeader.
TEST(THeaderFrameTest, EveryClientTypeWrittenAndDetected) {
  const std::string binary = message<BinaryProtocolWriter>();
  const std::string compact = message<CompactProtocolWriter>();
  struct Case {
    std::uint32_t type;
    std::string payload;
    std::int16_t protocolId;
    std::string prefix;  // what addHeader puts in front
  } cases[] = {
      {THRIFT_FRAMED_BINARY_CLIENT_TYPE, binary, 0, be32(binary.size())},
      {THRIFT_FRAMED_COMPACT_CLIENT_TYPE, compact, 2, be32(compact.size())},
      {THRIFT_UNFRAMED_BINARY_CLIENT_TYPE, binary, 0, ""},
      {THRIFT_UNFRAMED_COMPACT_CLIENT_TYPE, compact, 2, ""},
  };
  // For the types with a length prefix the message ends where the prefix says. The unframed ones
  // carry no length, so the reader must walk through the encoded message to find its end.
  for (const Case& c : cases) {
    THeader writer;
    writer.setClientType(c.type);
    StringToStringMap none;
    std::string wire = writer.addHeader(bytesOf(c.payload), none)->toString();
    EXPECT_EQ(wire, c.prefix + c.payload) << c.type;
    // A second message behind the first stays queued.
    IOBufQueue queue(IOBufQueue::cacheChainLength());
    // Two copies in a row show an end found too late: the first payload would then be too long and
    // less than one copy would remain.
    queue.append(wire + wire);
    THeader reader;
    // A non-zero start proves that removeHeader itself sets the count to 0 on success.
    std::size_t needed = 99;
    auto payload = reader.removeHeader(&queue, needed, none);
    EXPECT_EQ(needed, 0U);
    EXPECT_EQ(toString(payload), c.payload) << c.type;
    EXPECT_EQ(reader.getClientType(), c.type);
    EXPECT_EQ(reader.getProtocolId(), c.protocolId);
    EXPECT_EQ(queue.chainLength(), wire.size());
  }
}

TEST(THeaderFrameTest, UnframedMessageCutShortNeedsOneMore) {
  for (const std::string& msg :
       {message<BinaryProtocolWriter>(), message<CompactProtocolWriter>()}) {
    // An unframed message announces no total length, so the reader cannot know more than that its
    // parse ran out; here exactly the closing field stop is missing.
    THeader reader;
    Read r = readFrom(reader, msg.substr(0, msg.size() - 1));
    EXPECT_EQ(r.payload, nullptr);
    EXPECT_EQ(r.needed, 1U);
  }
}

TEST(THeaderFrameTest, ForcedClientTypeIsReused) {
  const std::string compact = message<CompactProtocolWriter>();
  THeader reader;
  // The type is set before it is forced, so the reader works from this value and not from what it
  // finds in the bytes.
  reader.setClientType(THRIFT_FRAMED_COMPACT_CLIENT_TYPE);
  reader.forceClientType(true);
  Read r = readFrom(reader, be32(compact.size()) + compact.substr(0, 3));
  // The length prefix gives the full size and three payload bytes have arrived, hence size - 3.
  EXPECT_EQ(r.needed, compact.size() - 3);
  // The same reader then takes the complete frame, so the incomplete attempt must not have left
  // state that disturbs it.
  r = readFrom(reader, be32(compact.size()) + compact);
  EXPECT_EQ(toString(r.payload), compact);
}

TEST(THeaderFrameTest, HttpRequestAtAServer) {
  THeader reader;
  Read r = readFrom(reader, "GET / HTTP/1.1\r\n\r\n");
  // The request line and blank line are handed over as the payload, not stripped, and the protocol
  // id is binary though nothing in the request names one.
  EXPECT_EQ(toString(r.payload), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(reader.getClientType(), THRIFT_HTTP_SERVER_CLIENT_TYPE);
  EXPECT_EQ(reader.getProtocolId(), THeader::kBinaryProtocolId);
}

TEST(THeaderFrameTest, HttpClientWritesRequestsAndReadsResponses) {
  THeader writer;
  writer.setClientType(THRIFT_HTTP_CLIENT_TYPE);
  writer.setHttpClientParser(std::make_shared<util::THttpClientParser>("h", "/x"));
  writer.setHeader("w", "1");
  StringToStringMap persistent{{"p", "2"}};
  std::string request = writer.addHeader(bytesOf("abc"), persistent)->toString();
  // The persistent header is written before the ordinary one, and Content-Length counts the 3
  // bytes of "abc" alone.
  EXPECT_EQ(request,
            "POST /x HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-thrift\r\nAccept: "
            "application/x-thrift\r\nUser-Agent: \r\nContent-Length: 3\r\np: 2\r\nw: 1\r\n\r\nabc");
  EXPECT_TRUE(writer.writeHeadersEmpty());

  std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX: y\r\n\r\nhello";
  THeader reader;
  IOBufQueue queue(IOBufQueue::cacheChainLength());
  // 30 bytes end inside the name "Content-Length", so the total size cannot be known yet and the
  // test asks merely for a count of at least 1.
  queue.append(response.substr(0, 30));
  StringToStringMap none;
  std::size_t needed = 0;
  EXPECT_EQ(reader.removeHeader(&queue, needed, none), nullptr);
  EXPECT_GE(needed, 1U);
  // The trailing "HTTP" is the start of a following response. Its 4 bytes must stay queued once
  // Content-Length has marked the end of "hello".
  queue.append(response.substr(30) + "HTTP");
  auto payload = reader.removeHeader(&queue, needed, none);
  EXPECT_EQ(toString(payload), "hello");
  EXPECT_EQ(reader.getClientType(), THRIFT_HTTP_CLIENT_TYPE);
  EXPECT_EQ(reader.getHeaders().at("X"), "y");
  EXPECT_EQ(queue.chainLength(), 4U);
}

TEST(THeaderFrameTest, TransformsOfARequestBecomeThoseOfTheReply) {
  // Header section: protocol 2, two transforms [5, 1], padding.
  std::string section = std::string("\x02\x02\x05\x01", 4) + std::string(4, '\0');
  // The last fixed field is 2 words, matching the 8 bytes of `section`. The sizes given to the
  // string constructors keep the embedded zero bytes.
  std::string frame = std::string("\x0f\xff\0\0\0\0\0\0\0\x02", 10) + section + "data";
  THeader reader;
  // A transform chosen earlier must not remain as an extra entry: the write list ends up as just
  // the two from the request, in their order.
  reader.addWriteTransform(THeader::ZSTD_TRANSFORM);
  // The payload is no compressed data: undoing the transforms fails, after
  // the reply's transforms have been taken over.
  EXPECT_THROW(readFrom(reader, be32(frame.size()) + frame), TApplicationException);
  EXPECT_EQ(reader.getReadTransforms(), (std::vector<std::uint16_t>{5, 1}));
  EXPECT_EQ(reader.getWriteTransforms(), (std::vector<std::uint16_t>{5, 1}));
}

TEST(THeaderFrameTest, MalformedFrames) {
  using TE = TTransportException;
  // One reader serves all the cases below. Each readFrom call starts a new queue, so bytes
  // rejected in one case cannot reach the next.
  THeader reader;
  // 0x50000000 ends in zero bytes that are not printable, so the text has no ascii part, unlike
  // the "ZZZZ" case after it.
  expectError<TE>([&] { readFrom(reader, be32(0x50000000) + "xxxx"); }, TE::INVALID_FRAME_SIZE,
                  "Header transport frame is too large: 1342177280 (hex 0x50000000)");
  expectError<TE>([&] { readFrom(reader, "ZZZZ"); }, TE::INVALID_FRAME_SIZE,
                  "Header transport frame is too large: 1515870810 (hex 0x5a5a5a5a, ascii 'ZZZZ')");
  expectError<TE>(
      [&] { readFrom(reader, std::string("ap HELLO\x01rest")); }, TE::INVALID_FRAME_SIZE,
      "The Thrift server received an ASCII request 'ap HELLO' and safely ignored it. In all "
      "likelihood, this isn't the reason of your problem (probably a local daemon sending HTTP "
      "content to all listening ports).");
  // The length 8 is in range and fully present, so the unrecognised magic behind it is the one
  // thing left to object to.
  expectError<TE>([&] { readFrom(reader, be32(8) + be32(0x12345678) + "abcd"); }, TE::BAD_ARGS,
                  "Could not detect client transport type: magic 0x12345678");
  // A header frame needs its 10 fixed bytes; 6 end before the sequence number is complete.
  expectError<TE>([&] { readFrom(reader, be32(6) + std::string("\x0f\xff\0\0\0\0", 6)); },
                  TE::INVALID_FRAME_SIZE, "Header transport frame is too small: 6");
  // The fixed fields fill the whole frame, yet they announce one more word of headers.
  expectError<TE>(
      [&] { readFrom(reader, be32(10) + std::string("\x0f\xff\0\0\0\0\0\0\0\x01", 10)); },
      TE::INVALID_FRAME_SIZE, "Header size is larger than frame");
  // A header string whose length runs past the frame.
  std::string bad = std::string("\x0f\xff\0\0\0\0\0\0\0\x01", 10) +
                    std::string("\x02\x00\x01\x01", 4) + std::string("\x09k", 2);
  // The section names protocol 2, no transforms and one key-value pair. The key claims 9 bytes,
  // but a single 'k' is left in the frame.
  expectError<TE>([&] { readFrom(reader, be32(bad.size()) + bad); }, TE::CORRUPTED_DATA,
                  "String size 9 is larger than available 1 bytes");
}

TEST(THeaderFrameTest, OversizedFramesAreRefusedBeforeWaiting) {
  THeader reader;
  try {
    // Two bytes of a 100 MiB frame are enough for a refusal. Waiting for the rest first would let
    // the sender fill memory before the limit applied.
    readFrom(reader, be32(100 * 1024 * 1024) + "\x0f\xff");
    FAIL();
  } catch (const TTransportException& ex) {
    EXPECT_EQ(ex.getType(), TTransportException::INVALID_FRAME_SIZE);
  }
  reader.setMaxFrameSize(200 * 1024 * 1024);
  // With the limit raised to 200 MiB the same bytes are an ordinary incomplete frame: the count is
  // 100 MiB less the two magic bytes.
  EXPECT_EQ(readFrom(reader, be32(100 * 1024 * 1024) + "\x0f\xff").needed, 100U * 1024 * 1024 - 2);
}

TEST(THeaderFrameTest, JsonNeedsHttp) {
  THeader writer;
  writer.setProtocolId(THeader::kJsonProtocolId);
  StringToStringMap none;
  expectError<TTransportException>([&] { writer.addHeader(bytesOf("x"), none); },
                                   TTransportException::BAD_ARGS,
                                   "Trying to send JSON without HTTP");
  // Protocol id 1 and no transforms, padded to the one header word. There is no payload, so the
  // protocol id alone has to cause the error.
  std::string frame =
      std::string("\x0f\xff\0\0\0\0\0\0\0\x01", 10) + std::string("\x01\x00\0\0", 4);
  THeader reader;
  expectError<TApplicationException>([&] { readFrom(reader, be32(frame.size()) + frame); },
                                     TApplicationException::UNSUPPORTED_CLIENT_TYPE,
                                     "Client is trying to send JSON without HTTP");
}

TEST(THeaderFrameTest, UnknownClientTypeIsNotWritten) {
  for (std::uint32_t type : {6U, 7U, 9U, 10U}) {
    THeader writer;
    // Setting the number succeeds; it is rejected when addHeader has to choose a wire format.
    writer.setClientType(type);
    StringToStringMap none;
    expectError<TTransportException>([&] { writer.addHeader(bytesOf("x"), none); },
                                     TTransportException::BAD_ARGS, "Unknown client type");
  }
}

// A chain of `total` bytes that shares one block, so a gigabyte costs a
// megabyte.
std::unique_ptr<IOBuf> sharedChain(std::size_t total) {
  // 1 MiB per piece, so a gigabyte becomes a chain of 1024 clones.
  constexpr std::size_t kBlock = 1 << 20;
  auto block = IOBuf::create(kBlock);
  std::memset(block->writableData(), 'g', kBlock);
  block->append(kBlock);
  std::unique_ptr<IOBuf> chain;
  for (std::size_t done = 0; done < total;) {
    auto piece = block->cloneOne();
    // Just the last piece can be shorter: for 1.5 MiB the second clone is trimmed by half a MiB,
    // while full pieces are trimmed by 0. A `total` of 0 skips the loop and returns null.
    std::size_t n = std::min(kBlock, total - done);
    piece->trimEnd(kBlock - n);
    done += n;
    if (chain) {
      // Where the piece lands in the chain has no effect on the content, since every byte is 'g'.
      chain->prependChain(std::move(piece));
    } else {
      chain = std::move(piece);
    }
  }
  return chain;
}

TEST(THeaderFrameTest, BigFrames) {
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  StringToStringMap none;
  {
    THeader writer;
    // The payload alone reaches 1 GiB, and this writer was made without ALLOW_BIG_FRAMES. The
    // chain is moved into the call, so each attempt builds a new one.
    expectError<TTransportException>([&] { writer.addHeader(sharedChain(kGiB), none); },
                                     TTransportException::INVALID_FRAME_SIZE,
                                     "Big frames not allowed");
    // The error text differs for this type because the refusal concerns a frame without a header
    // section.
    writer.setClientType(THRIFT_FRAMED_BINARY_CLIENT_TYPE);
    expectError<TTransportException>([&] { writer.addHeader(sharedChain(kGiB), none); },
                                     TTransportException::INVALID_FRAME_SIZE,
                                     "Attempting to send non-header frame that is too large");
  }
  THeader writer(THeader::ALLOW_BIG_FRAMES);
  auto frame = writer.addHeader(sharedChain(kGiB), none);
  // Reads 14 bytes from the first block of the chain, so addHeader must place the "BIGF" mark, the
  // 8-byte length and the magic contiguously there.
  std::string head(reinterpret_cast<const char*>(frame->data()), 14);
  std::uint64_t length = kGiB + 10 + 4;  // payload, fixed fields, one header word
  EXPECT_EQ(head.substr(0, 4), "BIGF");
  // The length is 64 bits, sent high word first: 1073741838 gives 0 and then 0x4000000e.
  EXPECT_EQ(head.substr(4, 8), be32(length >> 32) + be32(static_cast<std::uint32_t>(length)));
  EXPECT_EQ(head.substr(12, 2), std::string("\x0f\xff", 2));

  IOBufQueue queue(IOBufQueue::cacheChainLength());
  queue.append(std::move(frame));
  StringToStringMap persistent;
  std::size_t needed = 0;
  THeader strict;
  // Raising the limit leaves the missing ALLOW_BIG_FRAMES option as the sole reason for the
  // refusal.
  strict.setMaxFrameSize(2 * kGiB);
  expectError<TTransportException>([&] { strict.removeHeader(&queue, needed, persistent); },
                                   TTransportException::INVALID_FRAME_SIZE,
                                   "Big frames not allowed");
  THeader reader(THeader::ALLOW_BIG_FRAMES);
  reader.setMaxFrameSize(2 * kGiB);
  // Reads the same queue that `strict` was given, so this succeeds only if the refusal left the
  // frame in place.
  auto payload = reader.removeHeader(&queue, needed, persistent);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->computeChainDataLength(), kGiB);
  EXPECT_TRUE(queue.empty());

  THeader partial(THeader::ALLOW_BIG_FRAMES);
  // "BIGF" and its 8-byte length take 12 bytes; 7 are here, so 5 are missing before the frame size
  // is even known.
  EXPECT_EQ(readFrom(partial, std::string("BIGF\0\0\0", 7)).needed, 5U);
}

TEST(THeaderFrameTest, SniffClientType) {
  // The 24-bit length 6 covers the 4-byte stream id and the 2 bytes of type and flags, which makes
  // 9 bytes in all.
  EXPECT_EQ(THeader::sniffClientType(*bytesOf(std::string("\0\0\x06\0\0\0\x01\x24\0", 9))),
            THRIFT_ROCKET_CLIENT_TYPE);  // a CANCEL frame on stream 1
  EXPECT_EQ(THeader::sniffClientType(*bytesOf(be32(4) + be32(0x0FFF0000))),
            THRIFT_HEADER_CLIENT_TYPE);
  auto sniff = [](const std::string& bytes, THeader::RocketFrameTest rocket = nullptr) {
    return THeader::sniffClientType(*bytesOf(bytes), rocket);
  };
  // Claims any input for Rocket, so the cases that use it show which client types give way to such
  // a claim and which conflict with it.
  THeader::RocketFrameTest yes = [](const IOBuf&) noexcept { return true; };
  EXPECT_EQ(sniff(message<BinaryProtocolWriter>()), THRIFT_UNFRAMED_BINARY_CLIENT_TYPE);
  EXPECT_EQ(sniff(message<CompactProtocolWriter>()), THRIFT_UNFRAMED_COMPACT_CLIENT_TYPE);
  EXPECT_EQ(sniff("POST /"), THRIFT_HTTP_SERVER_CLIENT_TYPE);
  EXPECT_EQ(sniff("HTTP/1.1"), THRIFT_HTTP_CLIENT_TYPE);
  EXPECT_EQ(sniff(be32(4) + be32(0x0FFF0000)), THRIFT_HEADER_CLIENT_TYPE);
  // The prefix says 4 although the message behind it is longer: detection looks at the magic and
  // does not hold the length against the data.
  EXPECT_EQ(sniff(be32(4) + message<BinaryProtocolWriter>()), THRIFT_FRAMED_BINARY_CLIENT_TYPE);
  EXPECT_EQ(sniff(be32(4) + message<CompactProtocolWriter>()), THRIFT_FRAMED_COMPACT_CLIENT_TYPE);
  // Three bytes are too few for a 4-byte magic, which gives the unknown type instead of an
  // exception.
  EXPECT_EQ(sniff("abc"), THRIFT_UNKNOWN_CLIENT_TYPE);
  // Against a Rocket claim, unframed compact gives way and the answer is Rocket. For HTTP and
  // header magics the two claims contradict each other, so the answer is unknown.
  EXPECT_EQ(sniff(message<CompactProtocolWriter>(), yes), THRIFT_ROCKET_CLIENT_TYPE);
  EXPECT_EQ(sniff("HTTP/1.1", yes), THRIFT_UNKNOWN_CLIENT_TYPE);
  EXPECT_EQ(sniff(be32(4) + be32(0x0FFF0000), yes), THRIFT_UNKNOWN_CLIENT_TYPE);
  // No other type recognises this magic, so the Rocket claim stands unopposed.
  EXPECT_EQ(sniff(be32(4) + be32(0x12345678), yes), THRIFT_ROCKET_CLIENT_TYPE);
}

}  // namespace
}  // namespace apache::thrift::transport
