#include "thrift/lib/cpp2/transport/rocket/framing/Frames.h"

#include <fmt/format.h>

#include <stdexcept>

#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameReaders.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameSerializer.h"

namespace apache::thrift::rocket {

namespace {

constexpr std::string_view kMimeType = "text/plain";
constexpr uint16_t kMajorVersion = 1;
constexpr uint16_t kMinorVersion = 0;
constexpr uint32_t kMaxTime = 0x7FFFFFFF;

// Frames that are never fragmented must fit the 24-bit length field.
void checkFitsLengthField(uint64_t length) {
  if (length > kMaxFrameLength) {
    throw std::runtime_error("Frame too large for the length field.");
  }
}

void writeHeader(FrameSerializer& writer, uint64_t length, StreamId streamId, FrameType type,
                 uint16_t flagBits) {
  writer.writeFrameOrMetadataSize(length);
  writer.writeBE32(streamId);
  writer.writeBE16(static_cast<uint16_t>(typeWord(type) | flagBits));
}

uint16_t metadataBit(const Payload& payload) {
  return payload.hasNonemptyMetadata() ? Flags::kMetadataBit : 0;
}

uint64_t payloadLength(const Payload& payload) {
  return payload.metadataAndDataSize() + (payload.hasNonemptyMetadata() ? 3 : 0);
}

// The record flags that a REQUEST_RESPONSE, REQUEST_FNF, REQUEST_STREAM,
// REQUEST_CHANNEL or PAYLOAD frame puts on the wire, METADATA aside.
constexpr uint16_t recordFlagBits(FrameType type) {
  switch (type) {
    case FrameType::PAYLOAD:
      return Flags::kFollowsBit | Flags::kCompleteBit | Flags::kNextBit;
    case FrameType::REQUEST_CHANNEL:
      return Flags::kFollowsBit | Flags::kCompleteBit;
    default:
      return Flags::kFollowsBit;
  }
}

// Writes one frame of those types: header, the initial request count when
// `requestN` is set, then the payload.
void writeOneFrame(FrameSerializer& writer, StreamId streamId, FrameType type, uint16_t flagBits,
                   const int32_t* requestN, Payload&& payload) {
  writeHeader(writer, (requestN ? 10 : 6) + payloadLength(payload), streamId, type,
              static_cast<uint16_t>(metadataBit(payload) | flagBits));
  if (requestN) {
    writer.writeBE32(static_cast<uint32_t>(*requestN));
  }
  writer.writePayloadTo(std::move(payload));
}

// Writes a record of those types as one frame or, when its payload is larger
// than kMaxFragmentSize, as fragments of at most that size, metadata first:
// the first is the record itself with FOLLOWS set in `flags` (the record's
// own), the rest are PAYLOAD frames inheriting the record's other written
// flags, with FOLLOWS on all but the last.
void writeFragmentable(FrameSerializer& writer, StreamId streamId, FrameType type,
                       const int32_t* requestN, Flags& flags, Payload&& payload) {
  const uint16_t written = recordFlagBits(type);
  if (payload.metadataAndDataSize() <= kMaxFragmentSize) {
    writeOneFrame(writer, streamId, type, flags.bits() & written, requestN, std::move(payload));
    return;
  }
  const uint16_t inherited = flags.bits() & written & ~Flags::kFollowsBit;
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  std::size_t metadataLeft = payload.metadataSize();
  queue.append(payload.moveBuffer());
  bool first = true;
  for (;;) {
    auto chunk = queue.splitAtMost(kMaxFragmentSize);
    const bool last = queue.empty();
    const std::size_t chunkMetadata = std::min<std::size_t>(metadataLeft, kMaxFragmentSize);
    metadataLeft -= chunkMetadata;
    auto fragment = Payload::makeFromMetadataAndData(std::move(chunk), chunkMetadata);
    if (first) {
      flags.follows(!last);
      writeOneFrame(writer, streamId, type, flags.bits() & written, requestN, std::move(fragment));
      first = false;
    } else {
      const uint16_t follows = last ? 0 : Flags::kFollowsBit;
      writeOneFrame(writer, streamId, FrameType::PAYLOAD, static_cast<uint16_t>(inherited | follows),
                    nullptr, std::move(fragment));
    }
    if (last) {
      return;
    }
  }
}

// Writes the header of a record of the types above into the first buffer's
// headroom when the payload may be modified in place; returns null when it
// may not.
std::unique_ptr<corval::IOBuf> serializeInPlace(StreamId streamId, FrameType type, Flags flags,
                                                const int32_t* requestN, Payload& payload) {
  const corval::IOBuf& head = payload.buffer();
  const std::size_t headerSize = requestN ? 16 : 12;
  if (!head.isManagedOne() || head.isSharedOne() ||
      payload.metadataAndDataSize() > kMaxFragmentSize || !payload.hasNonemptyMetadata() ||
      head.headroom() < headerSize) {
    return nullptr;
  }
  const std::size_t metadataSize = payload.metadataSize();
  const std::size_t length = payload.metadataAndDataSize() + headerSize - 3;
  auto chain = payload.moveBuffer();
  chain->prepend(headerSize);
  uint8_t* p = chain->writableData();
  auto put24 = [&p](uint64_t v) {
    *p++ = static_cast<uint8_t>(v >> 16);
    *p++ = static_cast<uint8_t>(v >> 8);
    *p++ = static_cast<uint8_t>(v);
  };
  auto put32 = [&p](uint32_t v) {
    *p++ = static_cast<uint8_t>(v >> 24);
    *p++ = static_cast<uint8_t>(v >> 16);
    *p++ = static_cast<uint8_t>(v >> 8);
    *p++ = static_cast<uint8_t>(v);
  };
  const uint16_t word = static_cast<uint16_t>(typeWord(type) | Flags::kMetadataBit |
                                              (flags.bits() & recordFlagBits(type)));
  put24(length);
  put32(streamId);
  *p++ = static_cast<uint8_t>(word >> 8);
  *p++ = static_cast<uint8_t>(word);
  if (requestN) {
    put32(static_cast<uint32_t>(*requestN));
  }
  put24(metadataSize);
  return chain;
}

template <class Frame>
std::unique_ptr<corval::IOBuf> serializeWithNewSerializer(Frame&& frame) {
  FrameSerializer writer;
  std::move(frame).serializeInto(writer);
  return writer.move();
}

struct Header {
  StreamId streamId;
  Flags flags;
};

Header readHeader(corval::io::Cursor& cursor) {
  Header h;
  h.streamId = readStreamId(cursor);
  h.flags = readFrameTypeAndFlags(cursor).second;
  return h;
}

// Reads the header of a whole frame buffer, then the rest through the
// record's (stream id, flags, cursor, frame) constructor.
template <class Frame>
Frame readWholeFrame(std::unique_ptr<corval::IOBuf> frame) {
  corval::io::Cursor cursor(frame.get());
  const Header h = readHeader(cursor);
  return Frame(h.streamId, h.flags, cursor, std::move(frame));
}

// Drops the first `n` bytes of `frame`.
std::unique_ptr<corval::IOBuf> dropFront(std::unique_ptr<corval::IOBuf> frame, std::size_t n) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  queue.append(std::move(frame));
  queue.trimStart(n);
  auto rest = queue.move();
  return rest ? std::move(rest) : std::make_unique<corval::IOBuf>();
}

}  // namespace

