/*
 * Keeps the state of one message: two header maps that may be absent, transform lists, and
 * settings that can also arrive as header text. Methods that store a header create its map, const
 * accessors leave it absent, and the release methods move it out and make it absent again.
 * transform and untransform are static and work on the lists they are given, not on the members.
 * Timeouts and priority prefer a value set explicitly and otherwise parse the read headers on
 * every call.
 */
#include "thrift/lib/cpp/transport/THeader.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <glog/logging.h>

#include "corval/Conv.h"
#include "corval/ExceptionString.h"
#include "corval/io/compression/Codec.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp/util/THttpClientParser.h"

namespace apache::thrift::transport {

const std::string THeader::IDENTITY_HEADER = "identity";
const std::string THeader::ID_VERSION_HEADER = "id_version";
const std::string THeader::ID_VERSION = "1";
const std::string THeader::PRIORITY_HEADER = "thrift_priority";
const std::string THeader::CLIENT_TIMEOUT_HEADER = "client_timeout";
const std::string THeader::QUEUE_TIMEOUT_HEADER = "queue_timeout";
const std::string THeader::QUERY_LOAD_HEADER = "load";
const std::string THeader::kClientId = "client_id";
const std::string THeader::kServiceTraceMeta = "service_trace_meta";

namespace {

// Built once so that errorCodeText can return a reference instead of making a string per call.
// Index 31 stands in for -1, which cannot be an index.
const std::array<std::string, 32> kErrorCodeTexts = [] {
  std::array<std::string, 32> texts;
  for (int i = 0; i <= 30; ++i) {
    texts[static_cast<std::size_t>(i)] = std::to_string(i);
  }
  texts[31] = "-1";
  return texts;
}();

// The position in this table is the transform id, so the order must match the TRANSFORMS enum.
constexpr const char* kTransformNames[] = {"none", "zlib", "hmac", "snappy", "qlz", "zstd"};

}  // namespace

const std::string& THeader::errorCodeText(int code) {
  CHECK(code >= -1 && code <= 30) << "unknown error code " << code;
  return kErrorCodeTexts[code < 0 ? 31 : static_cast<std::size_t>(code)];
}

const char* THeader::getTransformName(std::uint16_t id) noexcept {
  return id < std::size(kTransformNames) ? kTransformNames[id] : nullptr;
}

const StringToStringMap& THeader::kEmptyHeaders() {
  // A function-local static is built on first use, under the language's guarantee for concurrent
  // first calls. Accessors can therefore return a reference even when no map exists.
  static const StringToStringMap empty;
  return empty;
}

THeader::THeader(int options) : allowBigFrames_((options & ALLOW_BIG_FRAMES) != 0) {}

THeader::~THeader() = default;

// Header maps, read transforms, identity, timeouts and priority are not copied and keep their
// values in this object.
void THeader::copyHeaderStateFrom(const THeader& other) {
  protoId_ = other.protoId_;
  if (&other != this) {
    writeTrans_ = other.writeTrans_;
  }
  seqId_ = other.seqId_;
  clientType_ = other.clientType_;
  flags_ = other.flags_;
  forceClientType_ = other.forceClientType_;
}

void THeader::setHttpClientParser(std::shared_ptr<util::THttpClientParser> parser) {
  // The client type has to be set before the parser, or this check ends the process.
  CHECK(clientType_ == THRIFT_HTTP_CLIENT_TYPE);
  httpClientParser_ = std::move(parser);
}

// ---- Read headers.

const StringToStringMap& THeader::getHeaders() const {
  return readHeaders_ ? *readHeaders_ : kEmptyHeaders();
}

StringToStringMap& THeader::getOrCreateReadHeaders() {
  if (!readHeaders_) {
    readHeaders_.emplace();
  }
  return *readHeaders_;
}

void THeader::setReadHeaders(StringToStringMap&& headers) { readHeaders_ = std::move(headers); }

void THeader::setReadHeader(const std::string& key, std::string&& value) {
  getOrCreateReadHeaders()[key] = std::move(value);
}

StringToStringMap THeader::releaseHeaders() {
  if (!readHeaders_) {
    return kEmptyHeaders();
  }
  // Moving from the map leaves the optional engaged, so the reset is needed to make the headers
  // absent again. References obtained earlier from getHeaders must not be used after this.
  StringToStringMap out = std::move(*readHeaders_);
  readHeaders_.reset();
  return out;
}

void THeader::eraseReadHeader(const std::string& key) {
  if (readHeaders_) {
    readHeaders_->erase(key);
  }
}

std::optional<std::string> THeader::extractReadHeader(std::string_view key) {
  if (!readHeaders_) {
    return std::nullopt;
  }
  // The map's default comparator takes only std::string keys, hence the temporary.
  auto it = readHeaders_->find(std::string(key));
  if (it == readHeaders_->end()) {
    return std::nullopt;
  }
  // The value has to be moved out before the erase, which destroys the entry.
  std::optional<std::string> value(std::move(it->second));
  readHeaders_->erase(it);
  return value;
}

// ---- Write headers.

StringToStringMap& THeader::getWriteHeaders() {
  if (!writeHeaders_) {
    writeHeaders_.emplace();
  }
  return *writeHeaders_;
}

const StringToStringMap& THeader::peekWriteHeaders() const {
  return writeHeaders_ ? *writeHeaders_ : kEmptyHeaders();
}

void THeader::setWriteHeaders(StringToStringMap&& headers) { writeHeaders_ = std::move(headers); }

void THeader::setHeader(const std::string& key, std::string&& value) {
  getWriteHeaders()[key] = std::move(value);
}

void THeader::setHeaderCopy(const std::string& key, const std::string& value) {
  getWriteHeaders()[key] = value;
}

void THeader::addHeaderIfAbsent(std::string_view key, std::string_view value) {
  // Leaves an existing value untouched, but creates the map if it was absent.
  getWriteHeaders().try_emplace(std::string(key), value);
}

void THeader::clearWriteHeaders() { writeHeaders_.reset(); }

bool THeader::writeHeadersEmpty() const { return !writeHeaders_ || writeHeaders_->empty(); }

StringToStringMap THeader::releaseWriteHeaders() {
  if (!writeHeaders_) {
    return kEmptyHeaders();
  }
  StringToStringMap out = std::move(*writeHeaders_);
  writeHeaders_.reset();
  return out;
}

// try_emplace lets the message's own headers win: own {a:1} with extra {a:2, b:3} gives {a:1,
// b:3}. The extra map is only copied from, so it applies again to the next message.
StringToStringMap THeader::releaseWriteHeadersWithExtra() {
  StringToStringMap out = releaseWriteHeaders();
  if (extraWriteHeaders_ != nullptr) {
    for (const auto& [key, value] : *extraWriteHeaders_) {
      out.try_emplace(key, value);
    }
  }
  return out;
}

// ---- Transforms.

void THeader::addReadTransform(std::uint16_t id) {
  // A repeated id keeps its first position. Order matters, since untransform walks the list
  // backwards.
  if (std::find(readTrans_.begin(), readTrans_.end(), id) == readTrans_.end()) {
    readTrans_.push_back(id);
  }
}

void THeader::addWriteTransform(std::uint16_t id) {
  if (std::find(writeTrans_.begin(), writeTrans_.end(), id) == writeTrans_.end()) {
    writeTrans_.push_back(id);
  }
}

std::unique_ptr<corval::IOBuf> THeader::transform(std::unique_ptr<corval::IOBuf> payload,
                                                  std::vector<std::uint16_t>& writeTransforms,
                                                  std::size_t minCompressBytes) {
  // Measured once, before any compression, so each id is judged by the original size and a small
  // payload loses all its transforms. With ids {1, 5}, a minimum of 100 and 40 bytes, the list
  // ends empty and the payload is returned unchanged. A null payload counts as 0 bytes.
  std::size_t length = payload ? payload->computeChainDataLength() : 0;
  for (auto it = writeTransforms.begin(); it != writeTransforms.end();) {
    std::uint16_t id = *it;
    // Tested before the size, so an unsupported id fails even when the payload is too small to
    // compress. NONE is refused as well.
    if (id != ZLIB_TRANSFORM && id != ZSTD_TRANSFORM) {
      throw TTransportException(TTransportException::CORRUPTED_DATA,
                                fmt::format("Unknown transform: {}", id));
    }
    if (length < minCompressBytes) {
      // erase returns the following element, which is why the loop header does not advance the
      // iterator.
      it = writeTransforms.erase(it);
      continue;
    }
    try {
      auto codec = id == ZLIB_TRANSFORM ? corval::io::getCodec(corval::io::CodecType::zlib,
                                                               corval::io::kLevelDefault)
                                        : corval::io::getCodec(corval::io::CodecType::zstd, 1);
      // Gives the codec a real, empty buffer when there is no payload.
      corval::IOBuf empty;
      payload = codec->compress(payload ? payload.get() : &empty);
    } catch (const std::exception& ex) {
      throw TTransportException(TTransportException::CORRUPTED_DATA,
                                corval::exceptionStr(ex).toStdString());
    }
    ++it;
  }
  return payload;
}

std::unique_ptr<corval::IOBuf> THeader::untransform(
    std::unique_ptr<corval::IOBuf> payload, const std::vector<std::uint16_t>& readTransforms) {
  // The last transform applied is the outermost layer: a payload written with {1, 5} has zstd
  // undone first, then zlib.
  for (auto it = readTransforms.rbegin(); it != readTransforms.rend(); ++it) {
    std::uint16_t id = *it;
    if (id != ZLIB_TRANSFORM && id != ZSTD_TRANSFORM) {
      throw TApplicationException(TApplicationException::MISSING_RESULT,
                                  fmt::format("Unknown transform: {}", id));
    }
    try {
      // The level affects only compression, so it need not match the one used by the sender.
      auto codec = corval::io::getCodec(
          id == ZLIB_TRANSFORM ? corval::io::CodecType::zlib : corval::io::CodecType::zstd,
          corval::io::kLevelDefault);
      corval::IOBuf empty;
      payload = codec->uncompress(payload ? payload.get() : &empty);
    } catch (const std::exception& ex) {
      throw TApplicationException(TApplicationException::MISSING_RESULT,
                                  corval::exceptionStr(ex).toStdString());
    }
  }
  return payload;
}

// ---- Values with header fallback.

std::optional<std::int64_t> THeader::headerNumber(const std::string& key, const char* what) const {
  const StringToStringMap& headers = getHeaders();
  auto it = headers.find(key);
  if (it == headers.end()) {
    return std::nullopt;
  }
  // Text that does not convert is logged and then treated like a missing header, so a malformed
  // value never fails the call.
  auto value = corval::tryTo<std::int64_t>(it->second);
  if (!value) {
    LOG(INFO) << what << it->second << ", using default";
    return std::nullopt;
  }
  return *value;
}

std::chrono::milliseconds THeader::getClientTimeout() const {
  // An explicit value wins even if it is zero. Otherwise a "client_timeout" header of "250" gives
  // 250 ms, and a missing or malformed one gives 0.
  if (clientTimeout_) {
    return *clientTimeout_;
  }
  return std::chrono::milliseconds(
      headerNumber(CLIENT_TIMEOUT_HEADER, "Bad client timeout ").value_or(0));
}

std::chrono::milliseconds THeader::getClientQueueTimeout() const {
  if (queueTimeout_) {
    return *queueTimeout_;
  }
  return std::chrono::milliseconds(
      headerNumber(QUEUE_TIMEOUT_HEADER, "Bad client timeout ").value_or(0));
}

RpcPriority THeader::getCallPriority() const {
  if (priority_) {
    return *priority_;
  }
  const StringToStringMap& headers = getHeaders();
  auto it = headers.find(PRIORITY_HEADER);
  if (it == headers.end()) {
    return N_PRIORITIES;
  }
  // Parsed as a wide integer and range-checked before the cast, because the enum is 8 bits wide:
  // 259 would otherwise turn into 3, NORMAL. The text "5" is rejected too, as N_PRIORITIES is not
  // a priority itself.
  auto value = corval::tryTo<std::int32_t>(it->second);
  if (!value || *value < 0 || *value >= N_PRIORITIES) {
    LOG(INFO) << "Bad method priority " << it->second << ", using default";
    return N_PRIORITIES;
  }
  return static_cast<RpcPriority>(*value);
}

std::string THeader::getPeerIdentity() const {
  if (!readHeaders_) {
    return std::string();
  }
  // Looks only at what the peer sent; identity_, set through setIdentity, plays no part. An
  // identity without a matching version is treated as absent.
  auto identity = readHeaders_->find(IDENTITY_HEADER);
  auto version = readHeaders_->find(ID_VERSION_HEADER);
  if (identity == readHeaders_->end() || version == readHeaders_->end() ||
      version->second != ID_VERSION) {
    return std::string();
  }
  return identity->second;
}

}  // namespace apache::thrift::transport
