#include "thrift/lib/cpp2/transport/rocket/framing/FrameSerializer.h"

namespace apache::thrift::rocket {

FrameSerializer::FrameSerializer() {
  queue_.append(corval::IOBuf::create(kGrowth));
}

std::size_t FrameSerializer::writeFrameOrMetadataSize(uint64_t size) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                            static_cast<uint8_t>(size)};
  appender_.push(bytes, sizeof(bytes));
  return sizeof(bytes);
}

std::size_t FrameSerializer::writeBE16(uint16_t value) {
  appender_.writeBE(value);
  return sizeof(value);
}

std::size_t FrameSerializer::writeBE32(uint32_t value) {
  appender_.writeBE(value);
  return sizeof(value);
}

std::size_t FrameSerializer::writeBE64(uint64_t value) {
  appender_.writeBE(value);
  return sizeof(value);
}

std::size_t FrameSerializer::writeBytes(std::string_view bytes) {
  appender_.push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return bytes.size();
}

std::size_t FrameSerializer::writeChain(std::unique_ptr<corval::IOBuf> chain) {
  if (!chain) {
    return 0;
  }
  const std::size_t length = chain->computeChainDataLength();
  appender_.insert(std::move(chain));
  return length;
}

std::size_t FrameSerializer::writePayloadTo(Payload&& payload) {
  std::size_t written = 0;
  if (payload.hasNonemptyMetadata()) {
    written += writeFrameOrMetadataSize(payload.metadataSize());
  }
  auto chain = payload.moveBuffer();
  if (!chain->empty()) {
    written += writeChain(std::move(chain));
  }
  return written;
}

std::unique_ptr<corval::IOBuf> FrameSerializer::move() {
  appender_.reset(&queue_, kGrowth);
  auto out = queue_.move();
  return out ? std::move(out) : std::make_unique<corval::IOBuf>();
}

}  // namespace apache::thrift::rocket
