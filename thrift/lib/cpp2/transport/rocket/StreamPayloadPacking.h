#pragma once
// Conversions between Rocket payloads and stream elements / headers pushes,
// and the Compact packing of one record into a fresh chain.
//
// The unpackers never throw: every failure (metadata that does not decode to
// exactly its declared length, decompression failures, malformed records)
// is returned inside the Try. Threads: any; no shared state.
#include <cstddef>
#include <memory>

#include "corval/Try.h"
#include "corval/io/IOBuf.h"
#include "corval/io/IOBufQueue.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "thrift/lib/cpp2/async/StreamPayload.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Payload.h"

namespace apache::thrift::rocket {

// The element carried by a stream or sink PAYLOAD: metadata decoded, the
// data decompressed when the metadata names a compression.
corval::Try<StreamPayload> unpackStreamPayload(Payload&& payload);

// The headers pushed on a stream or sink: compression info from the
// metadata, the header record from the (decompressed) data; bytes after the
// record are ignored.
corval::Try<HeadersPayload> unpackHeadersPayload(Payload&& payload);

// The element as a PAYLOAD payload; compresses the data first when its
// metadata names a compression. When the codec fails (or this build has
// none for it) the data goes uncompressed and the packed metadata names no
// compression; an element without data is never marked compressed. Only
// allocation failures throw.
Payload packStreamPayload(StreamPayload&& payload);

// The headers as an EXT HEADERS_PUSH payload; compression as for elements.
Payload packHeadersPayload(HeadersPayload&& payload);

// Block size of packCompact's output chain.
inline constexpr std::size_t kPackCompactGrowth = 16320;

// `record` written with the Compact protocol into a new chain.
template <class Record>
std::unique_ptr<corval::IOBuf> packCompact(const Record& record) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter writer;
  writer.setOutput(&queue, kPackCompactGrowth);
  writeCompact(writer, record);
  auto out = queue.move();
  return out ? std::move(out) : std::make_unique<corval::IOBuf>();
}

}  // namespace apache::thrift::rocket
