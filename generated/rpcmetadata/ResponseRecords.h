#pragma once

// The RPC metadata records of the response, stream, setup and push side:
// ResponseMetadata (with QueueTimes and ProxiedPayloadInfo), ResponseError,
// StreamError, StreamChunkMetadata, PayloadCompressionInfo, the SETUP
// metadata (ConnectionSetupMetadata with ClientInfo) and the METADATA_PUSH
// unions ServerPushMessage and ClientPushMessage with their members.
//
// The conventions are those of RequestRecords.h. One thread at a time.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "generated/rpcmetadata/JsonRecordCodec.h"
#include "generated/rpcmetadata/RecordFields.h"
#include "generated/rpcmetadata/RequestRecords.h"
#include "generated/rpcmetadata/RpcMetadataEnums.h"
#include "generated/rpcmetadata/UnionRecord.h"

namespace apache::thrift {

// No fields: its presence in ResponseMetadata is its whole meaning.
struct ProxiedPayloadInfo {
  static constexpr auto fieldTable() { return std::tuple<>(); }
  auto operator<=>(const ProxiedPayloadInfo&) const = default;
};

// The server's queueing times of one request.
struct QueueTimes {
  std::int32_t queueingTimeMs = 0;
  std::optional<std::int32_t> queueTimeoutMs;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("queueingTimeMs", &QueueTimes::queueingTimeMs),
                      field<2>("queueTimeoutMs", &QueueTimes::queueTimeoutMs));
  }
  auto operator<=>(const QueueTimes&) const = default;
};

// The metadata of a reply payload. Ids 1 and 2 are not used.
struct ResponseMetadata {
  std::optional<StringMap> otherMetadata;
  std::optional<std::int64_t> load;
  std::optional<std::int32_t> crc32c;
  std::optional<CompressionKind> compression;
  std::optional<PayloadDescriptor> payloadMetadata;
  std::optional<ProxiedPayloadInfo> proxiedPayloadMetadata;
  std::optional<std::int32_t> streamId;
  std::optional<QueueTimes> queueMetadata;

  static constexpr auto fieldTable() {
    using R = ResponseMetadata;
    return std::tuple(field<3>("otherMetadata", &R::otherMetadata), field<4>("load", &R::load),
                      field<5>("crc32c", &R::crc32c), field<6>("compression", &R::compression),
                      field<7>("payloadMetadata", &R::payloadMetadata),
                      field<8>("proxiedPayloadMetadata", &R::proxiedPayloadMetadata),
                      field<9>("streamId", &R::streamId),
                      field<10>("queueMetadata", &R::queueMetadata));
  }
  auto operator<=>(const ResponseMetadata&) const = default;
};

// The metadata of a Rocket ERROR frame that carries a request failure.
struct ResponseError {
  std::optional<std::string> name_utf8;
  std::optional<std::string> what_utf8;
  std::optional<ResponseFailureCategory> category;
  std::optional<ResponseFailureCode> code;
  std::optional<std::int64_t> load;

  static constexpr auto fieldTable() {
    using R = ResponseError;
    return std::tuple(field<1>("name_utf8", &R::name_utf8), field<2>("what_utf8", &R::what_utf8),
                      field<3>("category", &R::category), field<4>("code", &R::code),
                      field<5>("load", &R::load));
  }
  auto operator<=>(const ResponseError&) const = default;
};

// An encoded error delivered on a stream. Id 3 is not used.
struct StreamError {
  std::optional<std::string> name_utf8;
  std::optional<std::string> what_utf8;
  std::optional<StreamFailureCode> code;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("name_utf8", &StreamError::name_utf8),
                      field<2>("what_utf8", &StreamError::what_utf8),
                      field<4>("code", &StreamError::code));
  }
  auto operator<=>(const StreamError&) const = default;
};

// The metadata of one stream or sink payload.
struct StreamChunkMetadata {
  std::optional<CompressionKind> compression;
  std::optional<StringMap> otherMetadata;
  std::optional<PayloadDescriptor> payloadMetadata;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("compression", &StreamChunkMetadata::compression),
                      field<2>("otherMetadata", &StreamChunkMetadata::otherMetadata),
                      field<3>("payloadMetadata", &StreamChunkMetadata::payloadMetadata));
  }
  auto operator<=>(const StreamChunkMetadata&) const = default;
};

// A description of the client: inside the SETUP metadata, and as JSON in the
// "client_metadata" transport header.
struct ClientInfo {
  std::optional<std::string> agent;
  std::optional<std::string> hostname;
  std::optional<StringMap> otherMetadata;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("agent", &ClientInfo::agent),
                      field<2>("hostname", &ClientInfo::hostname),
                      field<3>("otherMetadata", &ClientInfo::otherMetadata));
  }
  auto operator<=>(const ClientInfo&) const = default;

  // The name-keyed JSON form (JsonRecordCodec.h).
  void readJson(JSONProtocolReaderCommon& reader) { apache::thrift::readJson(reader, *this); }
  std::uint32_t writeJson(JSONProtocolWriterCommon& writer) const {
    return apache::thrift::writeJson(writer, *this);
  }
};

