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

// Splits `payload` into fragments of at most kMaxFragmentSize bytes,
// metadata first. `writeFirst(payload, follows)` writes the first fragment
// as the original frame; the rest go out as PAYLOAD frames with `inherited`
// flags plus FOLLOWS on all but the last.
template <class WriteFirst>
void writeFragmented(FrameSerializer& writer, StreamId streamId, Payload&& payload,
                     Flags inherited, WriteFirst&& writeFirst) {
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
      writeFirst(std::move(fragment), !last);
      first = false;
    } else {
      Flags flags = inherited;
      flags.follows(!last);
      PayloadFrame(streamId, std::move(fragment), flags).serializeInto(writer);
    }
    if (last) {
      return;
    }
  }
}

// Writes the header into the first buffer's headroom when the payload may
// be modified in place; returns null when it may not.
std::unique_ptr<corval::IOBuf> serializeInPlace(StreamId streamId, FrameType type,
                                                uint16_t flagBits, const int32_t* requestN,
                                                Payload& payload) {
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
  const uint16_t word = static_cast<uint16_t>(typeWord(type) | Flags::kMetadataBit | flagBits);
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
    : streamId_(0) {
  corval::io::Cursor cursor(frame.get());
  const Header h = readHeader(cursor);
  streamId_ = h.streamId;
  flags_ = h.flags;
  payload_ = readPayload(flags_.metadata(), cursor, std::move(frame));
}

template <FrameType kType>
SimpleRequestFrame<kType>::SimpleRequestFrame(StreamId streamId, Flags flags,
                                              corval::io::Cursor& cursor,
                                              std::unique_ptr<corval::IOBuf> frame)
    : streamId_(streamId), flags_(flags),
      payload_(readPayload(flags.metadata(), cursor, std::move(frame))) {}

template <FrameType kType>
void SimpleRequestFrame<kType>::serializeInto(FrameSerializer& writer) && {
  auto writeOne = [&writer, this](Payload&& payload, Flags flags) {
    const uint16_t bits = static_cast<uint16_t>(metadataBit(payload) |
                                                (flags.follows() ? Flags::kFollowsBit : 0));
    writeHeader(writer, 6 + payloadLength(payload), streamId_, kType, bits);
    writer.writePayloadTo(std::move(payload));
  };
  if (payload_.metadataAndDataSize() > kMaxFragmentSize) {
    writeFragmented(writer, streamId_, std::move(payload_), Flags::none(),
                    [&](Payload&& fragment, bool follows) {
                      flags_.follows(follows);
                      writeOne(std::move(fragment), flags_);
                    });
    return;
  }
  writeOne(std::move(payload_), flags_);
}

template <FrameType kType>
std::unique_ptr<corval::IOBuf> SimpleRequestFrame<kType>::serialize() && {
  const uint16_t bits = flags_.follows() ? Flags::kFollowsBit : 0;
  if (auto chain = serializeInPlace(streamId_, kType, bits, nullptr, payload_)) {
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
    : streamId_(0), initialRequestN_(0) {
  corval::io::Cursor cursor(frame.get());
  const Header h = readHeader(cursor);
  streamId_ = h.streamId;
  flags_ = h.flags;
  initialRequestN_ = static_cast<int32_t>(cursor.readBE<uint32_t>());
  payload_ = readPayload(flags_.metadata(), cursor, std::move(frame));
}

template <FrameType kType>
CreditRequestFrame<kType>::CreditRequestFrame(StreamId streamId, Flags flags,
                                              corval::io::Cursor& cursor,
                                              std::unique_ptr<corval::IOBuf> frame)
    : streamId_(streamId), initialRequestN_(static_cast<int32_t>(cursor.readBE<uint32_t>())),
      flags_(flags), payload_(readPayload(flags.metadata(), cursor, std::move(frame))) {}

template <FrameType kType>
void CreditRequestFrame<kType>::serializeInto(FrameSerializer& writer) && {
  constexpr bool kChannel = kType == FrameType::REQUEST_CHANNEL;
  auto writeOne = [&writer, this](Payload&& payload, Flags flags) {
    uint16_t bits = static_cast<uint16_t>(metadataBit(payload) |
                                          (flags.follows() ? Flags::kFollowsBit : 0));
    if (kChannel && flags.complete()) {
      bits |= Flags::kCompleteBit;
    }
    writeHeader(writer, 10 + payloadLength(payload), streamId_, kType, bits);
    writer.writeBE32(static_cast<uint32_t>(initialRequestN_));
    writer.writePayloadTo(std::move(payload));
  };
  if (payload_.metadataAndDataSize() > kMaxFragmentSize) {
    Flags inherited;
    inherited.complete(kChannel && flags_.complete());
    writeFragmented(writer, streamId_, std::move(payload_), inherited,
                    [&](Payload&& fragment, bool follows) {
                      flags_.follows(follows);
                      writeOne(std::move(fragment), flags_);
                    });
    return;
  }
  writeOne(std::move(payload_), flags_);
}

template <FrameType kType>
std::unique_ptr<corval::IOBuf> CreditRequestFrame<kType>::serialize() && {
  uint16_t bits = flags_.follows() ? Flags::kFollowsBit : 0;
  if (kType == FrameType::REQUEST_CHANNEL && flags_.complete()) {
    bits |= Flags::kCompleteBit;
  }
  if (auto chain = serializeInPlace(streamId_, kType, bits, &initialRequestN_, payload_)) {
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

PayloadFrame::PayloadFrame(std::unique_ptr<corval::IOBuf> frame) : streamId_(0) {
  corval::io::Cursor cursor(frame.get());
  const Header h = readHeader(cursor);
  streamId_ = h.streamId;
  flags_ = h.flags;
  payload_ = readPayload(flags_.metadata(), cursor, std::move(frame));
}

PayloadFrame::PayloadFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor,
                           std::unique_ptr<corval::IOBuf> frame)
    : streamId_(streamId), flags_(flags),
      payload_(readPayload(flags.metadata(), cursor, std::move(frame))) {}

void PayloadFrame::serializeInto(FrameSerializer& writer) && {
  auto writeOne = [&writer, this](Payload&& payload, Flags flags) {
    const uint16_t bits = static_cast<uint16_t>(
        metadataBit(payload) | (flags.follows() ? Flags::kFollowsBit : 0) |
        (flags.complete() ? Flags::kCompleteBit : 0) | (flags.next() ? Flags::kNextBit : 0));
    writeHeader(writer, 6 + payloadLength(payload), streamId_, FrameType::PAYLOAD, bits);
    writer.writePayloadTo(std::move(payload));
  };
  if (payload_.metadataAndDataSize() > kMaxFragmentSize) {
    Flags inherited;
    inherited.complete(flags_.complete()).next(flags_.next());
    writeFragmented(writer, streamId_, std::move(payload_), inherited,
                    [&](Payload&& fragment, bool follows) {
                      flags_.follows(follows);
                      writeOne(std::move(fragment), flags_);
                    });
    return;
  }
  writeOne(std::move(payload_), flags_);
}

std::unique_ptr<corval::IOBuf> PayloadFrame::serialize() && {
  const uint16_t bits = static_cast<uint16_t>((flags_.follows() ? Flags::kFollowsBit : 0) |
                                              (flags_.complete() ? Flags::kCompleteBit : 0) |
                                              (flags_.next() ? Flags::kNextBit : 0));
  if (auto chain = serializeInPlace(streamId_, FrameType::PAYLOAD, bits, nullptr, payload_)) {
    return chain;
  }
  return serializeWithNewSerializer(std::move(*this));
}

// ERROR

ErrorFrame::ErrorFrame(std::unique_ptr<corval::IOBuf> frame)
    : streamId_(0), errorCode_(ErrorCode::RESERVED) {
  corval::io::Cursor cursor(frame.get());
  const Header h = readHeader(cursor);
  *this = ErrorFrame(h.streamId, h.flags, cursor, std::move(frame));
}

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
    : streamId_(0), extFrameType_(ExtFrameType::UNKNOWN) {
  corval::io::Cursor cursor(frame.get());
  const Header h = readHeader(cursor);
  *this = ExtFrame(h.streamId, h.flags, cursor, std::move(frame));
}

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
