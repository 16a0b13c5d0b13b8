#pragma once
// The elements of streams and sinks as they pass between the transport and
// the client's stream machinery: the element's data with its metadata, and a
// headers push with its compression info.
//
// Copies share the data bytes (IOBuf clones) and copy the metadata records.
// Threads: plain values; no shared state.
#include <memory>
#include <utility>

#include "corval/io/IOBuf.h"
#include "generated/rpcmetadata/RpcMetadata.h"

namespace apache::thrift {

struct StreamPayload {
  StreamPayload() = default;
  // `data` may be null (an element without data).
  StreamPayload(std::unique_ptr<corval::IOBuf> data, StreamChunkMetadata meta)
      : payload(std::move(data)), metadata(std::move(meta)) {}
  StreamPayload(const StreamPayload& other)
      : payload(other.payload ? other.payload->clone() : nullptr), metadata(other.metadata) {}
  StreamPayload& operator=(const StreamPayload& other) {
    if (this != &other) {
      payload = other.payload ? other.payload->clone() : nullptr;
      metadata = other.metadata;
    }
    return *this;
  }
  StreamPayload(StreamPayload&&) noexcept = default;
  StreamPayload& operator=(StreamPayload&&) noexcept = default;

  std::unique_ptr<corval::IOBuf> payload;
  StreamChunkMetadata metadata;
};

struct HeadersPayload {
  HeadersPayload() = default;
  HeadersPayload(HeadersPushContent content, PayloadCompressionInfo meta)
      : payload(std::move(content)), metadata(std::move(meta)) {}

  HeadersPushContent payload;
  PayloadCompressionInfo metadata;
};

}  // namespace apache::thrift
