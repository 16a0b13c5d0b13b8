/*
 * Records in a chunk's metadata which codec its settings ask for, without compressing anything
 * itself.
 */
#include "thrift/lib/cpp2/transport/rocket/PayloadUtils.h"

namespace apache::thrift::rocket {

void applyCompressionSettings(CompressionSettings settings, StreamChunkMetadata& metadata,
                              std::size_t payloadSize) {
  if (!settings.codecConfig) {
    return;
  }
  const int64_t limit = settings.compressionSizeLimit.value_or(0);
  // The limit itself stays uncompressed: with 100, a payload of 100 bytes returns and one of 101
  // goes on.
  if (static_cast<int64_t>(payloadSize) <= limit) {
    return;
  }
  switch (settings.codecConfig->getType()) {
    case CodecSettings::zstdConfig:
      metadata.compression = CompressionKind::ZSTD;
      break;
    case CodecSettings::zlibConfig:
      metadata.compression = CompressionKind::ZLIB;
      break;
    default:
      break;
  }
}

}  // namespace apache::thrift::rocket
