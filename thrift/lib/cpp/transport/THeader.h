#pragma once

// The per-message header state of the Thrift library, and the codec of the
// header frame that carries it on a byte stream.
//
// State: protocol id, sequence id, flags, client type, payload transforms,
// read and write header maps (an absent map differs from a present empty
// one; readers of an absent map get a shared empty map), explicit values
// that otherwise fall back to headers (timeouts, priority), and the values a
// server reports (queueing time, queue timeout, load, checksum).
//
// Frame codec: `removeHeader` recognises the client framing of the bytes at
// the front of a queue and cuts one message out of it; `addHeader` frames an
// outgoing message the same way. A frame declaring more than
// maxFrameSize() bytes (64 MiB unless changed) is refused before anything
// waits for or allocates its bytes. Transforms decompress through the codec
// table with its output cap (64 MiB).
//
// A THeader is owned by one request or response and used by one thread at a
// time; no operation locks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "generated/rpcmetadata/RequestRecords.h"
#include "thrift/lib/cpp2/protocol/JSONProtocol.h"

namespace apache::thrift::util {
class THttpClientParser;
}

namespace apache::thrift::transport {

using StringToStringMap = std::map<std::string, std::string>;

enum CLIENT_TYPE : std::uint32_t {
  THRIFT_HEADER_CLIENT_TYPE = 0,
  THRIFT_FRAMED_BINARY_CLIENT_TYPE = 1,
  THRIFT_UNFRAMED_BINARY_CLIENT_TYPE = 2,
  THRIFT_HTTP_SERVER_CLIENT_TYPE = 3,
  THRIFT_HTTP_CLIENT_TYPE = 4,
  THRIFT_FRAMED_COMPACT_CLIENT_TYPE = 5,
  THRIFT_ROCKET_CLIENT_TYPE = 6,
  THRIFT_UNFRAMED_COMPACT_CLIENT_TYPE = 8,
  THRIFT_UNKNOWN_CLIENT_TYPE = 10,
};

// 0 to 4 are call priorities; N_PRIORITIES means none.
enum RpcPriority : std::uint8_t {
  HIGH_IMPORTANT = 0,
  HIGH = 1,
  IMPORTANT = 2,
  NORMAL = 3,
  BEST_EFFORT = 4,
  N_PRIORITIES = 5,
};

class THeader {
 public:
  enum Options : int { ALLOW_BIG_FRAMES = 1 };

  enum TRANSFORMS : std::uint16_t {
    NONE = 0,
    ZLIB_TRANSFORM = 1,
    HMAC_TRANSFORM = 2,
    SNAPPY_TRANSFORM = 3,
    QLZ_TRANSFORM = 4,
    ZSTD_TRANSFORM = 5,
  };

  // Protocol ids of the frame.
  static constexpr std::int16_t kBinaryProtocolId = 0;
  static constexpr std::int16_t kJsonProtocolId = 1;
  static constexpr std::int16_t kCompactProtocolId = 2;

  enum InfoId : std::uint32_t { INFO_HEADERS = 1, INFO_PERSISTENT_HEADERS = 2 };

  static constexpr std::uint32_t kMaxFrameSizeField = 0x40000000;
  static constexpr std::size_t kDefaultMaxFrameSize = 64 * 1024 * 1024;

  // Constant header keys and values.
  static const std::string IDENTITY_HEADER;        // "identity"
  static const std::string ID_VERSION_HEADER;      // "id_version"
  static const std::string ID_VERSION;             // "1"
  static const std::string PRIORITY_HEADER;        // "thrift_priority"
  static const std::string CLIENT_TIMEOUT_HEADER;  // "client_timeout"
  static const std::string QUEUE_TIMEOUT_HEADER;   // "queue_timeout"
  static const std::string QUERY_LOAD_HEADER;      // "load"
  static const std::string kClientId;              // "client_id"
  static const std::string kServiceTraceMeta;      // "service_trace_meta"
  static constexpr std::string_view CLIENT_METADATA_HEADER = "client_metadata";

  // The texts of the "ex" header codes: "0" to "30", then "-1" at index 31.
  static const std::string& errorCodeText(int code);

