/*
 * Checks THeader through its public calls, with one group of cases for header state and one for
 * the static transform and untransform pair. The state cases store a value through one accessor
 * and read it back through another, or show which source wins when a setter and a text header
 * disagree. TestClientInfo supplies the writeJson and readJson members used by the client metadata
 * round trip. The transform cases pass a list of ids that transform may shorten, then give that
 * same list to untransform. Cases share no fixture, so they can run in any order.
 */
#include "thrift/lib/cpp/transport/THeader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp2/protocol/FieldLookup.h"

namespace apache::thrift::transport {
namespace {

// The lookup-table entry of a field name held in a string literal.
protocol::FieldName fieldName(std::string_view name) {
  // The two pointers refer to the caller's characters and no copy is made here, so the name has to
  // outlive the entry. String literals do, which is what allows the entries to sit in a static
  // table.
  return {name.data(), name.data() + name.size()};
}

// The shape of the client-description record: agent, hostname, other
// metadata, written and read by field name.
struct TestClientInfo {
  // An unset field differs from an empty one: writeJson leaves out an unset field but still writes
  // an empty string.
  std::optional<std::string> agent;
  std::optional<std::string> hostname;
  std::optional<std::map<std::string, std::string>> otherMetadata;

  // The ids 1, 2 and 3 have to agree with the table in readJson. They don't show up in the JSON
  // text, which carries names only.
  void writeJson(JSONProtocolWriterCommon& w) const {
    w.writeStructBegin("ClientInfo");
    if (agent) {
      w.writeFieldBegin("agent", protocol::T_STRING, 1);
      w.writeString(*agent);
    }
    if (hostname) {
      w.writeFieldBegin("hostname", protocol::T_STRING, 2);
      w.writeString(*hostname);
    }
    if (otherMetadata) {
      w.writeFieldBegin("otherMetadata", protocol::T_MAP, 3);
      w.writeStringMap(*otherMetadata);
    }
    w.writeStructEnd();
  }