// SETUP

SetupFrame::SetupFrame(Payload&& payload, bool resumeEnable, std::string resumeIdentificationToken)
    : token_(std::move(resumeIdentificationToken)), payload_(std::move(payload)) {
  flags_.resumeEnable(resumeEnable);
}

SetupFrame::SetupFrame(std::unique_ptr<corval::IOBuf> frame) {
  corval::io::Cursor cursor(frame.get());
  const StreamId streamId = readStreamId(cursor);
  if (streamId != 0) {
    throw std::runtime_error(fmt::format("SETUP frame has non zero stream id {}", streamId));
  }
  flags_ = readFrameTypeAndFlags(cursor).second;
  const uint16_t major = cursor.readBE<uint16_t>();
  const uint16_t minor = cursor.readBE<uint16_t>();
  if (major != kMajorVersion || minor != kMinorVersion) {
    throw std::runtime_error(
        fmt::format("SETUP frame received with unsupported version {}.{}", major, minor));
  }
  cursor.skip(8);
  if (flags_.resumeEnable()) {
    cursor.skip(cursor.readBE<uint16_t>());
  }
  cursor.skip(cursor.read<uint8_t>());
  cursor.skip(cursor.read<uint8_t>());
  payload_ = readPayload(flags_.metadata(), cursor, std::move(frame));
}

