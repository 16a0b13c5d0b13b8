#pragma once
// Server errors on streams and sinks, carried undecoded to the client side,
// which decodes them:
// - EncodedStreamError: a whole element the server flagged as an exception;
// - EncodedStreamRpcError / EncodedError: the data of an ERROR frame, the
//   first from servers of version 8 and later, the second from older ones.
//
// `what()` is "Unknown exception" for all three: they carry no text of their
// own, the client side decodes one from the data. Copies
// clone the data chain (shared bytes, own chain), so a catcher of a rethrown
// copy may consume its data without touching the original.
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "corval/ExceptionWrapper.h"
#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp2/async/StreamPayload.h"

namespace apache::thrift::detail {

class EncodedStreamError : public std::exception {
 public:
  explicit EncodedStreamError(StreamPayload&& payload) : encoded(std::move(payload)) {}
  EncodedStreamError(const EncodedStreamError& other) : std::exception(other), encoded(other.encoded) {}
  EncodedStreamError(EncodedStreamError&&) noexcept = default;
  EncodedStreamError& operator=(const EncodedStreamError&) = delete;
  EncodedStreamError& operator=(EncodedStreamError&&) = delete;
  const char* what() const noexcept override { return "Unknown exception"; }

  StreamPayload encoded;
};

namespace encoded_error {
// Shared shape of the two ERROR-frame carriers.
template <class Tag>
class EncodedFrameData : public std::exception {
 public:
  // `data` may be null (the frame carried no data).
  explicit EncodedFrameData(std::unique_ptr<corval::IOBuf> data) : encoded(std::move(data)) {}
  EncodedFrameData(const EncodedFrameData& other)
      : std::exception(other), encoded(other.encoded ? other.encoded->clone() : nullptr) {}
  EncodedFrameData(EncodedFrameData&&) noexcept = default;
  EncodedFrameData& operator=(const EncodedFrameData&) = delete;
  EncodedFrameData& operator=(EncodedFrameData&&) = delete;
  const char* what() const noexcept override { return "Unknown exception"; }

  std::unique_ptr<corval::IOBuf> encoded;
};
struct RpcErrorTag {};
struct LegacyErrorTag {};
}  // namespace encoded_error

class EncodedStreamRpcError : public encoded_error::EncodedFrameData<encoded_error::RpcErrorTag> {
 public:
  using EncodedFrameData::EncodedFrameData;
};

class EncodedError : public encoded_error::EncodedFrameData<encoded_error::LegacyErrorTag> {
 public:
  using EncodedFrameData::EncodedFrameData;
};

}  // namespace apache::thrift::detail

namespace apache::thrift::rocket {

// What a stream's or sink's client callback receives for `ew`: the data of
// a RocketException (an ERROR frame), undecoded, as EncodedStreamRpcError
// from servers of version 8 on and as EncodedError from older ones (a
// server that has not reported a version counts as older); any other error
// unchanged. The data is cloned: `ew` may be shared (a close error reaches
// every stream).
corval::exception_wrapper toStreamClientError(const corval::exception_wrapper& ew,
                                              int16_t serverVersion);

}  // namespace apache::thrift::rocket
