#pragma once
// One record per Rocket frame type. Each record is written with
// serializeInto (appending to a FrameSerializer) or serialize (a new chain
// holding the frame, or all its fragments back to back), and is read from a
// received frame buffer: a chain starting at the stream id, the 3-byte
// length field already removed. Readers throw on malformed input
// (std::runtime_error for bad header fields, std::out_of_range for
// truncated frames). Records are moved, never copied.
#include <cstdint>
#include <memory>
#include <string>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp2/transport/rocket/framing/ErrorCode.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Flags.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameType.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Payload.h"

namespace apache::thrift::rocket {

class FrameSerializer;

class SetupFrame {
 public:
  explicit SetupFrame(Payload&& payload, bool resumeEnable = false,
                      std::string resumeIdentificationToken = {});
  // Throws std::runtime_error for a non-zero stream id or a version other than 1.0.
  explicit SetupFrame(std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return FrameType::SETUP; }
  Flags flags() const noexcept { return flags_; }
  bool resumeEnable() const noexcept { return flags_.resumeEnable(); }
  const std::string& resumeIdentificationToken() const noexcept { return token_; }
  const Payload& payload() const noexcept { return payload_; }
  Payload& payload() noexcept { return payload_; }

  // Throws std::runtime_error when the frame would not fit the length field.
  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  Flags flags_;
  std::string token_;
  Payload payload_;
};

// REQUEST_RESPONSE and REQUEST_FNF share their layout.
template <FrameType kType>
class SimpleRequestFrame {
 public:
  SimpleRequestFrame(StreamId streamId, Payload&& payload, Flags flags = Flags::none())
      : streamId_(streamId), flags_(flags), payload_(std::move(payload)) {}
  explicit SimpleRequestFrame(std::unique_ptr<corval::IOBuf> frame);
  SimpleRequestFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor,
                     std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return kType; }
  StreamId streamId() const noexcept { return streamId_; }
  Flags flags() const noexcept { return flags_; }
  bool hasFollows() const noexcept { return flags_.follows(); }
  const Payload& payload() const noexcept { return payload_; }
  Payload& payload() noexcept { return payload_; }

  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  StreamId streamId_;
  Flags flags_;
  Payload payload_;
};

using RequestResponseFrame = SimpleRequestFrame<FrameType::REQUEST_RESPONSE>;
using RequestFnfFrame = SimpleRequestFrame<FrameType::REQUEST_FNF>;

// REQUEST_STREAM and REQUEST_CHANNEL share their layout.
template <FrameType kType>
class CreditRequestFrame {
 public:
  // Throws std::logic_error when initialRequestN is not positive.
  CreditRequestFrame(StreamId streamId, Payload&& payload, int32_t initialRequestN,
                     Flags flags = Flags::none());
  explicit CreditRequestFrame(std::unique_ptr<corval::IOBuf> frame);
  CreditRequestFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor,
                     std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return kType; }
  StreamId streamId() const noexcept { return streamId_; }
  Flags flags() const noexcept { return flags_; }
  bool hasFollows() const noexcept { return flags_.follows(); }
  bool hasComplete() const noexcept { return flags_.complete(); }
  int32_t initialRequestN() const noexcept { return initialRequestN_; }
  const Payload& payload() const noexcept { return payload_; }
  Payload& payload() noexcept { return payload_; }

  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  StreamId streamId_;
  int32_t initialRequestN_;
  Flags flags_;
  Payload payload_;
};

using RequestStreamFrame = CreditRequestFrame<FrameType::REQUEST_STREAM>;
using RequestChannelFrame = CreditRequestFrame<FrameType::REQUEST_CHANNEL>;

class RequestNFrame {
 public:
  RequestNFrame(StreamId streamId, int32_t requestN) : streamId_(streamId), requestN_(requestN) {}
  explicit RequestNFrame(std::unique_ptr<corval::IOBuf> frame);
  RequestNFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor);

  static constexpr FrameType frameType() noexcept { return FrameType::REQUEST_N; }
  StreamId streamId() const noexcept { return streamId_; }
  int32_t requestN() const noexcept { return requestN_; }

  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  StreamId streamId_;
  int32_t requestN_;
};

class CancelFrame {
 public:
  explicit CancelFrame(StreamId streamId) : streamId_(streamId) {}
  explicit CancelFrame(std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return FrameType::CANCEL; }
  StreamId streamId() const noexcept { return streamId_; }

  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  StreamId streamId_;
};