void SetupFrame::serializeInto(FrameSerializer& writer) && {
  const bool resume = flags_.resumeEnable();
  const uint64_t length =
      (resume ? 42 + token_.size() : 40) + payloadLength(payload_);
  if (resume && token_.size() > 0xFFFF) {
    throw std::runtime_error("Resume token too large.");
  }
  checkFitsLengthField(length);
  writeHeader(writer, length, 0, FrameType::SETUP,
              static_cast<uint16_t>(metadataBit(payload_) | (resume ? Flags::kResumeEnableBit : 0)));
  writer.writeBE16(kMajorVersion);
  writer.writeBE16(kMinorVersion);
  writer.writeBE32(kMaxTime);
  writer.writeBE32(kMaxTime);
  if (resume) {
    writer.writeBE16(static_cast<uint16_t>(token_.size()));
    writer.writeBytes(token_);
  }
  for (int i = 0; i < 2; ++i) {
    const uint8_t size = static_cast<uint8_t>(kMimeType.size());
    writer.writeBytes(std::string_view(reinterpret_cast<const char*>(&size), 1));
    writer.writeBytes(kMimeType);
  }
  writer.writePayloadTo(std::move(payload_));
}

std::unique_ptr<corval::IOBuf> SetupFrame::serialize() && {
  return serializeWithNewSerializer(std::move(*this));
}

// REQUEST_RESPONSE, REQUEST_FNF

template <FrameType kType>
SimpleRequestFrame<kType>::SimpleRequestFrame(std::unique_ptr<corval::IOBuf> frame)
    : SimpleRequestFrame(readWholeFrame<SimpleRequestFrame>(std::move(frame))) {}

template <FrameType kType>
SimpleRequestFrame<kType>::SimpleRequestFrame(StreamId streamId, Flags flags,
                                              corval::io::Cursor& cursor,
                                              std::unique_ptr<corval::IOBuf> frame)
    : streamId_(streamId), flags_(flags),
      payload_(readPayload(flags.metadata(), cursor, std::move(frame))) {}

template <FrameType kType>
void SimpleRequestFrame<kType>::serializeInto(FrameSerializer& writer) && {
  writeFragmentable(writer, streamId_, kType, nullptr, flags_, std::move(payload_));
}

template <FrameType kType>
std::unique_ptr<corval::IOBuf> SimpleRequestFrame<kType>::serialize() && {
  if (auto chain = serializeInPlace(streamId_, kType, flags_, nullptr, payload_)) {
    return chain;
  }
  return serializeWithNewSerializer(std::move(*this));
}

template class SimpleRequestFrame<FrameType::REQUEST_RESPONSE>;
template class SimpleRequestFrame<FrameType::REQUEST_FNF>;

// REQUEST_STREAM, REQUEST_CHANNEL

template <FrameType kType>
CreditRequestFrame<kType>::CreditRequestFrame(StreamId streamId, Payload&& payload,
                                              int32_t initialRequestN, Flags flags)
    : streamId_(streamId), initialRequestN_(initialRequestN), flags_(flags),
      payload_(std::move(payload)) {
  if (initialRequestN <= 0) {
    throw std::logic_error(kType == FrameType::REQUEST_STREAM
                               ? "RequestStreamFrame's initialRequestN MUST be > 0"
                               : "RequestChannelFrame's initialRequestN MUST be > 0");
  }
}