  // "none", "zlib", "hmac", "snappy", "qlz", "zstd" for ids 0 to 5; null
  // for any other id.
  static const char* getTransformName(std::uint16_t id) noexcept;

  // The process-wide, never modified empty map.
  static const StringToStringMap& kEmptyHeaders();

  // `options` bit 0 (ALLOW_BIG_FRAMES) allows "BIGF" frames.
  explicit THeader(int options = 0);
  ~THeader();

  THeader(const THeader&) = delete;
  THeader& operator=(const THeader&) = delete;

  // ---- Plain fields.
  std::int16_t getProtocolId() const noexcept { return protoId_; }
  void setProtocolId(std::int16_t id) noexcept { protoId_ = id; }
  std::uint32_t getSequenceNumber() const noexcept { return seqId_; }
  void setSequenceNumber(std::uint32_t id) noexcept { seqId_ = id; }
  std::uint16_t getFlags() const noexcept { return flags_; }
  void setFlags(std::uint16_t flags) noexcept { flags_ = flags; }
  std::uint32_t getClientType() const noexcept { return clientType_; }
  void setClientType(std::uint32_t type) noexcept { clientType_ = type; }
  void resetClientType() noexcept { clientType_ = THRIFT_HEADER_CLIENT_TYPE; }
  bool getForceClientType() const noexcept { return forceClientType_; }
  void forceClientType(bool force) noexcept { forceClientType_ = force; }
  std::int8_t getVersionByte() const noexcept { return versionByte_; }
  bool getAllowBigFrames() const noexcept { return allowBigFrames_; }
  std::size_t getMaxFrameSize() const noexcept { return maxFrameSize_; }
  void setMaxFrameSize(std::size_t bytes) noexcept { maxFrameSize_ = bytes; }

  // Copies protocol id, write transforms (unless `other` is this object),
  // sequence id, client type, flags and the force-client-type option.
  void copyHeaderStateFrom(const THeader& other);

  // Requires client type THRIFT_HTTP_CLIENT_TYPE (fatal check otherwise).
  void setHttpClientParser(std::shared_ptr<util::THttpClientParser> parser);

  // ---- Read headers.
  const StringToStringMap& getHeaders() const;
  StringToStringMap& getOrCreateReadHeaders();
  void setReadHeaders(StringToStringMap&& headers);
  void setReadHeader(const std::string& key, std::string&& value);
  StringToStringMap releaseHeaders();
  void eraseReadHeader(const std::string& key);
  std::optional<std::string> extractReadHeader(std::string_view key);

  // ---- Write headers.
  StringToStringMap& getWriteHeaders();
  const StringToStringMap& peekWriteHeaders() const;
  void setWriteHeaders(StringToStringMap&& headers);
  void setHeader(const std::string& key, std::string&& value);
  void setHeaderCopy(const std::string& key, const std::string& value);
  void addHeaderIfAbsent(std::string_view key, std::string_view value);
  StringToStringMap releaseWriteHeaders();
  // The write headers plus every extra header whose key they lack.
  StringToStringMap releaseWriteHeadersWithExtra();
  void clearWriteHeaders();
  bool writeHeadersEmpty() const;
  // The map stays owned by the caller and must outlive this object's use.
  void setExtraWriteHeaders(const StringToStringMap* headers) noexcept {
    extraWriteHeaders_ = headers;
  }
  const StringToStringMap* getExtraWriteHeaders() const noexcept { return extraWriteHeaders_; }

  // ---- Transforms.
  const std::vector<std::uint16_t>& getReadTransforms() const noexcept { return readTrans_; }
  const std::vector<std::uint16_t>& getWriteTransforms() const noexcept { return writeTrans_; }
  void addReadTransform(std::uint16_t id);
  void addWriteTransform(std::uint16_t id);
  void setWriteTransforms(std::vector<std::uint16_t> ids) { writeTrans_ = std::move(ids); }

