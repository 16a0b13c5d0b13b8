/*
 * Drives THttpClientParser with literal responses and checks the completion count, the body, the
 * headers and the exact error texts. Input takes the path a transport would use: reserve space,
 * copy a piece in, report its length, with the body arriving in a TMemoryBuffer set beforehand.
 * Most tests share the fixture's parser and sink through feed() and body(), while loops over
 * several cases build a fresh pair each time, so no state carries over. The last tests cover
 * buffer growth and request heads.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "thrift/lib/cpp/transport/TMemoryBuffer.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp/util/THttpClientParser.h"

namespace apache::thrift::util {
namespace {

using transport::TMemoryBuffer;
using transport::TTransportException;

class HttpParserTest : public ::testing::Test {
 protected:
  HttpParserTest() { parser_.setDataBuffer(&body_); }

  // Feeds `bytes` in pieces of `step`; returns how many messages completed.
  int feed(const std::string& bytes, std::size_t step = 1 << 20) {
    int complete = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      // Ask again for every piece: parsing may move the unread bytes and reserving may replace the
      // buffer, so an earlier pointer can be stale.
      auto [space, room] = parser_.reserveReadSpace();
      std::size_t n = std::min({step, static_cast<std::size_t>(room), bytes.size() - at});
      std::memcpy(space, bytes.data() + at, n);
      at += n;
      // A call reports at most one message, so a piece that finished two would be counted once.
      if (parser_.onBytesRead(static_cast<std::uint32_t>(n))) {
        ++complete;
      }
    }
    return complete;
  }

  // Copies the sink without consuming it, so the bodies of successive messages add up.
  std::string body() {
    return std::string(reinterpret_cast<const char*>(body_.unreadBytes().data()),
                       body_.unreadBytes().size());
  }

  THttpClientParser parser_;
  TMemoryBuffer body_;
};

TEST_F(HttpParserTest, SizedResponseInEveryCut) {
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: x\r\nServer: y\r\n\r\nhello";
  // The response has 65 bytes: step 1 splits every line end, and step 1000 delivers everything in
  // one call.
  for (std::size_t step : {1, 2, 7, 1000}) {
    THttpClientParser parser;
    TMemoryBuffer sink;
    parser.setDataBuffer(&sink);
    int complete = 0;
    // Advancing by step rather than n is correct only because the 1024-byte buffer has room for
    // each piece.
    for (std::size_t at = 0; at < response.size(); at += step) {
      auto [space, room] = parser.reserveReadSpace();
      std::size_t n = std::min({step, static_cast<std::size_t>(room), response.size() - at});
      std::memcpy(space, response.data() + at, n);
      complete += parser.onBytesRead(static_cast<std::uint32_t>(n)) ? 1 : 0;
      if (at + n < response.size()) {
        EXPECT_EQ(complete, 0);
      }
    }
    EXPECT_EQ(complete, 1) << step;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.unreadBytes().data()),
                          sink.unreadBytes().size()),
              "hello");
    EXPECT_EQ(parser.getReadHeaders().at("Server"), "x");  // the first value stays
    EXPECT_EQ(parser.minBytesNeeded(), 0U);
  }
}

TEST_F(HttpParserTest, MissingBodyBytesAreReported) {
  EXPECT_EQ(feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), 0);
  // Three of the ten body bytes have arrived, so 10 - 3 = 7 are missing.
  EXPECT_EQ(parser_.minBytesNeeded(), 7U);
  EXPECT_EQ(feed("defghij"), 1);
  EXPECT_EQ(body(), "abcdefghij");
}

// Chunk sizes are hexadecimal: 1a is 26, the length of the alphabet, and the text after the
// semicolon is ignored. Pieces of three bytes also cut through size lines and line ends. The
// message ends at the empty line after the trailer, not at the 0 chunk.
TEST_F(HttpParserTest, ChunkedResponse) {
  const std::string response =
      "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, chunked\r\n\r\n"
      "3\r\nabc\r\n1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: t\r\n\r\n";
  EXPECT_EQ(feed(response, 3), 1);
  EXPECT_EQ(body(), "abcabcdefghijklmnopqrstuvwxyz");
}

// If chunked stayed on, 12345 would be taken for an unfinished chunk size line and no message
// would complete. The value also has no space before it and one after it.
TEST_F(HttpParserTest, ContentLengthAfterChunkedSwitchesChunkedOff) {
  EXPECT_EQ(feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length:5 \r\n\r\n12345"),
            1);
  EXPECT_EQ(body(), "12345");
}

TEST_F(HttpParserTest, ContinueResponseIsSkipped) {
  EXPECT_EQ(feed("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), 1);
  EXPECT_EQ(body(), "ok");
}

// No byte follows the empty line, so completion has to come from the call that delivers the header
// end.
TEST_F(HttpParserTest, ZeroLengthBodyCompletesAtOnce) {
  EXPECT_EQ(feed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), 1);
  EXPECT_EQ(body(), "");
  EXPECT_EQ(parser_.getUnparsedDataLen(), 0U);
}

TEST_F(HttpParserTest, PipelinedMessagesStayBuffered) {
  std::string one = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA";
  // The ten extra bytes, "HTTP/1.1 2", hold no full line, so they stay unparsed until the next
  // feed supplies the rest.
  EXPECT_EQ(feed(one + one.substr(0, 10)), 1);
  EXPECT_EQ(parser_.getUnparsedDataLen(), 10U);
  EXPECT_EQ(feed(one.substr(10)), 1);
  EXPECT_EQ(body(), "AA");
}

TEST_F(HttpParserTest, ConnectionClose) {
  feed("HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(parser_.connectionClosedByServer());
  parser_.clearConnectionClosed();
  EXPECT_FALSE(parser_.connectionClosedByServer());
}

TEST_F(HttpParserTest, BadStatusLines) {
  // A status needs exactly three digits and text after it; a well-formed 404 fails as well.
  for (const char* line : {"HTTP/1.1 2000 OK", "HTTP/1.1 20 OK", "HTTP/1.1 404 Not Found",
                           "HTTP/1.1 200", "nonsense"}) {
    THttpClientParser parser;
    TMemoryBuffer sink;
    parser.setDataBuffer(&sink);
    std::string text = std::string(line) + "\r\n";
    auto [space, room] = parser.reserveReadSpace();
    std::memcpy(space, text.data(), text.size());
    try {
      // The status line alone triggers the error, before any header arrives.
      parser.onBytesRead(static_cast<std::uint32_t>(text.size()));
      FAIL() << line;
    } catch (const TTransportException& ex) {
      EXPECT_EQ(ex.getType(), TTransportException::UNKNOWN);
      EXPECT_EQ(std::string(ex.what()), std::string("Bad Status: ") + line);
    }
  }
}

// 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits; the long runs of 9 and f exceed even 64
// bits. 7fffffff equals kMaxMessageSize and is still refused as a chunk. The double space in the
// expected text is part of the message compared.
TEST_F(HttpParserTest, HostileSizesAreRejected) {
  struct Case {
    const char* head;
    const char* text;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", "Invalid Content-Length: -5"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4294967297\r\n\r\n",
       "rejected overly large  http message"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       "rejected overly large  http message"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", "Invalid chunk size: -1"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
       "rejected overly large  http message"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\n",
       "rejected overly large  http message"},
  };
  for (const Case& c : cases) {
    THttpClientParser parser;
    TMemoryBuffer sink;
    parser.setDataBuffer(&sink);
    std::string text = c.head;
    auto [space, room] = parser.reserveReadSpace();
    ASSERT_LE(text.size(), room);
    std::memcpy(space, text.data(), text.size());
    try {
      parser.onBytesRead(static_cast<std::uint32_t>(text.size()));
      FAIL() << c.head;
    } catch (const TTransportException& ex) {
      EXPECT_EQ(ex.getType(), TTransportException::CORRUPTED_DATA);
      EXPECT_EQ(std::string(ex.what()), c.text);
    }
  }
}

TEST_F(HttpParserTest, ReadSpaceDoublesAtAQuarterFree) {
  auto [space, room] = parser_.reserveReadSpace();
  EXPECT_EQ(room, 1024U);
  // Without a line end nothing can be consumed, so all 767 bytes stay buffered.
  std::memset(space, 'x', 767);
  parser_.onBytesRead(767);
  // 1024 - 767 = 257 free bytes is just over a quarter (256), so the buffer keeps its size; one
  // more byte reaches the limit and doubles it.
  EXPECT_EQ(parser_.reserveReadSpace().second, 257U);
  EXPECT_EQ(parser_.getBufferSize(), 1024U);
  parser_.onBytesRead(1);
  EXPECT_EQ(parser_.reserveReadSpace().second, 2048U - 768U);
  EXPECT_EQ(parser_.getBufferSize(), 2048U);
}

TEST_F(HttpParserTest, WritesRequestHeads) {
  THttpClientParser parser("h", "/x");
  parser.setUserAgent("u");
  auto request = parser.writeRequestHeaderPlain(corval::IOBuf::copyBuffer("abc", 3));
  EXPECT_EQ(request->toString(),
            "POST /x HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-thrift\r\n"
            "Accept: application/x-thrift\r\nUser-Agent: u\r\nContent-Length: 3\r\n\r\nabc");
  // The keys run b, a, c to show that the three maps are written one after another, not merged and
  // sorted. The null body gives Content-Length 0.
  StringToStringMap persistent{{"b", "2"}};
  StringToStringMap write{{"a", "1"}};
  StringToStringMap extra{{"c", "3"}};
  request = parser.writeRequestHeader(nullptr, persistent, write, &extra);
  EXPECT_EQ(request->toString(),
            "POST /x HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-thrift\r\n"
            "Accept: application/x-thrift\r\nUser-Agent: u\r\nContent-Length: 0\r\n"
            "b: 2\r\na: 1\r\nc: 3\r\n\r\n");
}

}  // namespace
}  // namespace apache::thrift::util