template <FrameType kType>
CreditRequestFrame<kType>::CreditRequestFrame(std::unique_ptr<corval::IOBuf> frame)
    : CreditRequestFrame(readWholeFrame<CreditRequestFrame>(std::move(frame))) {}

template <FrameType kType>
CreditRequestFrame<kType>::CreditRequestFrame(StreamId streamId, Flags flags,
                                              corval::io::Cursor& cursor,
                                              std::unique_ptr<corval::IOBuf> frame)
    : streamId_(streamId), initialRequestN_(static_cast<int32_t>(cursor.readBE<uint32_t>())),
      flags_(flags), payload_(readPayload(flags.metadata(), cursor, std::move(frame))) {}

template <FrameType kType>
void CreditRequestFrame<kType>::serializeInto(FrameSerializer& writer) && {
  writeFragmentable(writer, streamId_, kType, &initialRequestN_, flags_, std::move(payload_));
}

template <FrameType kType>
std::unique_ptr<corval::IOBuf> CreditRequestFrame<kType>::serialize() && {
  if (auto chain = serializeInPlace(streamId_, kType, flags_, &initialRequestN_, payload_)) {
    return chain;
  }
  return serializeWithNewSerializer(std::move(*this));
}

template class CreditRequestFrame<FrameType::REQUEST_STREAM>;
template class CreditRequestFrame<FrameType::REQUEST_CHANNEL>;

// REQUEST_N

RequestNFrame::RequestNFrame(std::unique_ptr<corval::IOBuf> frame) : streamId_(0), requestN_(0) {
  corval::io::Cursor cursor(frame.get());
  streamId_ = readHeader(cursor).streamId;
  requestN_ = static_cast<int32_t>(cursor.readBE<uint32_t>());
}

RequestNFrame::RequestNFrame(StreamId streamId, Flags, corval::io::Cursor& cursor)
    : streamId_(streamId), requestN_(static_cast<int32_t>(cursor.readBE<uint32_t>())) {}

void RequestNFrame::serializeInto(FrameSerializer& writer) && {
  writeHeader(writer, 10, streamId_, FrameType::REQUEST_N, 0);
  writer.writeBE32(static_cast<uint32_t>(requestN_));
}

std::unique_ptr<corval::IOBuf> RequestNFrame::serialize() && {
  return serializeWithNewSerializer(std::move(*this));
}

// CANCEL

CancelFrame::CancelFrame(std::unique_ptr<corval::IOBuf> frame) : streamId_(0) {
  corval::io::Cursor cursor(frame.get());
  streamId_ = readHeader(cursor).streamId;
}

void CancelFrame::serializeInto(FrameSerializer& writer) && {
  writeHeader(writer, 6, streamId_, FrameType::CANCEL, 0);
}

std::unique_ptr<corval::IOBuf> CancelFrame::serialize() && {
  return serializeWithNewSerializer(std::move(*this));
}

// PAYLOAD

PayloadFrame::PayloadFrame(std::unique_ptr<corval::IOBuf> frame)
    : PayloadFrame(readWholeFrame<PayloadFrame>(std::move(frame))) {}

PayloadFrame::PayloadFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor,
                           std::unique_ptr<corval::IOBuf> frame)
    : streamId_(streamId), flags_(flags),
      payload_(readPayload(flags.metadata(), cursor, std::move(frame))) {}

void PayloadFrame::serializeInto(FrameSerializer& writer) && {
  writeFragmentable(writer, streamId_, FrameType::PAYLOAD, nullptr, flags_, std::move(payload_));
}

std::unique_ptr<corval::IOBuf> PayloadFrame::serialize() && {
  if (auto chain = serializeInPlace(streamId_, FrameType::PAYLOAD, flags_, nullptr, payload_)) {
    return chain;
  }
  return serializeWithNewSerializer(std::move(*this));
}

// ERROR

ErrorFrame::ErrorFrame(std::unique_ptr<corval::IOBuf> frame)
    : ErrorFrame(readWholeFrame<ErrorFrame>(std::move(frame))) {}

