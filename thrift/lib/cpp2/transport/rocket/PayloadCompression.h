#pragma once
// Compression of Rocket payload data by the algorithm named in a metadata
// record's `compression` field.
#include <memory>

#include "corval/io/IOBuf.h"
#include "generated/rpcmetadata/RpcMetadataEnums.h"

namespace apache::thrift::rocket {

// Replaces `data` by its compressed form. NONE goes through the
// no-compression codec, ZLIB through zlib, every other value through
// Zstandard. Codec errors propagate as thrown standard exceptions.
void compressBuffer(std::unique_ptr<corval::IOBuf>& data, CompressionKind algorithm);

// The decompressed form of `data` (consumed). The result is capped at the
// codecs' default output limit (64 MiB), so a small hostile input cannot
// expand without bound. Every failure, that cap included, throws
// TApplicationException type 8 "decompression failure: <codec text>".
std::unique_ptr<corval::IOBuf> uncompressPayload(std::unique_ptr<corval::IOBuf> data,
                                                 CompressionKind algorithm);

}  // namespace apache::thrift::rocket