  // Reads fields in whatever order they arrive until T_STOP. Fields absent from the input keep the
  // value they had before the call.
  void readJson(JSONProtocolReaderCommon& r) {
    // The three arrays are parallel: index 1, for example, describes hostname with id 2 and type
    // T_STRING. A new field needs an entry in each array, a larger count in the table and a branch
    // in the loop.
    static const protocol::FieldName names[] = {fieldName("agent"), fieldName("hostname"),
                                                fieldName("otherMetadata")};
    static const std::int16_t ids[] = {1, 2, 3};
    static const protocol::TType types[] = {protocol::T_STRING, protocol::T_STRING,
                                            protocol::T_MAP};
    static const protocol::FieldLookupTable table{3, names, ids, types};
    r.readStructBegin();
    for (;;) {
      std::string name;
      protocol::TType type;
      std::int16_t id;
      r.readFieldBegin(name, type, id);
      if (type == protocol::T_STOP) {
        break;
      }
      // The JSON text names its fields but has no ids, so the name has to be looked up before the
      // branches below can test the id.
      protocol::lookupFieldByName(name, id, type, table);
      if (id == 1) {
        // Calling emplace first marks the field as present and drops any earlier value, so a
        // repeated field ends with its last value.
        r.readString(agent.emplace());
      } else if (id == 2) {
        r.readString(hostname.emplace());
      } else if (id == 3) {
        r.readStringMap(otherMetadata.emplace());
      } else {
        // The value of an unknown field must still be consumed, or the next readFieldBegin would
        // start in the middle of it.
        r.skip(type);
      }
    }
    r.readStructEnd();
  }
};

TEST(THeaderStateTest, Defaults) {
  THeader header;
  EXPECT_EQ(header.getProtocolId(), THeader::kCompactProtocolId);
  EXPECT_EQ(header.getClientType(), THRIFT_HEADER_CLIENT_TYPE);
  EXPECT_TRUE(header.getHeaders().empty());
  EXPECT_TRUE(header.writeHeadersEmpty());
  EXPECT_EQ(header.getVersionByte(), -1);
  EXPECT_FALSE(header.getAllowBigFrames());
  EXPECT_TRUE(THeader(THeader::ALLOW_BIG_FRAMES).getAllowBigFrames());
  EXPECT_EQ(header.getMaxFrameSize(), 64U * 1024 * 1024);
  // N_PRIORITIES doubles as the answer for "no priority", and unusable priority text gives the
  // same value.
  EXPECT_EQ(header.getCallPriority(), N_PRIORITIES);
  EXPECT_EQ(header.getClientTimeout().count(), 0);
  EXPECT_FALSE(header.getServerQueueingTime());
}

TEST(THeaderStateTest, ConstantsAndNames) {
  EXPECT_EQ(THeader::errorCodeText(0), "0");
  EXPECT_EQ(THeader::errorCodeText(30), "30");
  EXPECT_EQ(THeader::errorCodeText(-1), "-1");
  EXPECT_STREQ(THeader::getTransformName(1), "zlib");
  EXPECT_STREQ(THeader::getTransformName(5), "zstd");
  // An id without a name gives a null pointer, so callers have to test the result before using it
  // as text.
  EXPECT_EQ(THeader::getTransformName(6), nullptr);
  EXPECT_EQ(THeader::PRIORITY_HEADER, "thrift_priority");
  EXPECT_EQ(THeader::CLIENT_TIMEOUT_HEADER, "client_timeout");
}

TEST(THeaderStateTest, ReadAndWriteHeaderMaps) {
  THeader header;
  header.setReadHeader("a", "1");
  header.setReadHeader("a", "2");
  EXPECT_EQ(header.getHeaders().at("a"), "2");
  // Extraction removes the entry as well as returning it, which is why the same call on the next
  // line finds nothing.
  EXPECT_EQ(header.extractReadHeader("a"), std::optional<std::string>("2"));
  EXPECT_FALSE(header.extractReadHeader("a"));
  header.setReadHeader("b", "x");
  auto released = header.releaseHeaders();
  // Only "b" is left to release, because "a" was extracted above.
  EXPECT_EQ(released.size(), 1U);
  EXPECT_TRUE(header.getHeaders().empty());

  header.setHeader("k", "v");
  // "k" already exists, so this call must leave "v" in place; the next one adds "n" because that
  // key is new.
  header.addHeaderIfAbsent("k", "other");
  header.addHeaderIfAbsent("n", "new");
  EXPECT_EQ(header.peekWriteHeaders().at("k"), "v");
  EXPECT_EQ(header.peekWriteHeaders().at("n"), "new");
  EXPECT_FALSE(header.writeHeadersEmpty());
  header.clearWriteHeaders();
  EXPECT_TRUE(header.writeHeadersEmpty());
}

TEST(THeaderStateTest, ReleaseWriteHeadersWithExtraKeepsOwnValues) {
  THeader header;
  // The extra map is handed over by address, so it must stay alive until the release call. Both
  // maps hold "a": the header's own "1" beats the extra "2", while "b" comes from the extra map
  // alone. The final size check shows that the caller's map isn't drained.
  StringToStringMap extra{{"a", "2"}, {"b", "3"}};
  header.setExtraWriteHeaders(&extra);
  header.setHeader("a", "1");
  auto all = header.releaseWriteHeadersWithExtra();
  EXPECT_EQ(all, (StringToStringMap{{"a", "1"}, {"b", "3"}}));
  EXPECT_EQ(extra.size(), 2U);
}

TEST(THeaderStateTest, PriorityFallsBackToTheHeader) {
  // Texts "0" to "4" lie inside the range, while "5" and "-1" fall just outside it and count as no
  // priority, as does the non-number "x". The blank after "2 " is tolerated.
  struct Case {
    const char* text;
    RpcPriority expected;
  } cases[] = {{"4", BEST_EFFORT},   {"0", HIGH_IMPORTANT}, {"5", N_PRIORITIES},
               {"-1", N_PRIORITIES}, {"x", N_PRIORITIES},   {"2 ", IMPORTANT}};
  for (const Case& c : cases) {
    THeader header;
    header.setReadHeader(THeader::PRIORITY_HEADER, c.text);
    EXPECT_EQ(header.getCallPriority(), c.expected) << c.text;
  }
  THeader header;
  header.setReadHeader(THeader::PRIORITY_HEADER, "1");
  // A priority set by call takes precedence over the text "1" in the read headers.
  header.setCallPriority(NORMAL);
  EXPECT_EQ(header.getCallPriority(), NORMAL);
}

TEST(THeaderStateTest, TimeoutsFallBackToTheHeaders) {
  // A trailing blank is accepted, but a trailing letter voids the whole number: "250x" gives 0,
  // not 250. Negative numbers pass through, so a caller can receive -3.
  struct Case {
    const char* text;
    long expected;
  } cases[] = {{"250", 250}, {"250 ", 250}, {"250x", 0}, {"", 0}, {"-3", -3}};
  for (const Case& c : cases) {
    THeader header;
    header.setReadHeader(THeader::CLIENT_TIMEOUT_HEADER, c.text);
    header.setReadHeader(THeader::QUEUE_TIMEOUT_HEADER, c.text);
    EXPECT_EQ(header.getClientTimeout().count(), c.expected) << c.text;
    EXPECT_EQ(header.getClientQueueTimeout().count(), c.expected) << c.text;
  }
  THeader header;
  header.setReadHeader(THeader::CLIENT_TIMEOUT_HEADER, "250");
  // The explicit 100 ms hides the 250 in the header, following the same precedence as the
  // priority.
  header.setClientTimeout(std::chrono::milliseconds(100));
  EXPECT_EQ(header.getClientTimeout().count(), 100);
}

TEST(THeaderStateTest, ServerReportedValues) {
  THeader header;
  header.setServerQueueingTime(std::chrono::milliseconds(7));
  header.setServerQueueTimeout(std::chrono::milliseconds(70));
  header.setServerLoad(42);
  // This value exceeds the largest signed 32-bit number, so it would expose a checksum that passed
  // through a signed type on its way.
  header.setCrc32c(0xDEADBEEF);
  header.setClientId(std::string("cid"));
  EXPECT_EQ(header.getServerQueueingTime()->count(), 7);
  EXPECT_EQ(header.getServerQueueTimeout()->count(), 70);
  EXPECT_EQ(header.getServerLoad(), 42);
  EXPECT_EQ(header.getCrc32c(), 0xDEADBEEFU);
  EXPECT_EQ(header.clientId(), std::optional<std::string>("cid"));
  // A value that was never set reads as absent.
  EXPECT_FALSE(header.serviceTraceMeta());
}

TEST(THeaderStateTest, PeerIdentityNeedsVersionOne) {
  THeader header;
  header.setReadHeader(THeader::IDENTITY_HEADER, "x");
  header.setReadHeader(THeader::ID_VERSION_HEADER, "2");
  // The identity header is present but its version is 2, so the getter holds it back. Changing
  // only the version to "1" makes the same identity visible.
  EXPECT_EQ(header.getPeerIdentity(), "");
  header.setReadHeader(THeader::ID_VERSION_HEADER, "1");
  EXPECT_EQ(header.getPeerIdentity(), "x");
}

TEST(THeaderStateTest, ClientMetadataRoundTripsAsJson) {
  THeader writer;
  TestClientInfo info;
  // The quotes check escaping, and the two-byte UTF-8 letter in the hostname checks that non-ASCII
  // text is written unchanged.
  info.agent = "agent \"1\"";
  info.hostname = "h\xc3\xa9";
  info.otherMetadata = std::map<std::string, std::string>{{"k", "v"}};
  writer.setClientMetadata(info);
  const std::string& text = writer.peekWriteHeaders().at("client_metadata");
  EXPECT_EQ(
      text,
      "{\"agent\":\"agent \\\"1\\\"\",\"hostname\":\"h\xc3\xa9\",\"otherMetadata\":{\"k\":\"v\"}}");

  THeader reader;
  // Copying the written map into the reader's read headers stands in for sending it over a
  // connection.
  reader.setReadHeaders(StringToStringMap(writer.peekWriteHeaders()));
  auto back = reader.extractClientMetadata<TestClientInfo>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->agent, info.agent);
  EXPECT_EQ(back->hostname, info.hostname);
  EXPECT_EQ(back->otherMetadata, info.otherMetadata);
  // The first extraction consumed the header, so a second one has nothing to parse.
  EXPECT_FALSE(reader.extractClientMetadata<TestClientInfo>());
}

TEST(THeaderStateTest, CopyHeaderStateFrom) {
  THeader a;
  a.setProtocolId(0);
  a.setSequenceNumber(9);
  a.setFlags(3);
  // The client type is set to something other than the default, so a copy that skipped it would be
  // noticed.
  a.setClientType(THRIFT_FRAMED_COMPACT_CLIENT_TYPE);
  a.forceClientType(true);
  a.addWriteTransform(THeader::ZLIB_TRANSFORM);
  THeader b;
  b.copyHeaderStateFrom(a);
  EXPECT_EQ(b.getProtocolId(), 0);
  EXPECT_EQ(b.getSequenceNumber(), 9U);
  EXPECT_EQ(b.getFlags(), 3);
  EXPECT_EQ(b.getClientType(), THRIFT_FRAMED_COMPACT_CLIENT_TYPE);
  EXPECT_TRUE(b.getForceClientType());
  EXPECT_EQ(b.getWriteTransforms(), std::vector<std::uint16_t>{1});
  // Copying a header onto itself must neither empty nor double the transform list.
  b.copyHeaderStateFrom(b);
  EXPECT_EQ(b.getWriteTransforms(), std::vector<std::uint16_t>{1});
}

// Copies the bytes, so the argument may be a temporary such as the result of substr.
std::unique_ptr<corval::IOBuf> bytesOf(const std::string& s) {
  return corval::IOBuf::copyBuffer(s.data(), s.size());
}

TEST(THeaderTransformTest, ZlibRoundTrip) {
  std::string text(5000, 'a');
  std::vector<std::uint16_t> ids{THeader::ZLIB_TRANSFORM};
  // The last argument is the size threshold; 0 keeps the transform whatever the payload size.
  auto compressed = THeader::transform(bytesOf(text), ids, 0);
  EXPECT_EQ(ids, std::vector<std::uint16_t>{1});
  EXPECT_LT(compressed->computeChainDataLength(), text.size());
  auto plain = THeader::untransform(std::move(compressed), ids);
  EXPECT_EQ(plain->toString(), text);
}

TEST(THeaderTransformTest, ZstandardAloneAndBeforeZlibOverAChainOfSmallElements) {
  std::ifstream in("/usr/include/c++/12/bits/stl_map.h", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened reads as an empty string, so this stops the case before the size
  // comparisons lose their meaning.
  ASSERT_GT(text.size(), 10000u);
  const std::vector<std::uint16_t> cases[] = {
      {THeader::ZSTD_TRANSFORM}, {THeader::ZSTD_TRANSFORM, THeader::ZLIB_TRANSFORM}};
  for (const auto& transforms : cases) {
    SCOPED_TRACE(transforms.size());
    auto chain = bytesOf(text.substr(0, 100));
    for (std::size_t at = 100; at < text.size(); at += 100) {
      // Prepending to the head of a circular chain places the new element at its tail, so the
      // pieces stay in text order.
      chain->prependChain(bytesOf(text.substr(at, 100)));
    }
    // transform may edit the list it receives, so it works on a copy and the original remains for
    // comparison.
    std::vector<std::uint16_t> ids = transforms;
    auto compressed = THeader::transform(std::move(chain), ids, 0);
    EXPECT_EQ(transforms, ids);
    EXPECT_LT(compressed->computeChainDataLength(), text.size() / 2);
    // The zstd frame marker is visible only when zstd is the sole transform; otherwise zlib forms
    // the outer layer.
    if (transforms.size() == 1) {
      EXPECT_EQ(std::string("\x28\xB5\x2F\xFD", 4), compressed->toString().substr(0, 4));
    }
    EXPECT_EQ(text, THeader::untransform(std::move(compressed), ids)->toString());
  }
}

TEST(THeaderTransformTest, SmallPayloadsDropTheirTransforms) {
  std::vector<std::uint16_t> ids{THeader::ZSTD_TRANSFORM, THeader::ZLIB_TRANSFORM};
  // Three bytes are below the threshold of 100, so the payload stays as it is and the id list is
  // emptied. The list has to match what was really done, because the receiver undoes exactly what
  // it names.
  auto out = THeader::transform(bytesOf("abc"), ids, 100);
  EXPECT_EQ(out->toString(), "abc");
  EXPECT_TRUE(ids.empty());
}

TEST(THeaderTransformTest, UnknownTransformsFail) {
  std::vector<std::uint16_t> ids{7};
  try {
    // The payload is empty and the threshold is 1000, yet the call must throw: an unknown id is
    // rejected even where the size rule would drop known ones.
    THeader::transform(corval::IOBuf::create(0), ids, 1000);
    FAIL();
  } catch (const TTransportException& ex) {
    EXPECT_EQ(ex.getType(), TTransportException::CORRUPTED_DATA);
    EXPECT_STREQ(ex.what(), "Unknown transform: 7");
  }
  try {
    // The reading side reports the same mistake with another exception class, so the two
    // directions need separate handlers.
    THeader::untransform(bytesOf("x"), {3});
    FAIL();
  } catch (const TApplicationException& ex) {
    EXPECT_EQ(ex.getType(), TApplicationException::MISSING_RESULT);
    EXPECT_EQ(ex.getMessage(), "Unknown transform: 3");
  }
}

TEST(THeaderTransformTest, CorruptInputIsAnApplicationError) {
  try {
    THeader::untransform(bytesOf("not zlib at all"), {THeader::ZLIB_TRANSFORM});
    FAIL();
  } catch (const TApplicationException& ex) {
    EXPECT_EQ(ex.getType(), TApplicationException::MISSING_RESULT);
    EXPECT_FALSE(ex.getMessage().empty());
  }
}

TEST(THeaderTransformTest, DecompressionStopsAtTheOutputCap) {
  // 64 MiB + 1 zero bytes compress to about 64 KiB.
  auto codec = corval::io::getCodec(corval::io::CodecType::zlib, 1);
  // One byte more than 64 MiB makes this the smallest input that has to be refused.
  auto zeros = corval::IOBuf::create(64 * 1024 * 1024 + 1);
  // The buffer has no length until append is called, so the fill goes by capacity.
  std::memset(zeros->writableData(), 0, zeros->capacity());
  zeros->append(64 * 1024 * 1024 + 1);
  auto bomb = codec->compress(zeros.get());
  // Frees the 64 MiB source before untransform allocates its own output.
  zeros.reset();
  EXPECT_THROW(THeader::untransform(std::move(bomb), {THeader::ZLIB_TRANSFORM}),
               TApplicationException);
}

}  // namespace
}  // namespace apache::thrift::transport
