#pragma once

// The RPC metadata records of the request side: RequestMetadata (the
// metadata of every request payload) with CompressionSettings, CodecSettings
// and InteractionOpen; InteractionClose; and the records that describe what
// a reply or stream payload holds (PayloadDescriptor, ExceptionDescription,
// ExceptionVariant, ErrorCategorization and the exception member records).
//
// Records are plain values with their fields as public members in id order:
// std::optional for optional fields, the value itself for plain fields. They
// compare field by field in id order (an unset field before a set one) and
// are serialized with writeCompact / readCompact / serializedSizeCompact of
// CompactRecordCodec.h. One thread at a time.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "generated/rpcmetadata/BinaryChain.h"
#include "generated/rpcmetadata/BorrowedOrOwnedString.h"
#include "generated/rpcmetadata/EnumNameTable.h"
#include "generated/rpcmetadata/RecordFields.h"
#include "generated/rpcmetadata/RpcMetadataEnums.h"
#include "generated/rpcmetadata/UnionRecord.h"

namespace apache::thrift {

struct ZlibCodecSettings {
  static constexpr auto fieldTable() { return std::tuple<>(); }
  auto operator<=>(const ZlibCodecSettings&) const = default;
};

struct ZstdCodecSettings {
  static constexpr auto fieldTable() { return std::tuple<>(); }
  auto operator<=>(const ZstdCodecSettings&) const = default;
};

// The codec that compressed a payload.
struct CodecSettings : UnionRecord<CodecSettings, ZlibCodecSettings, ZstdCodecSettings> {
  enum Type : std::int32_t { EMPTY = 0, zlibConfig = 1, zstdConfig = 2 };
  static constexpr std::array<EnumNameEntry, 2> memberTable() {
    return {{{1, "zlibConfig"}, {2, "zstdConfig"}}};
  }
};

struct CompressionSettings {
  std::optional<CodecSettings> codecConfig;
  std::optional<std::int64_t> compressionSizeLimit;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("codecConfig", &CompressionSettings::codecConfig),
                      field<2>("compressionSizeLimit", &CompressionSettings::compressionSizeLimit));
  }
  auto operator<=>(const CompressionSettings&) const = default;
};

// Value operations only: the client neither writes nor reads it.
struct TransportNegotiation {
  std::optional<std::int64_t> compressionAlgos;
  std::optional<bool> useStopTLS;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("compressionAlgos", &TransportNegotiation::compressionAlgos),
                      field<2>("useStopTLS", &TransportNegotiation::useStopTLS));
  }
  auto operator<=>(const TransportNegotiation&) const = default;
};

// Creates an interaction together with the request that carries it.
struct InteractionOpen {
  std::int64_t interactionId = 0;
  BorrowedOrOwnedString interactionName;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("interactionId", &InteractionOpen::interactionId),
                      field<2>("interactionName", &InteractionOpen::interactionName));
  }
  auto operator<=>(const InteractionOpen&) const = default;
};

// Ends an interaction.
struct InteractionClose {
  std::int64_t interactionId = 0;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("interactionId", &InteractionClose::interactionId));
  }
  auto operator<=>(const InteractionClose&) const = default;
};

// The metadata of every request payload. Ids 4, 9, 10 and 12 are not used.
struct RequestMetadata {
  std::optional<WireProtocol> protocol;
  std::optional<BorrowedOrOwnedString> name;
  std::optional<CallKind> kind;
  std::optional<std::int32_t> clientTimeoutMs;
  std::optional<std::int32_t> queueTimeoutMs;
  std::optional<CallPriority> priority;
  std::optional<StringMap> otherMetadata;
  std::optional<std::int32_t> crc32c;
  std::optional<std::string> loadMetric;
  std::optional<CompressionKind> compression;
  std::optional<CompressionSettings> compressionConfig;
  std::optional<std::int64_t> interactionId;
  std::optional<InteractionOpen> interactionCreate;
  std::optional<std::string> clientId;
  std::optional<std::string> serviceTraceMeta;
  // Opaque bytes for a framework above the RPC layer; the chain may be
  // absent while the field is set (then a zero-length binary is written).
  std::optional<BinaryChain> frameworkMetadata;

