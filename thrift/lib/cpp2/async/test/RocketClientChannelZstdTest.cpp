// Zstandard payloads end to end over loopback: the channel compresses what a
// call asks for (zlib upgraded to Zstandard while the upgrade flag is on), a
// responder decodes the request and answers with a compressed reply, and the
// channel decodes it; a reply that is cut short or expands past the payload
// limit fails the call.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "corval/experimental/observer/detail/ObserverManager.h"
#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp2/Flags.h"
#include "thrift/lib/cpp2/async/RocketClientChannel.h"
#include "thrift/lib/cpp2/async/test/RocketClientChannelTestUtil.h"

namespace apache::thrift {

THRIFT_FLAG_DECLARE_bool(rocket_client_upgrade_zlib_to_zstd_v2);

namespace {

using corval::observer_detail::ObserverManager;
using test::PeerFrame;
using test::PeerSend;
using test::ScriptedPeer;

// Anything other than ZLIB maps to Zstandard, so a further kind would need its own branch here.
corval::io::CodecType codecTypeOf(CompressionKind kind) {
  return kind == CompressionKind::ZLIB ? corval::io::CodecType::zlib
                                       : corval::io::CodecType::zstd;
}

std::string compressAs(CompressionKind kind, const std::string& data) {
  return corval::io::getCodec(codecTypeOf(kind))->compress(data);
}

// A Compact struct with one binary field holding `text`, as a reply or
// argument record carries it.
std::string recordWith(const std::string& text) {
  // A Compact field header: the high four bits are the field id step, 1, and the low four are the
  // type, 8 for binary.
  std::string record = "\x18";
  // Writes the length as a varint, seven bits at a time from the low end, with the top bit set
  // while more bytes follow. A length of 20000 becomes A0 9C 01. Testing after the append makes a
  // length of zero still write its one byte.
  for (std::size_t n = text.size();; n >>= 7) {
    record += static_cast<char>(n < 0x80 ? n : (n & 0x7F) | 0x80);
    if (n < 0x80) {
      break;
    }
  }
  return record + text + std::string(1, '\0');
}

// Built once and then reused, so the bytes sent and the bytes compared are the same. Source text
// compresses well, and substr caps it at 20000 characters.
const std::string& bodyRecord() {
  static const std::string record = [] {
    std::ifstream in("/usr/include/c++/12/bits/stl_vector.h", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return recordWith(text.substr(0, 20000));
  }();
  return record;
}

// The metadata names `compression` without looking at `data`, which lets the failure test label
// arbitrary bytes as Zstandard.
std::string replyFrame(std::uint32_t streamId, std::optional<CompressionKind> compression,
                       const std::string& data) {
  PayloadDescriptor descriptor;
  descriptor.set<PayloadDescriptor::responseMetadata>();
  ResponseMetadata metadata;
  metadata.payloadMetadata = std::move(descriptor);
  metadata.compression = compression;
  return rocket::test::payloadFrame(streamId, test::kNextComplete, test::compactString(metadata),
                                    data);
}

// The responder: decodes each request's data as its metadata names, and
// answers with that record compressed the same way (Zstandard when the
// request came uncompressed). What it decoded is kept for the test.
struct Responder {
  // Guards both vectors, which the responder fills and the test body reads.
  std::mutex mutex;
  std::vector<std::optional<CompressionKind>> kinds;
  std::vector<std::string> decoded;

  void operator()(const PeerFrame& frame, const PeerSend& send) {
    if (frame.type() == test::kSetupFrame) {
      send(test::serverPushSetup(8));
      return;
    }
    if (frame.type() != test::kRequestResponseFrame) {
      return;
    }
    const RequestMetadata metadata = test::requestMetadata(frame);
    const std::string data = test::requestParts(frame).data;
    std::string plain = data;
    if (metadata.compression) {
      plain = corval::io::getCodec(codecTypeOf(*metadata.compression))->uncompress(data);
    }
    {
      // Recorded before the reply goes out, so the entry is there by the time the test sees its
      // call done. The lock is released before compressing and sending.
      std::lock_guard<std::mutex> lock(mutex);
      kinds.push_back(metadata.compression);
      decoded.push_back(plain);
    }
    // Answering a plain request with Zstandard makes the channel decode a compressed reply to a
    // call that asked for no compression.
    const CompressionKind replyKind = metadata.compression.value_or(CompressionKind::ZSTD);
    send(replyFrame(frame.streamId(), replyKind, compressAs(replyKind, plain)));
  }
};

class RocketClientChannelZstdTest : public test::ChannelFixture {
 protected:
  // The channel goes first, then the flag gets its real value back. The wait lets that value reach
  // the observers, so that the mock does not leak into the next test.
  void TearDown() override {
    ChannelFixture::TearDown();
    THRIFT_FLAG_UNMOCK(rocket_client_upgrade_zlib_to_zstd_v2);
    ObserverManager::waitForUpdates();
  }

  // With nullopt the header carries no compression setting at all. Returns once the call is done
  // or loopUntil has given up, so the caller checks the outcome itself.
  std::shared_ptr<test::CallOutcome> callAsking(std::optional<CodecSettings::Type> codec) {
    auto header = std::make_shared<transport::THeader>();
    if (codec) {
      CompressionSettings settings;
      if (*codec == CodecSettings::zlibConfig) {
        settings.codecConfig.emplace().set<CodecSettings::zlibConfig>();
      } else {
        settings.codecConfig.emplace().set<CodecSettings::zstdConfig>();
      }
      header->setDesiredCompressionConfig(settings);
    }
    auto out = call(RpcOptions(), bodyRecord(), header);
    loopUntil([&] { return out->done; });
    return out;
  }

  // Needs an outcome that holds a reply. An envelope built around an empty record gives both the
  // expected prefix and the length to cut off. EXPECT is used because ASSERT cannot return from a
  // function that has a result.
  static std::string replyRecord(const test::CallOutcome& out) {
    const std::string message = test::chainString(out.reply->serializedResponse());
    const std::string envelope = test::legacyMessage(2, 2, "heartbeat", "");
    EXPECT_EQ(envelope, message.substr(0, envelope.size()));
    return message.substr(envelope.size());
  }
};

TEST_F(RocketClientChannelZstdTest, CompressedBothWaysWithTheUpgradeFlagOnAndOff) {
  const struct {
    const char* name;
    bool upgradeFlag;
    std::optional<CodecSettings::Type> asked;
    std::optional<CompressionKind> sent;
  } cases[] = {
      {"zlib asked, upgraded", true, CodecSettings::zlibConfig, CompressionKind::ZSTD},
      {"zlib asked, kept", false, CodecSettings::zlibConfig, CompressionKind::ZLIB},
      {"zstd asked, flag on", true, CodecSettings::zstdConfig, CompressionKind::ZSTD},
      {"zstd asked, flag off", false, CodecSettings::zstdConfig, CompressionKind::ZSTD},
      {"nothing asked, Zstandard reply", true, std::nullopt, std::nullopt},
  };
  Responder responder;
  // std::ref makes the peer work on this very responder, whose mutex rules out a copy, so its
  // vectors can be read below. The responder is declared first and so outlives the peer.
  ScriptedPeer peer(std::ref(responder));
  connect(peer);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    THRIFT_FLAG_SET_MOCK(rocket_client_upgrade_zlib_to_zstd_v2, c.upgradeFlag);
    // The flag change arrives through observers; without the wait a call could still run under the
    // previous case's value.
    ObserverManager::waitForUpdates();
    auto out = callAsking(c.asked);
    ASSERT_TRUE(out->reply) << out->errorText();
    EXPECT_EQ(bodyRecord(), replyRecord(*out));
    std::lock_guard<std::mutex> lock(responder.mutex);
    // One responder serves the whole table, so its count grows by one per case. This also makes
    // sure that back() below has an entry to return.
    ASSERT_EQ(i + 1, responder.kinds.size());
    EXPECT_EQ(c.sent, responder.kinds.back());
    EXPECT_EQ(bodyRecord(), responder.decoded.back());
  }
}

TEST_F(RocketClientChannelZstdTest, BadZstandardRepliesFailTheCall) {
  // About 2 KiB of RLE blocks that expand past the 64 MiB payload limit.
  std::string bomb("\x28\xB5\x2F\xFD\x00\x38", 6);
  // Each block expands to 128 KiB, so 512 blocks make exactly 64 MiB and the 513th goes past it.
  constexpr std::uint32_t kBlocks = 513;
  for (std::uint32_t i = 0; i < kBlocks; ++i) {
    // Block size from bit 3 up, type 1 (RLE) in bits 1 and 2, and the last-block flag in bit 0:
    // 0x100002, or 0x100003 for the last block. It is written as three bytes, low byte first,
    // followed by the one byte to repeat.
    const std::uint32_t header = (128u << 10) << 3 | 1u << 1 | (i + 1 == kBlocks ? 1 : 0);
    bomb += std::string{static_cast<char>(header), static_cast<char>(header >> 8),
                        static_cast<char>(header >> 16), 'z'};
  }
  const std::string frame = compressAs(CompressionKind::ZSTD, bodyRecord());
  const struct {
    const char* name;
    std::string data;
  } cases[] = {{"bomb", bomb}, {"truncated", frame.substr(0, frame.size() - 10)}, {"not a frame", "plain words"}};
  // Picks the reply for each request in table order. This stays in step with the loop below
  // because a call finishes before the next one starts.
  std::size_t next = 0;
  ScriptedPeer peer([&](const PeerFrame& frame, const PeerSend& send) {
    if (frame.type() == test::kSetupFrame) {
      send(test::serverPushSetup(8));
    } else if (frame.type() == test::kRequestResponseFrame) {
      send(replyFrame(frame.streamId(), CompressionKind::ZSTD, cases[next++].data));
    }
  });
  connect(peer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request goes out plain, as only the reply matters here. The cases share one connection,
    // so a failed decode must leave the channel usable for the next call.
    auto out = callAsking(std::nullopt);
    EXPECT_FALSE(out->reply);
    // rfind with position 0 looks only at the start of the text, so whatever follows the prefix
    // may vary.
    EXPECT_EQ(0u, out->errorText().rfind("decompression failure: ", 0)) << out->errorText();
  }
}

}  // namespace
}  // namespace apache::thrift
