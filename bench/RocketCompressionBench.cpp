// Round trips of 1 KiB requests through RocketClientChannel over loopback,
// compressed with Zstandard, with zlib and not at all: the channel
// compresses the request, a responder thread decodes it and answers with the
// same 1 KiB compressed the same way, and the channel decodes the reply.
// Everything but the codecs is the same in the three runs, so the
// differences are what each codec costs a call on both sides.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "corval/SocketAddress.h"
#include "corval/experimental/observer/detail/ObserverManager.h"
#include "corval/io/async/AsyncSocket.h"
#include "corval/io/async/EventBase.h"
#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp2/Flags.h"
#include "thrift/lib/cpp2/async/RequestClientCallback.h"
#include "thrift/lib/cpp2/async/RocketClientChannel.h"
#include "thrift/lib/cpp2/async/test/ChannelTestUtil.h"
#include "thrift/lib/cpp2/transport/rocket/client/test/ScriptedPeer.h"

namespace apache::thrift {
THRIFT_FLAG_DECLARE_bool(rocket_client_upgrade_zlib_to_zstd_v2);
}

namespace {

using namespace apache::thrift;
using rocket::test::PeerFrame;

// A Compact record with one binary field of 1 KiB of C++ library text.
std::string requestBody() {
  std::ifstream in("/usr/include/c++/12/bits/stl_tree.h", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.resize(1024 - 4);
  return std::string("\x18\xFC\x07", 3) + text + std::string(1, '\0');
}

corval::io::CodecType codecTypeOf(CompressionKind kind) {
  return kind == CompressionKind::ZLIB ? corval::io::CodecType::zlib
                                       : corval::io::CodecType::zstd;
}

// Answers each request with its own data, compressed as the request was.
void respond(const PeerFrame& frame, const std::function<void(std::string)>& send) {
  if (frame.type() == 1) {
    ServerPushMessage push;
    SetupReply reply;
    reply.version = 8;
    push.set<ServerPushMessage::setupResponse>(reply);
    const std::string metadata = test::compactString(push);
    send(rocket::test::be24(std::uint32_t(6 + metadata.size())) + rocket::test::be32(0) +
         rocket::test::be16(0x3100) + metadata);
    return;
  }
  if (frame.type() != 4) {
    return;
  }
  std::size_t at = 6;
  const std::uint32_t metadataLength = (std::uint32_t(std::uint8_t(frame.bytes[at])) << 16) |
                                       (std::uint32_t(std::uint8_t(frame.bytes[at + 1])) << 8) |
                                       std::uint8_t(frame.bytes[at + 2]);
  const auto request =
      test::readCompactString<RequestMetadata>(frame.bytes.substr(at + 3, metadataLength));
  std::string data = frame.bytes.substr(at + 3 + metadataLength);
  ResponseMetadata metadata;
  metadata.payloadMetadata.emplace().set<PayloadDescriptor::responseMetadata>();
  if (request.compression) {
    auto codec = corval::io::getCodec(codecTypeOf(*request.compression));
    data = codec->compress(codec->uncompress(data));
    metadata.compression = request.compression;
  }
  send(rocket::test::payloadFrame(frame.streamId(), 0x60, test::compactString(metadata), data));
}

// Sets *done on the reply, and *failed too on an error.
struct Done : RequestClientCallback {
  bool* done;
  bool* failed;
  Done(bool* d, bool* f) : done(d), failed(f) {}
  void notifyRequestSent() noexcept override {}
  void notifyReply(ClientReceiveState&& state) noexcept override {
    benchmark::DoNotOptimize(state.serializedResponse());
    *done = true;
    delete this;
  }
  void notifyError(corval::exception_wrapper) noexcept override {
    *done = *failed = true;
    delete this;
  }
};

void roundTrips(benchmark::State& state, std::optional<CodecSettings::Type> codec) {
  // zlib stays zlib, so that the run measures what it says.
  THRIFT_FLAG_SET_MOCK(rocket_client_upgrade_zlib_to_zstd_v2, false);
  corval::observer_detail::ObserverManager::waitForUpdates();
  rocket::test::ScriptedPeer peer(respond);
  corval::EventBase evb;
  auto channel = RocketClientChannel::newChannel(corval::AsyncTransport::UniquePtr(
      new corval::AsyncSocket(&evb, corval::SocketAddress("127.0.0.1", peer.port()))));
  const std::string body = requestBody();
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
  bool failed = false;
  auto once = [&] {
    bool done = false;
    channel->sendRequestResponse(RpcOptions(), BorrowedOrOwnedString::borrowed("heartbeat"),
                                 corval::IOBuf::copyBuffer(body.data(), body.size()), header,
                                 RequestClientCallback::Ptr(new Done(&done, &failed)));
    while (!done) {
      evb.loopOnce();
    }
  };
  once();  // connection and SETUP out of the way
  for (auto _ : state) {
    once();
  }
  if (failed) {
    state.SkipWithError("a call failed");
  }
  channel.reset();
  THRIFT_FLAG_UNMOCK(rocket_client_upgrade_zlib_to_zstd_v2);
}

void BM_RoundTrip1KiBZstd(benchmark::State& state) {
  roundTrips(state, CodecSettings::zstdConfig);
}
void BM_RoundTrip1KiBZlib(benchmark::State& state) {
  roundTrips(state, CodecSettings::zlibConfig);
}
void BM_RoundTrip1KiBNone(benchmark::State& state) { roundTrips(state, std::nullopt); }

BENCHMARK(BM_RoundTrip1KiBNone)->UseRealTime();
BENCHMARK(BM_RoundTrip1KiBZstd)->UseRealTime();
BENCHMARK(BM_RoundTrip1KiBZlib)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