  // Applies `writeTransforms` in order (zlib at the default level, zstd at
  // level 1). Transforms of a payload shorter than `minCompressBytes` are
  // dropped from the list, so afterwards it names exactly those applied.
  // Unknown ids and codec failures: TTransportException CORRUPTED_DATA.
  static std::unique_ptr<corval::IOBuf> transform(std::unique_ptr<corval::IOBuf> payload,
                                                  std::vector<std::uint16_t>& writeTransforms,
                                                  std::size_t minCompressBytes);
  // Undoes `readTransforms`, last first. Unknown ids and codec failures
  // (including output past the codec's cap): TApplicationException
  // MISSING_RESULT.
  static std::unique_ptr<corval::IOBuf> untransform(
      std::unique_ptr<corval::IOBuf> payload, const std::vector<std::uint16_t>& readTransforms);

  // ---- Values with header fallback.
  std::chrono::milliseconds getClientTimeout() const;
  void setClientTimeout(std::chrono::milliseconds timeout) { clientTimeout_ = timeout; }
  std::chrono::milliseconds getClientQueueTimeout() const;
  void setClientQueueTimeout(std::chrono::milliseconds timeout) { queueTimeout_ = timeout; }
  std::optional<std::chrono::milliseconds> getServerQueueingTime() const {
    return serverQueueingTime_;
  }
  void setServerQueueingTime(std::chrono::milliseconds t) { serverQueueingTime_ = t; }
  std::optional<std::chrono::milliseconds> getServerQueueTimeout() const {
    return serverQueueTimeout_;
  }
  void setServerQueueTimeout(std::chrono::milliseconds t) { serverQueueTimeout_ = t; }
  // 0 to 4, or N_PRIORITIES (5) when none is set or the header is unusable.
  RpcPriority getCallPriority() const;
  void setCallPriority(RpcPriority priority) { priority_ = priority; }
  const std::optional<std::string>& clientId() const noexcept { return clientId_; }
  void setClientId(const std::optional<std::string>& id) { clientId_ = id; }
  const std::optional<std::string>& serviceTraceMeta() const noexcept { return serviceTraceMeta_; }
  void setServiceTraceMeta(const std::optional<std::string>& meta) { serviceTraceMeta_ = meta; }
  std::optional<std::uint32_t> getCrc32c() const noexcept { return crc32c_; }
  void setCrc32c(std::optional<std::uint32_t> crc) noexcept { crc32c_ = crc; }
  std::optional<std::int64_t> getServerLoad() const noexcept { return serverLoad_; }
  void setServerLoad(std::optional<std::int64_t> load) noexcept { serverLoad_ = load; }
  // How the request body is to be compressed (set by the channel from its
  // own setting or the write transforms; copied into the request metadata).
  const std::optional<CompressionSettings>& getDesiredCompressionConfig() const noexcept {
    return compressionConfig_;
  }
  void setDesiredCompressionConfig(std::optional<CompressionSettings> config) {
    compressionConfig_ = std::move(config);
  }

  // ---- Identity and client description.
  void setIdentity(const std::string& identity) { identity_ = identity; }
  const std::string& getIdentity() const noexcept { return identity_; }
  // The peer's "identity" header when "id_version" is "1"; else empty.
  std::string getPeerIdentity() const;
  // `Info` is the client-description record (agent, hostname, other
  // metadata) with writeJson/readJson members; it is carried as JSON text
  // in the "client_metadata" write header.
  template <class Info>
  void setClientMetadata(const Info& info) {
    setHeader(std::string(CLIENT_METADATA_HEADER), serializeJsonToString(info));
  }
  // Removes the "client_metadata" read header and parses it; malformed
  // JSON raises the JSON reader's exception.
  template <class Info>
  std::optional<Info> extractClientMetadata() {
    std::optional<std::string> text = extractReadHeader(CLIENT_METADATA_HEADER);
    if (!text) {
      return std::nullopt;
    }
    Info info;
    corval::IOBuf view = corval::IOBuf::wrapBufferAsValue(text->data(), text->size());
    deserializeJsonFromBuffer(&view, info);
    return info;
  }

  // ---- Frame codec.