// The client's metadata of the Rocket SETUP frame. Ids 7 and 8 are not used.
struct ConnectionSetupMetadata {
  // Free-form setup properties (string to binary), ordered by key.
  std::optional<StringMap> opaque;
  std::optional<InterfaceRole> interfaceKind;
  std::optional<std::int32_t> minVersion;
  std::optional<std::int32_t> maxVersion;
  std::optional<std::int32_t> dscpToReflect;
  std::optional<std::int32_t> markToReflect;
  std::optional<ClientInfo> clientMetadata;

  static constexpr auto fieldTable() {
    using R = ConnectionSetupMetadata;
    return std::tuple(
        field<1>("opaque", &R::opaque), field<2>("interfaceKind", &R::interfaceKind),
        field<3>("minVersion", &R::minVersion), field<4>("maxVersion", &R::maxVersion),
        field<5>("dscpToReflect", &R::dscpToReflect), field<6>("markToReflect", &R::markToReflect),
        field<9>("clientMetadata", &R::clientMetadata));
  }
  auto operator<=>(const ConnectionSetupMetadata&) const = default;
};

// The server's answer to SETUP.
struct SetupReply {
  std::optional<std::int32_t> version;
  std::optional<bool> zstdSupported;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("version", &SetupReply::version),
                      field<2>("zstdSupported", &SetupReply::zstdSupported));
  }
  auto operator<=>(const SetupReply&) const = default;
};

// Headers pushed for a stream.
struct HeadersPushContent {
  std::optional<StringMap> otherMetadata;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("otherMetadata", &HeadersPushContent::otherMetadata));
  }
  auto operator<=>(const HeadersPushContent&) const = default;
};

// A headers push for one stream.
struct StreamHeadersUpdate {
  std::optional<std::int32_t> streamId;
  std::optional<HeadersPushContent> headersPayloadContent;

  static constexpr auto fieldTable() {
    return std::tuple(
        field<1>("streamId", &StreamHeadersUpdate::streamId),
        field<2>("headersPayloadContent", &StreamHeadersUpdate::headersPayloadContent));
  }
  auto operator<=>(const StreamHeadersUpdate&) const = default;
};

// The server has finished draining the connection; an unset or 0 code is an
// ordinary drain.
struct DrainNotice {
  std::optional<DrainCompleteCode> drainCompleteCode;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("drainCompleteCode", &DrainNotice::drainCompleteCode));
  }
  auto operator<=>(const DrainNotice&) const = default;
};

// The metadata of a METADATA_PUSH frame from the server.
struct ServerPushMessage
    : UnionRecord<ServerPushMessage, SetupReply, StreamHeadersUpdate, DrainNotice> {
  enum Type : std::int32_t {
    EMPTY = 0,
    setupResponse = 1,
    streamHeadersPush = 2,
    drainCompletePush = 3,
  };
  static constexpr std::array<EnumNameEntry, 3> memberTable() {
    return {{{1, "setupResponse"}, {2, "streamHeadersPush"}, {3, "drainCompletePush"}}};
  }
};

// The metadata of a METADATA_PUSH frame from the client.
struct ClientPushMessage : UnionRecord<ClientPushMessage, InteractionClose, StreamHeadersUpdate> {
  enum Type : std::int32_t { EMPTY = 0, interactionTerminate = 1, streamHeadersPush = 2 };
  static constexpr std::array<EnumNameEntry, 2> memberTable() {
    return {{{1, "interactionTerminate"}, {2, "streamHeadersPush"}}};
  }
};

// The metadata of a compressed payload that carries nothing else.
struct PayloadCompressionInfo {
  std::optional<CompressionKind> compression;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("compression", &PayloadCompressionInfo::compression));
  }
  auto operator<=>(const PayloadCompressionInfo&) const = default;
};

// The member-tag names of the two push unions.
inline const char* enumNameOf(ServerPushMessage::Type tag) noexcept {
  return ServerPushMessage::tagName(tag);
}
inline bool enumValueOf(const char* name, ServerPushMessage::Type& out) noexcept {
  std::int32_t tag;
  if (!ServerPushMessage::tagValue(name, tag)) {
    return false;
  }
  out = static_cast<ServerPushMessage::Type>(tag);
  return true;
}
inline const char* enumNameOf(ClientPushMessage::Type tag) noexcept {
  return ClientPushMessage::tagName(tag);
}
inline bool enumValueOf(const char* name, ClientPushMessage::Type& out) noexcept {
  std::int32_t tag;
  if (!ClientPushMessage::tagValue(name, tag)) {
    return false;
  }
  out = static_cast<ClientPushMessage::Type>(tag);
  return true;
}

}  // namespace apache::thrift