  static constexpr auto fieldTable() {
    using R = RequestMetadata;
    return std::tuple(
        field<1>("protocol", &R::protocol), field<2>("name", &R::name), field<3>("kind", &R::kind),
        field<5>("clientTimeoutMs", &R::clientTimeoutMs),
        field<6>("queueTimeoutMs", &R::queueTimeoutMs), field<7>("priority", &R::priority),
        field<8>("otherMetadata", &R::otherMetadata), field<11>("crc32c", &R::crc32c),
        field<13>("loadMetric", &R::loadMetric), field<14>("compression", &R::compression),
        field<15>("compressionConfig", &R::compressionConfig),
        field<16>("interactionId", &R::interactionId),
        field<17>("interactionCreate", &R::interactionCreate), field<18>("clientId", &R::clientId),
        field<19>("serviceTraceMeta", &R::serviceTraceMeta),
        field<20>("frameworkMetadata", &R::frameworkMetadata));
  }
  auto operator<=>(const RequestMetadata&) const = default;
};

// How an error is to be treated.
struct ErrorCategorization {
  std::optional<ErrorKind> kind;
  std::optional<ErrorBlame> blame;
  std::optional<ErrorSafety> safety;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("kind", &ErrorCategorization::kind),
                      field<2>("blame", &ErrorCategorization::blame),
                      field<3>("safety", &ErrorCategorization::safety));
  }
  auto operator<=>(const ErrorCategorization&) const = default;
};

struct DeclaredExceptionInfo {
  std::optional<ErrorCategorization> errorClassification;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("errorClassification", &DeclaredExceptionInfo::errorClassification));
  }
  auto operator<=>(const DeclaredExceptionInfo&) const = default;
};

struct ProxyExceptionInfo {
  static constexpr auto fieldTable() { return std::tuple<>(); }
  auto operator<=>(const ProxyExceptionInfo&) const = default;
};

struct AppClientExceptionInfo {
  static constexpr auto fieldTable() { return std::tuple<>(); }
  auto operator<=>(const AppClientExceptionInfo&) const = default;
};

struct AppServerExceptionInfo {
  static constexpr auto fieldTable() { return std::tuple<>(); }
  auto operator<=>(const AppServerExceptionInfo&) const = default;
};

struct AppUnknownExceptionInfo {
  std::optional<ErrorCategorization> errorClassification;

  static constexpr auto fieldTable() {
    return std::tuple(
        field<1>("errorClassification", &AppUnknownExceptionInfo::errorClassification));
  }
  auto operator<=>(const AppUnknownExceptionInfo&) const = default;
};

// What kind of exception a payload carries. Tag 3 is unused.
struct ExceptionVariant
    : UnionRecord<ExceptionVariant, DeclaredExceptionInfo, ProxyExceptionInfo,
                  AppClientExceptionInfo, AppServerExceptionInfo, AppUnknownExceptionInfo> {
  enum Type : std::int32_t {
    EMPTY = 0,
    declaredException = 1,
    proxyException = 2,
    DEPRECATED_appClientException = 4,
    DEPRECATED_appServerException = 5,
    appUnknownException = 6,
  };
  static constexpr std::array<EnumNameEntry, 5> memberTable() {
    return {{{1, "declaredException"},
             {2, "proxyException"},
             {4, "DEPRECATED_appClientException"},
             {5, "DEPRECATED_appServerException"},
             {6, "appUnknownException"}}};
  }
};

// An exception carried as a payload.
struct ExceptionDescription {
  std::optional<std::string> name_utf8;
  std::optional<std::string> what_utf8;
  std::optional<ExceptionVariant> metadata;

  static constexpr auto fieldTable() {
    return std::tuple(field<1>("name_utf8", &ExceptionDescription::name_utf8),
                      field<2>("what_utf8", &ExceptionDescription::what_utf8),
                      field<3>("metadata", &ExceptionDescription::metadata));
  }
  auto operator<=>(const ExceptionDescription&) const = default;
};

struct PlainResponseInfo {
  static constexpr auto fieldTable() { return std::tuple<>(); }
  auto operator<=>(const PlainResponseInfo&) const = default;
};

// What a reply or stream payload holds: a plain reply or an exception.
struct PayloadDescriptor : UnionRecord<PayloadDescriptor, PlainResponseInfo, ExceptionDescription> {
  enum Type : std::int32_t { EMPTY = 0, responseMetadata = 1, exceptionMetadata = 2 };
  static constexpr std::array<EnumNameEntry, 2> memberTable() {
    return {{{1, "responseMetadata"}, {2, "exceptionMetadata"}}};
  }
};

}  // namespace apache::thrift