class PayloadFrame {
 public:
  PayloadFrame(StreamId streamId, Payload&& payload, Flags flags)
      : streamId_(streamId), flags_(flags), payload_(std::move(payload)) {}
  explicit PayloadFrame(std::unique_ptr<corval::IOBuf> frame);
  PayloadFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor,
               std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return FrameType::PAYLOAD; }
  StreamId streamId() const noexcept { return streamId_; }
  Flags flags() const noexcept { return flags_; }
  bool hasFollows() const noexcept { return flags_.follows(); }
  bool hasComplete() const noexcept { return flags_.complete(); }
  bool hasNext() const noexcept { return flags_.next(); }
  const Payload& payload() const noexcept { return payload_; }
  Payload& payload() noexcept { return payload_; }

  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  StreamId streamId_;
  Flags flags_;
  Payload payload_;
};

class ErrorFrame {
 public:
  ErrorFrame(StreamId streamId, ErrorCode errorCode, Payload&& payload)
      : streamId_(streamId), errorCode_(errorCode), payload_(std::move(payload)) {}
  explicit ErrorFrame(std::unique_ptr<corval::IOBuf> frame);
  ErrorFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor,
             std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return FrameType::ERROR; }
  StreamId streamId() const noexcept { return streamId_; }
  ErrorCode errorCode() const noexcept { return errorCode_; }
  const Payload& payload() const noexcept { return payload_; }
  Payload& payload() noexcept { return payload_; }

  // Throws std::runtime_error when the frame would not fit the length field.
  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  StreamId streamId_;
  ErrorCode errorCode_;
  Payload payload_;
};

class MetadataPushFrame {
 public:
  // A frame to send; a null chain is an empty one.
  explicit MetadataPushFrame(std::unique_ptr<corval::IOBuf> metadata);
  // A received frame: everything after the type word is the metadata.
  static MetadataPushFrame fromFrame(std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return FrameType::METADATA_PUSH; }
  static constexpr StreamId streamId() noexcept { return 0; }
  const corval::IOBuf& metadata() const noexcept { return *metadata_; }
  std::unique_ptr<corval::IOBuf> moveMetadata() noexcept { return std::move(metadata_); }

  // Throws std::runtime_error when the frame would not fit the length field.
  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  std::unique_ptr<corval::IOBuf> metadata_;
};

class KeepAliveFrame {
 public:
  KeepAliveFrame(Flags flags, std::unique_ptr<corval::IOBuf> data)
      : flags_(flags), data_(std::move(data)) {}
  explicit KeepAliveFrame(std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return FrameType::KEEPALIVE; }
  Flags flags() const noexcept { return flags_; }
  const corval::IOBuf* data() const noexcept { return data_.get(); }

  // Throws std::runtime_error when the frame would not fit the length field.
  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  Flags flags_;
  std::unique_ptr<corval::IOBuf> data_;
};

class ExtFrame {
 public:
  ExtFrame(StreamId streamId, Payload&& payload, Flags flags, ExtFrameType extFrameType)
      : streamId_(streamId), flags_(flags), extFrameType_(extFrameType),
        payload_(std::move(payload)) {}
  explicit ExtFrame(std::unique_ptr<corval::IOBuf> frame);
  ExtFrame(StreamId streamId, Flags flags, corval::io::Cursor& cursor,
           std::unique_ptr<corval::IOBuf> frame);

  static constexpr FrameType frameType() noexcept { return FrameType::EXT; }
  StreamId streamId() const noexcept { return streamId_; }
  Flags flags() const noexcept { return flags_; }
  bool hasIgnore() const noexcept { return flags_.ignore(); }
  ExtFrameType extFrameType() const noexcept { return extFrameType_; }
  const Payload& payload() const noexcept { return payload_; }
  Payload& payload() noexcept { return payload_; }

  // Throws std::runtime_error "EXT frame payload too large." for payloads
  // of kMaxFragmentSize bytes or more, before anything is written.
  void serializeInto(FrameSerializer& writer) &&;
  std::unique_ptr<corval::IOBuf> serialize() &&;

 private:
  StreamId streamId_;
  Flags flags_;
  ExtFrameType extFrameType_;
  Payload payload_;
};

}  // namespace apache::thrift::rocket
