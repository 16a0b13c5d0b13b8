#pragma once
// Packing of a Thrift metadata record and a data chain into one Rocket
// Payload, the compression choice for sink elements, and the Compact
// reading of one record from a chain. Threads: any; no shared state.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "corval/lang/ThrowHelpers.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "generated/rpcmetadata/RpcMetadata.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Payload.h"

namespace apache::thrift::rocket {

namespace detail {
// Room left in front of the metadata for the frame header.
inline constexpr std::size_t kHeadroomBytes = 16;
// Smallest new metadata buffer, headroom included.
inline constexpr std::size_t kMinAllocBytes = 1024;
// Blocks the Compact writer appends when the metadata outgrows its buffer.
inline constexpr std::size_t kWriterGrowth = 16320;
}  // namespace detail

// Packs `metadata` (Compact) in front of `data` without copying the data:
// into the data buffer's own headroom when that buffer is single, owned and
// unshared, else into a new buffer linked in front. `data` may be null.
// The caller compresses the data first. metadataSize() is the bytes written.
template <class Metadata>
Payload packPayload(const Metadata& metadata, std::unique_ptr<corval::IOBuf> data) {
  const std::size_t bound = serializedSizeCompact(metadata);
  if (data && !data->isChained() && data->headroom() >= bound + detail::kHeadroomBytes &&
      data->isManagedOne() && !data->isSharedOne()) {
    const std::size_t dataLength = data->length();
    const std::size_t headroom = data->headroom();
    data->clear();
    corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
    queue.append(std::move(data));
    CompactProtocolWriter writer;
    writer.setOutput(&queue, detail::kWriterGrowth);
    const std::size_t written = writeCompact(writer, metadata);
    auto buf = queue.move();
    // The bound fits the headroom, so the metadata is one piece at the start;
    // slide it up to end where the data starts, then cover the data again.
    buf->advance(headroom - written);
    buf->append(dataLength);
    return Payload::makeFromMetadataAndData(std::move(buf), written);
  }
  auto head = corval::IOBuf::create(std::max(bound, detail::kMinAllocBytes - detail::kHeadroomBytes) +
                                    detail::kHeadroomBytes);
  head->advance(detail::kHeadroomBytes);
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  queue.append(std::move(head));
  CompactProtocolWriter writer;
  writer.setOutput(&queue, detail::kWriterGrowth);
  const std::size_t written = writeCompact(writer, metadata);
  if (data) {
    queue.append(std::move(data));
  }
  return Payload::makeFromMetadataAndData(queue.move(), written);
}

// Sets metadata.compression from a sink's settings: compressed when a codec
// is configured and `payloadSize` exceeds the size limit (or 0 without one).
void applyCompressionSettings(CompressionSettings settings, StreamChunkMetadata& metadata,
                              std::size_t payloadSize);

// Reads `record` with the Compact protocol (process-wide reader limits) from
// the start of `chain`; returns the bytes consumed. A null chain throws
// std::runtime_error "Underflow"; malformed input throws the reader's errors.
template <class Record>
std::size_t readCompactRecord(Record& record, const corval::IOBuf* chain) {
  if (chain == nullptr) {
    corval::throwRuntimeError("Underflow");
  }
  CompactProtocolReader reader;
  reader.setInput(chain);
  readCompact(reader, record);
  return reader.getCursorPosition();
}

}  // namespace apache::thrift::rocket