  // Cuts one message off the front of `queue`. Returns its payload (all
  // read transforms undone) with `needed` = 0, or null with `needed` = the
  // bytes at least still missing. Info blocks with id 2 are merged into
  // `persistentReadHeaders`.
  std::unique_ptr<corval::IOBuf> removeHeader(corval::IOBufQueue* queue, std::size_t& needed,
                                              StringToStringMap& persistentReadHeaders);
  // Parses the header section of one complete header frame starting at its
  // magic and returns the payload with the read transforms undone.
  std::unique_ptr<corval::IOBuf> readHeaderFormat(std::unique_ptr<corval::IOBuf> frame,
                                                  StringToStringMap& persistentReadHeaders);
  // Frames `payload` according to the client type. Empties
  // `persistentWriteHeaders` and the write headers when it writes them.
  std::unique_ptr<corval::IOBuf> addHeader(std::unique_ptr<corval::IOBuf> payload,
                                           StringToStringMap& persistentWriteHeaders,
                                           bool applyTransforms = true);
  std::size_t estimateHeaderSize(const StringToStringMap& persistentWriteHeaders) const;

  // Reports whether a buffer starts with a frame of the Rocket transport.
  using RocketFrameTest = bool (*)(const corval::IOBuf& buffer) noexcept;
  // The client type of the bytes at the front of `buffer`, without consuming
  // them; Rocket frames are recognised with the Rocket transport's frame
  // test.
  static std::uint32_t sniffClientType(const corval::IOBuf& buffer);
  // The same with another frame test (null: nothing is Rocket).
  static std::uint32_t sniffClientType(const corval::IOBuf& buffer, RocketFrameTest isRocketFrame);

  static bool isCompactMagic(std::uint32_t word) noexcept;
  static bool isFramedClientType(std::uint32_t type) noexcept {
    return type == THRIFT_FRAMED_BINARY_CLIENT_TYPE || type == THRIFT_FRAMED_COMPACT_CLIENT_TYPE;
  }
  static std::optional<std::uint32_t> detectUnframedClientType(std::uint32_t firstWord) noexcept;
  static std::uint32_t detectFramedClientType(std::uint32_t secondWord) noexcept;

 private:
  // Cuts one message of client type `type`: framed types hold `size` bytes
  // behind a length field of `lengthField` bytes.
  std::unique_ptr<corval::IOBuf> cutFrame(std::uint32_t type, std::size_t size,
                                          std::size_t lengthField, corval::IOBufQueue& queue,
                                          std::size_t& needed);
  std::unique_ptr<corval::IOBuf> cutUnframed(corval::IOBufQueue& queue, std::size_t& needed);
  std::unique_ptr<corval::IOBuf> cutHttpResponse(corval::IOBufQueue& queue, std::size_t& needed);
  void checkFrameSize(std::uint64_t size) const;
  // Parses a header text value as a whole decimal integer.
  std::optional<std::int64_t> headerNumber(const std::string& key, const char* what) const;

  std::shared_ptr<util::THttpClientParser> httpClientParser_;
  std::int16_t protoId_ = kCompactProtocolId;
  std::int8_t versionByte_ = -1;
  std::uint32_t clientType_ = THRIFT_HEADER_CLIENT_TYPE;
  bool forceClientType_ = false;
  std::uint32_t seqId_ = 0;
  std::uint16_t flags_ = 0;
  std::string identity_;
  std::vector<std::uint16_t> readTrans_;
  std::vector<std::uint16_t> writeTrans_;
  std::optional<StringToStringMap> readHeaders_;
  std::optional<StringToStringMap> writeHeaders_;
  const StringToStringMap* extraWriteHeaders_ = nullptr;
  std::optional<std::chrono::milliseconds> clientTimeout_;
  std::optional<std::chrono::milliseconds> queueTimeout_;
  std::optional<std::chrono::milliseconds> serverQueueingTime_;
  std::optional<std::chrono::milliseconds> serverQueueTimeout_;
  std::optional<RpcPriority> priority_;
  std::optional<std::string> clientId_;
  std::optional<std::string> serviceTraceMeta_;
  bool allowBigFrames_;
  std::size_t maxFrameSize_ = kDefaultMaxFrameSize;
  std::optional<std::uint32_t> crc32c_;
  std::optional<std::int64_t> serverLoad_;
  std::optional<CompressionSettings> compressionConfig_;
};

}  // namespace apache::thrift::transport