ErrorFrame::ErrorFrame(StreamId streamId, Flags, corval::io::Cursor& cursor,
                       std::unique_ptr<corval::IOBuf> frame)
    : streamId_(streamId), errorCode_(static_cast<ErrorCode>(cursor.readBE<uint32_t>())) {
  // Error frames carry no metadata, whatever their flags say.
  payload_ = Payload::makeFromData(dropFront(std::move(frame), cursor.getCurrentPosition()));
}

void ErrorFrame::serializeInto(FrameSerializer& writer) && {
  const uint64_t length = 10 + payload_.metadataAndDataSize();
  checkFitsLengthField(length);
  writeHeader(writer, length, streamId_, FrameType::ERROR, 0);
  writer.writeBE32(static_cast<uint32_t>(errorCode_));
  writer.writeChain(payload_.moveBuffer());
}

std::unique_ptr<corval::IOBuf> ErrorFrame::serialize() && {
  return serializeWithNewSerializer(std::move(*this));
}

// METADATA_PUSH

MetadataPushFrame::MetadataPushFrame(std::unique_ptr<corval::IOBuf> metadata)
    : metadata_(metadata ? std::move(metadata) : std::make_unique<corval::IOBuf>()) {}

MetadataPushFrame MetadataPushFrame::fromFrame(std::unique_ptr<corval::IOBuf> frame) {
  corval::io::Cursor cursor(frame.get());
  readHeader(cursor);
  return MetadataPushFrame(dropFront(std::move(frame), cursor.getCurrentPosition()));
}

void MetadataPushFrame::serializeInto(FrameSerializer& writer) && {
  const uint64_t length = 6 + metadata_->computeChainDataLength();
  checkFitsLengthField(length);
  writeHeader(writer, length, 0, FrameType::METADATA_PUSH, Flags::kMetadataBit);
  writer.writeChain(std::move(metadata_));
  metadata_ = std::make_unique<corval::IOBuf>();
}

std::unique_ptr<corval::IOBuf> MetadataPushFrame::serialize() && {
  return serializeWithNewSerializer(std::move(*this));
}

// KEEPALIVE

KeepAliveFrame::KeepAliveFrame(std::unique_ptr<corval::IOBuf> frame) {
  corval::io::Cursor cursor(frame.get());
  flags_ = readHeader(cursor).flags;
  cursor.skip(8);
  data_ = dropFront(std::move(frame), cursor.getCurrentPosition());
}

void KeepAliveFrame::serializeInto(FrameSerializer& writer) && {
  const uint64_t length = 14 + (data_ ? data_->computeChainDataLength() : 0);
  checkFitsLengthField(length);
  writeHeader(writer, length, 0, FrameType::KEEPALIVE, flags_.bits());
  writer.writeBE64(0);
  if (data_ && !data_->empty()) {
    writer.writeChain(std::move(data_));
  }
}

std::unique_ptr<corval::IOBuf> KeepAliveFrame::serialize() && {
  return serializeWithNewSerializer(std::move(*this));
}

// EXT

ExtFrame::ExtFrame(std::unique_ptr<corval::IOBuf> frame)
    : ExtFrame(readWholeFrame<ExtFrame>(std::move(frame))) {}

ExtFrame::ExtFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor,
                   std::unique_ptr<corval::IOBuf> frame)
    : streamId_(streamId), flags_(flags), extFrameType_(readExtFrameType(cursor)),
      payload_(readPayload(flags.metadata(), cursor, std::move(frame))) {}

void ExtFrame::serializeInto(FrameSerializer& writer) && {
  if (payload_.metadataAndDataSize() >= kMaxFragmentSize) {
    throw std::runtime_error("EXT frame payload too large.");
  }
  flags_.metadata(payload_.hasNonemptyMetadata());
  writeHeader(writer, 10 + payloadLength(payload_), streamId_, FrameType::EXT, flags_.bits());
  writer.writeBE32(static_cast<uint32_t>(extFrameType_));
  writer.writePayloadTo(std::move(payload_));
}

std::unique_ptr<corval::IOBuf> ExtFrame::serialize() && {
  return serializeWithNewSerializer(std::move(*this));
}

}  // namespace apache::thrift::rocket
