#include "thrift/lib/cpp2/transport/rocket/StreamPayloadPacking.h"

#include <glog/logging.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "thrift/lib/cpp2/transport/rocket/PayloadCompression.h"
#include "thrift/lib/cpp2/transport/rocket/PayloadUtils.h"

namespace apache::thrift::rocket {
namespace {

// Decodes the metadata record in front of the payload's data; it must use
// exactly the declared metadata length.
template <class Metadata>
void readMetadataExactly(const Payload& payload, Metadata& metadata) {
  if (payload.metadataSize() == 0) {
    return;
  }
  if (readCompactRecord(metadata, &payload.buffer()) != payload.metadataSize()) {
    throw std::out_of_range("metadata size mismatch");
  }
}

// Decodes the metadata record as above and returns the data, uncompressed
// when the record names a compression.
template <class Metadata>
std::unique_ptr<corval::IOBuf> readMetadataAndData(Payload&& payload, Metadata& metadata) {
  readMetadataExactly(payload, metadata);
  auto data = payload.moveData();
  if (metadata.compression) {
    data = uncompressPayload(std::move(data), *metadata.compression);
  }
  return data;
}

// Compresses `data` as `compression` names. A codec that fails, or that
// this build lacks, leaves the data as it was and clears `compression`: the
// peer is never told of a compression that was not applied, and a sender
// never fails for want of an optional step. No data: nothing to compress.
void compressOrClear(std::unique_ptr<corval::IOBuf>& data,
                     std::optional<CompressionKind>& compression) {
  if (!compression) {
    return;
  }
  if (!data) {
    compression.reset();
    return;
  }
  try {
    compressBuffer(data, *compression);
  } catch (const std::exception& e) {
    LOG_FIRST_N(WARNING, 1) << "Sending uncompressed, compression failed: " << e.what();
    compression.reset();
  }
}

}  // namespace

corval::Try<StreamPayload> unpackStreamPayload(Payload&& payload) {
  try {
    StreamPayload out;
    out.payload = readMetadataAndData(std::move(payload), out.metadata);
    return corval::Try<StreamPayload>(std::move(out));
  } catch (...) {
    return corval::Try<StreamPayload>(corval::exception_wrapper(std::current_exception()));
  }
}

corval::Try<HeadersPayload> unpackHeadersPayload(Payload&& payload) {
  try {
    HeadersPayload out;
    auto data = readMetadataAndData(std::move(payload), out.metadata);
    readCompactRecord(out.payload, data.get());
    return corval::Try<HeadersPayload>(std::move(out));
  } catch (...) {
    return corval::Try<HeadersPayload>(corval::exception_wrapper(std::current_exception()));
  }
}

Payload packStreamPayload(StreamPayload&& payload) {
  compressOrClear(payload.payload, payload.metadata.compression);
  return packPayload(payload.metadata, std::move(payload.payload));
}

Payload packHeadersPayload(HeadersPayload&& payload) {
  auto data = packCompact(payload.payload);
  compressOrClear(data, payload.metadata.compression);
  return packPayload(payload.metadata, std::move(data));
}

}  // namespace apache::thrift::rocket
