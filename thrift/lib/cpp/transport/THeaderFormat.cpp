// The header frame format of THeader: client-type detection, cutting one
// message out of a byte queue, parsing the header section, and framing an
// outgoing message.

#include <cstring>
#include <string>

#include <fmt/format.h>
#include <glog/logging.h>

#include "corval/io/Cursor.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp/protocol/TBinaryProtocol.h"
#include "thrift/lib/cpp/protocol/TCompactProtocol.h"
#include "thrift/lib/cpp/transport/THeader.h"
#include "thrift/lib/cpp/transport/TMemoryBuffer.h"
#include "thrift/lib/cpp/transport/TTransportException.h"
#include "thrift/lib/cpp/util/THttpClientParser.h"
#include "thrift/lib/cpp2/protocol/ProtocolErrors.h"

namespace apache::thrift::transport {

namespace {

// Cuts one Thrift message at a time out of a byte queue and frames outgoing payloads. removeHeader
// classifies the data by its first word or, behind a length field, by its second; cutFrame takes
// the plain formats and readHeaderFormat parses frames with a header section. While bytes are
// short, removeHeader returns null and sets needed, and the caller retries with a longer queue.
// Reading leaves clientType_, protoId_ and the write transforms behind, and addHeader uses them to
// choose the format of what it sends.
constexpr std::uint32_t kHeaderMagic = 0x0FFF;
// The low 16 bits are left out of the comparison because the binary protocol keeps the message
// type there: 0x80010001 and 0x80010002 both match.
constexpr std::uint32_t kBinaryVersionMask = 0xFFFF0000;
constexpr std::uint32_t kBinaryVersion1 = 0x80010000;
// The text words hold ASCII in wire order with the first character in the top byte, so they match
// only words read big-endian.
constexpr std::uint32_t kHttpGet = 0x47455420;        // "GET "
constexpr std::uint32_t kHttpHead = 0x48454144;       // "HEAD"
constexpr std::uint32_t kHttpPost = 0x504F5354;       // "POST"
constexpr std::uint32_t kHttpReply = 0x48545450;      // "HTTP"
constexpr std::uint32_t kBigFrameMagic = 0x42494746;  // "BIGF"
constexpr std::uint32_t kAsciiTagA = 0x61702048;
constexpr std::uint32_t kAsciiTagB = 0x6C6C6F63;
// Adds up as 2 + 2 + 4 + 2; the length field in front of the frame is not counted.
constexpr std::size_t kHeaderFixedBytes = 10;  // magic, flags, sequence id, header size

bool isBinaryVersion(std::uint32_t word) { return (word & kBinaryVersionMask) == kBinaryVersion1; }

// Unsigned LEB128 of at most `maxBytes` bytes; longer fails with
// std::out_of_range "invalid varint read".
std::uint64_t readVarint(corval::io::Cursor& cursor, int maxBytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < maxBytes; ++i) {
    auto byte = cursor.read<std::uint8_t>();
    // The lowest seven bits come first: bytes 0xAC 0x02 give 44 + (2 << 7) = 300.
    value |= std::uint64_t{byte & 0x7FU} << (7 * i);
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  util::throwInvalidVarint();
}

// Writes up to ten bytes for a 64-bit value and returns the position after them. There is no
// bounds check, so the caller must have reserved the room. 300 becomes 0xAC 0x02.
std::uint8_t* writeVarint(std::uint8_t* p, std::uint64_t value) {
  while (value >= 0x80) {
    *p++ = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(value);
  return p;
}

// Shifts rather than a memory copy give big-endian order on any host; the wider writers below work
// the same way.
std::uint8_t* writeBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
  return p + 2;
}

std::uint8_t* writeBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) {
    *p++ = static_cast<std::uint8_t>(v >> (8 * i));
  }
  return p;
}

std::uint8_t* writeBE64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    *p++ = static_cast<std::uint8_t>(v >> (8 * i));
  }
  return p;
}

std::string readHeaderString(corval::io::Cursor& cursor, std::size_t frameLength) {
  auto length = static_cast<std::size_t>(readVarint(cursor, 5));
  // The position counts from the start of the frame, so the cursor must have been created there
  // and not at the header section.
  std::size_t remaining = frameLength - cursor.getCurrentPosition();
  // The length comes from the peer and is checked before a string of that size is built. A length
  // equal to the remainder is accepted.
  if (length > remaining) {
    throw TTransportException(
        TTransportException::CORRUPTED_DATA,
        fmt::format("String size {} is larger than available {} bytes", length, remaining));
  }
  return cursor.readFixedString(length);
}

void readKeyValues(corval::io::Cursor& cursor, std::size_t frameLength, StringToStringMap& out) {
  std::uint64_t count = readVarint(cursor, 5);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string key = readHeaderString(cursor, frameLength);
    std::string value = readHeaderString(cursor, frameLength);
    // A key that occurs twice keeps its last value, and a persistent header sent again replaces
    // the one stored earlier.
    out[std::move(key)] = std::move(value);
  }
}

// Writes the id, the pair count, then length-prefixed keys and values, the layout readKeyValues
// expects after the id. An empty map writes nothing, not even the id. Room must have been reserved
// through estimateHeaderSize.
std::uint8_t* writeInfoBlock(std::uint8_t* p, std::uint32_t infoId,
                             const StringToStringMap& headers) {
  if (headers.empty()) {
    return p;
  }
  p = writeVarint(p, infoId);
  p = writeVarint(p, headers.size());
  for (const auto& [key, value] : headers) {
    p = writeVarint(p, key.size());
    std::memcpy(p, key.data(), key.size());
    p += key.size();
    p = writeVarint(p, value.size());
    std::memcpy(p, value.data(), value.size());
    p += value.size();
  }
  return p;
}

[[noreturn]] void throwTooLarge(std::uint32_t word) {
  // The parenthesis stays open here; the throw at the end closes it after the optional ASCII text.
  std::string message =
      fmt::format("Header transport frame is too large: {} (hex 0x{:08x}", word, word);
  char text[4] = {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
                  static_cast<char>(word >> 8), static_cast<char>(word)};
  bool ascii = true;
  for (int i = 0; i < 4; ++i) {
    auto c = static_cast<std::uint8_t>(text[i]);
    if (c >= 0x80 || (i > 0 && c < 0x20)) {
      ascii = false;
    }
  }
  if (ascii) {
    message += ", ascii '" + std::string(text, 4) + "'";
  }
  throw TTransportException(TTransportException::INVALID_FRAME_SIZE, message + ")");
}

[[noreturn]] void throwAsciiRequest(const corval::IOBuf& front) {
  std::string text;
  corval::io::Cursor cursor(&front);
  // A new cursor starts again at the first word, so the quote includes the bytes already examined.
  // It ends after 32 characters or at the first byte outside printable ASCII, such as a line end.
  while (text.size() < 32 && !cursor.isAtEnd()) {
    auto c = cursor.read<std::uint8_t>();
    if (c < 0x20 || c > 0x7E) {
      break;
    }
    text.push_back(static_cast<char>(c));
  }
  throw TTransportException(
      TTransportException::INVALID_FRAME_SIZE,
      "The Thrift server received an ASCII request '" + text +
          "' and safely ignored it. In all likelihood, this isn't the reason of your problem "
          "(probably a local daemon sending HTTP content to all listening ports).");
}

// Turns null into an empty buffer. To the caller of removeHeader null means that more bytes are
// needed, so an empty message must not look like that.
std::unique_ptr<corval::IOBuf> nonNull(std::unique_ptr<corval::IOBuf> buf) {
  return buf ? std::move(buf) : corval::IOBuf::create(0);
}

}  // namespace

// The top byte is the compact protocol id, and the low five bits of the next byte are the version.
// The three bits above the version are masked off: for 0x8221 in the upper half, 0x21 & 0x1F gives
// version 1.
bool THeader::isCompactMagic(std::uint32_t word) noexcept {
  std::uint32_t version = (word >> 16) & 0x1F;
  return (word >> 24) == 0x82 && (version == 1 || version == 2);
}

// Tests the very first word on the wire. Without a match the result is empty, and removeHeader
// goes on to read the word as a frame length or tag.
std::optional<std::uint32_t> THeader::detectUnframedClientType(std::uint32_t firstWord) noexcept {
  if (isBinaryVersion(firstWord)) {
    return THRIFT_UNFRAMED_BINARY_CLIENT_TYPE;
  }
  if (isCompactMagic(firstWord)) {
    return THRIFT_UNFRAMED_COMPACT_CLIENT_TYPE;
  }
  if (firstWord == kHttpGet || firstWord == kHttpHead || firstWord == kHttpPost) {
    return THRIFT_HTTP_SERVER_CLIENT_TYPE;
  }
  if (firstWord == kHttpReply) {
    return THRIFT_HTTP_CLIENT_TYPE;
  }
  return std::nullopt;
}

// Tests the word after the length field. For the header format only the upper half is the magic
// and the lower half carries flags, so 0x0FFF0001 is a header frame with flags 1.
std::uint32_t THeader::detectFramedClientType(std::uint32_t secondWord) noexcept {
  if (isBinaryVersion(secondWord)) {
    return THRIFT_FRAMED_BINARY_CLIENT_TYPE;
  }
  if (isCompactMagic(secondWord)) {
    return THRIFT_FRAMED_COMPACT_CLIENT_TYPE;
  }
  if ((secondWord >> 16) == kHeaderMagic) {
    return THRIFT_HEADER_CLIENT_TYPE;
  }
  return THRIFT_UNKNOWN_CLIENT_TYPE;
}

// The limit is inclusive: a size equal to maxFrameSize_ passes.
void THeader::checkFrameSize(std::uint64_t size) const {
  if (size > maxFrameSize_) {
    throw TTransportException(
        TTransportException::INVALID_FRAME_SIZE,
        fmt::format("Frame size {} exceeds the maximum of {}", size, maxFrameSize_));
  }
}

// Tries a forced type first, then the unframed formats, then the length field and the framed
// formats. A framed message stays in the queue until the whole frame has arrived, so a retry
// starts from the same bytes. persistentReadHeaders belongs to the caller and carries values from
// one message to the next.
std::unique_ptr<corval::IOBuf> THeader::removeHeader(corval::IOBufQueue* queue, std::size_t& needed,
                                                     StringToStringMap& persistentReadHeaders) {
  if (queue == nullptr || queue->empty()) {
    needed = 4;
    return nullptr;
  }
  const corval::IOBuf* front = queue->front();
  std::size_t avail = front->computeChainDataLength();
  needed = 0;
  if (avail < 4) {
    needed = 4 - avail;
    return nullptr;
  }
  corval::io::Cursor cursor(front);
  auto first = cursor.readBE<std::uint32_t>();
  std::size_t rest = avail - 4;

  // With a forced framed type the first word is taken as a length without the tag checks below.
  if (forceClientType_) {
    if (isFramedClientType(clientType_)) {
      checkFrameSize(first);
      if (rest < first) {
        needed = first - rest;
        return nullptr;
      }
    }
    auto message = cutFrame(clientType_, first, 4, *queue, needed);
    // Null with needed still zero means cutFrame does not handle the forced type, as with the
    // header format; normal detection then takes over.
    if (message || needed != 0) {
      return message;
    }
  }

  if (auto type = detectUnframedClientType(first)) {
    clientType_ = *type;
    // Size and length field are zero because the first word already belongs to the message and
    // must stay in the queue.
    return cutFrame(*type, 0, 0, *queue, needed);
  }

  std::size_t frameLength;
  std::size_t lengthField;
  if (first < kMaxFrameSizeField) {
    checkFrameSize(first);
    if (rest < first) {
      needed = first - rest;
      return nullptr;
    }
    frameLength = first;
    lengthField = 4;
  } else if (first == kBigFrameMagic) {
    if (!allowBigFrames_) {
      throw TTransportException(TTransportException::INVALID_FRAME_SIZE, "Big frames not allowed");
    }
    // The long prefix is 4 tag bytes plus 8 length bytes. With 9 bytes available rest is 5, and
    // needed becomes 3.
    if (rest <= 7) {
      needed = 12 - avail;
      return nullptr;
    }
    auto length = cursor.readBE<std::uint64_t>();
    checkFrameSize(length);
    // Subtracting from avail, which is at least 12 here, avoids adding 12 to a 64-bit length from
    // the peer, which could wrap around.
    if (length > avail - 12) {
      needed = static_cast<std::size_t>(length - (avail - 12));
      return nullptr;
    }
    frameLength = static_cast<std::size_t>(length);
    lengthField = 12;
  } else if (first == kAsciiTagA || first == kAsciiTagB) {
    throwAsciiRequest(*front);
  } else {
    throwTooLarge(first);
  }

  // A frame too short to hold a second word cannot be classified; reading
  // on would look at the bytes of the next frame.
  std::uint32_t second = 0;
  if (frameLength >= 4) {
    second = cursor.readBE<std::uint32_t>();
  }
  std::uint32_t type = detectFramedClientType(second);
  clientType_ = type;
  // cutFrame returns null for the header and unknown types, and both are dealt with below.
  if (auto message = cutFrame(type, frameLength, lengthField, *queue, needed)) {
    return message;
  }
  if (type == THRIFT_UNKNOWN_CLIENT_TYPE) {
    throw TTransportException(
        TTransportException::BAD_ARGS,
        fmt::format("Could not detect client transport type: magic 0x{:08x}", second));
  }
  // Below ten bytes, the sequence id and header size would be read from beyond this frame.
  if (frameLength < kHeaderFixedBytes) {
    throw TTransportException(TTransportException::INVALID_FRAME_SIZE,
                              fmt::format("Header transport frame is too small: {}", frameLength));
  }
  flags_ = static_cast<std::uint16_t>(second & 0xFFFF);
  seqId_ = cursor.readBE<std::uint32_t>();
  // Drops the length prefix but keeps the magic, because readHeaderFormat counts its offsets from
  // there.
  queue->trimStart(lengthField);
  return readHeaderFormat(queue->split(frameLength), persistentReadHeaders);
}

// Sets protoId_ where the type settles it and takes the message from the queue. For the framed
// types the caller must already have checked that size bytes follow the length field. Types
// without a case give null and leave needed alone.
std::unique_ptr<corval::IOBuf> THeader::cutFrame(std::uint32_t type, std::size_t size,
                                                 std::size_t lengthField, corval::IOBufQueue& queue,
                                                 std::size_t& needed) {
  switch (type) {
    case THRIFT_FRAMED_BINARY_CLIENT_TYPE:
    case THRIFT_FRAMED_COMPACT_CLIENT_TYPE:
      protoId_ = type == THRIFT_FRAMED_BINARY_CLIENT_TYPE ? kBinaryProtocolId : kCompactProtocolId;
      queue.trimStart(lengthField);
      return nonNull(queue.split(size));
    case THRIFT_HTTP_SERVER_CLIENT_TYPE:
      protoId_ = kBinaryProtocolId;
      // No length is known at this level, so everything queued is handed over as one message.
      return nonNull(queue.move());
    case THRIFT_UNFRAMED_BINARY_CLIENT_TYPE:
    case THRIFT_UNFRAMED_COMPACT_CLIENT_TYPE:
      protoId_ =
          type == THRIFT_UNFRAMED_BINARY_CLIENT_TYPE ? kBinaryProtocolId : kCompactProtocolId;
      return cutUnframed(queue, needed);
    case THRIFT_HTTP_CLIENT_TYPE:
      return cutHttpResponse(queue, needed);
    default:
      return nullptr;
  }
}

// Finds the end of a message that has no length on the wire by reading its envelope and skipping
// its body as a struct. protoId_ must be set first, since it picks the protocol used for the walk.
std::unique_ptr<corval::IOBuf> THeader::cutUnframed(corval::IOBufQueue& queue,
                                                    std::size_t& needed) {
  std::unique_ptr<corval::IOBuf> all = queue.move();
  // TMemoryBuffer reads one contiguous block, so a chained buffer has to be joined first.
  all->coalesce();
  std::size_t length = all->length();
  checkFrameSize(length);
  // OBSERVE leaves the bytes owned by the IOBuf, which goes back into the queue afterwards.
  TMemoryBuffer memory(all->writableData(), static_cast<std::uint32_t>(length),
                       TMemoryBuffer::OBSERVE);
  std::size_t messageSize = 0;
  bool endOfInput = false;
  try {
    std::string name;
    protocol::TMessageType messageType;
    std::int32_t seqid;
    if (protoId_ == kBinaryProtocolId) {
      protocol::TBinaryProtocol proto(&memory);
      messageSize = proto.readMessageBegin(name, messageType, seqid);
      // Envelope and body sizes add up to the length that is split off; bytes of a following
      // message stay queued.
      messageSize += proto.skip(protocol::T_STRUCT);
    } else {
      protocol::TCompactProtocol proto(&memory);
      messageSize = proto.readMessageBegin(name, messageType, seqid);
      messageSize += proto.skip(protocol::T_STRUCT);
    }
  } catch (const TTransportException& ex) {
    endOfInput = ex.getType() == TTransportException::END_OF_FILE;
  } catch (...) {
    // The bytes were moved out above and must return to the queue before the error leaves this
    // method.
    queue.append(std::move(all));
    throw;
  }
  queue.append(std::move(all));
  if (endOfInput) {
    // The queue may grow up to one frame: anything longer that still does
    // not hold a whole message is refused.
    checkFrameSize(length + 1);
    // How much is missing cannot be known without a length, so one more byte is requested and the
    // walk restarts from the beginning next time.
    needed = 1;
    return nullptr;
  }
  return nonNull(queue.split(messageSize));
}

// Feeds the queued bytes to a new parser on each call. The queue is only read until the response
// is complete, so an incomplete one is parsed again from its start.
std::unique_ptr<corval::IOBuf> THeader::cutHttpResponse(corval::IOBufQueue& queue,
                                                        std::size_t& needed) {
  util::THttpClientParser parser;
  TMemoryBuffer body;
  parser.setDataBuffer(&body);
  std::size_t fed = 0;
  bool complete = false;
  for (corval::ByteRange range : *queue.front()) {
    while (!complete && !range.empty()) {
      auto [space, room] = parser.reserveReadSpace();
      // The parser's free space may be smaller than the current range, in which case the inner
      // loop feeds the range in pieces.
      std::size_t n = std::min<std::size_t>(room, range.size());
      std::memcpy(space, range.data(), n);
      range.advance(n);
      fed += n;
      complete = parser.onBytesRead(static_cast<std::uint32_t>(n));
    }
    if (complete) {
      break;
    }
  }
  if (!complete) {
    // At least one, because zero would tell removeHeader that nothing is missing.
    needed = std::max<std::uint32_t>(parser.minBytesNeeded(), 1);
    return nullptr;
  }
  // The last piece may reach into the next response. With 500 bytes fed and 120 unparsed, 380 are
  // removed.
  queue.trimStart(fed - parser.getUnparsedDataLen());
  setReadHeaders(parser.moveReadHeaders());
  corval::ByteRange bytes = body.unreadBytes();
  // The body lives in a local buffer that ends with this call, so the result needs its own copy.
  return corval::IOBuf::copyBuffer(bytes.data(), bytes.size());
}

// Expects a frame that starts at the magic and holds at least the ten fixed bytes, as removeHeader
// ensures.
std::unique_ptr<corval::IOBuf> THeader::readHeaderFormat(std::unique_ptr<corval::IOBuf> frame,
                                                         StringToStringMap& persistentReadHeaders) {
  // Transforms and headers of the previous message must not show up in this one.
  readTrans_.clear();
  readHeaders_.reset();
  std::size_t frameLength = frame->computeChainDataLength();
  corval::io::Cursor cursor(frame.get());
  cursor.skip(8);
  auto headerWords = cursor.readBE<std::uint16_t>();
  // The size field counts 4-byte words after the fixed part: a value of 3 puts the end at 10 + 12
  // = 22, where the payload starts.
  std::size_t headerEnd = kHeaderFixedBytes + 4 * std::size_t{headerWords};
  if (headerEnd > frameLength) {
    throw TTransportException(TTransportException::INVALID_FRAME_SIZE,
                              "Header size is larger than frame");
  }
  protoId_ = static_cast<std::int16_t>(readVarint(cursor, 3));
  auto transforms = static_cast<std::uint16_t>(readVarint(cursor, 3));
  for (std::uint16_t i = 0; i < transforms; ++i) {
    auto id = static_cast<std::uint16_t>(readVarint(cursor, 5));
    readTrans_.push_back(id);
    // The peer's transforms are also registered for writing, so later messages sent from here can
    // use them.
    addWriteTransform(id);
  }
  while (cursor.getCurrentPosition() < headerEnd) {
    auto infoId = readVarint(cursor, 5);
    if (infoId == INFO_HEADERS) {
      readKeyValues(cursor, frameLength, getOrCreateReadHeaders());
    } else if (infoId == INFO_PERSISTENT_HEADERS) {
      readKeyValues(cursor, frameLength, persistentReadHeaders);
    } else {
      // An unrecognised block has no total length to skip by, so parsing stops; the trim to
      // headerEnd below passes over whatever is left.
      break;
    }
  }
  if (!persistentReadHeaders.empty()) {
    StringToStringMap& headers = getOrCreateReadHeaders();
    for (const auto& [key, value] : persistentReadHeaders) {
      // try_emplace keeps a value sent with this message when a persistent header has the same
      // key.
      headers.try_emplace(key, value);
    }
  }
  corval::IOBufQueue rest;
  rest.append(std::move(frame));
  rest.trimStart(headerEnd);
  std::unique_ptr<corval::IOBuf> payload = untransform(nonNull(rest.move()), readTrans_);
  if (protoId_ == kJsonProtocolId && clientType_ != THRIFT_HTTP_SERVER_CLIENT_TYPE) {
    throw TApplicationException(TApplicationException::UNSUPPORTED_CLIENT_TYPE,
                                "Client is trying to send JSON without HTTP");
  }
  return payload;
}

// Gives an upper bound rather than the exact size; addHeader allocates from it before the
// unchecked writers run.
std::size_t THeader::estimateHeaderSize(const StringToStringMap& persistentWriteHeaders) const {
  auto mapSize = [](const StringToStringMap* headers) -> std::size_t {
    if (headers == nullptr || headers->empty()) {
      return 0;
    }
    // Ten bytes allow five each for the info id and the pair count, and each pair gets ten for its
    // two lengths. One header "ab" = "cde" is estimated at 10 + 10 + 5 = 25 bytes.
    std::size_t size = 10;
    for (const auto& [key, value] : *headers) {
      size += 10 + key.size() + value.size();
    }
    return size;
  };
  return mapSize(&persistentWriteHeaders) + mapSize(writeHeaders_ ? &*writeHeaders_ : nullptr) +
         mapSize(extraWriteHeaders_);
}

std::unique_ptr<corval::IOBuf> THeader::addHeader(std::unique_ptr<corval::IOBuf> payload,
                                                  StringToStringMap& persistentWriteHeaders,
                                                  bool applyTransforms) {
  std::vector<std::uint16_t> transforms = writeTrans_;
  if (clientType_ == THRIFT_HEADER_CLIENT_TYPE && applyTransforms) {
    // Must come before the length is taken, since the frame length covers the transformed bytes.
    // The ids written later are read from this same local list.
    payload = transform(std::move(payload), transforms, 0);
  }
  payload = nonNull(std::move(payload));
  std::size_t payloadLength = payload->computeChainDataLength();
  if (protoId_ == kJsonProtocolId && clientType_ != THRIFT_HTTP_SERVER_CLIENT_TYPE) {
    throw TTransportException(TTransportException::BAD_ARGS, "Trying to send JSON without HTTP");
  }
  // The other formats have no long length field; a header frame can switch to the 12-byte prefix.
  if (payloadLength >= kMaxFrameSizeField && clientType_ != THRIFT_HEADER_CLIENT_TYPE) {
    throw TTransportException(TTransportException::INVALID_FRAME_SIZE,
                              "Attempting to send non-header frame that is too large");
  }
  // Has to precede the size estimate, which counts the entries in writeHeaders_.
  if (!identity_.empty()) {
    StringToStringMap& headers = getWriteHeaders();
    headers[IDENTITY_HEADER] = identity_;
    headers[ID_VERSION_HEADER] = ID_VERSION;
  }

  switch (clientType_) {
    case THRIFT_HEADER_CLIENT_TYPE: {
      // 36 covers 8 bytes of headroom, the 4-byte length and the 10 fixed bytes, and leaves 14 for
      // protocol id, transform count and padding.
      std::size_t capacity =
          estimateHeaderSize(persistentWriteHeaders) + 10 * transforms.size() + 36;
      auto header = corval::IOBuf::create(capacity);
      // Keeps eight bytes free in front so that a long length prefix can be added later without
      // moving the header.
      header->advance(8);
      std::uint8_t* start = header->writableData();
      std::uint8_t* p = start + 4;
      p = writeBE16(p, kHeaderMagic);
      p = writeBE16(p, flags_);
      p = writeBE32(p, seqId_);
      // The header size is known only after the content and padding are written, so its two bytes
      // are filled in afterwards.
      std::uint8_t* headerSizeSlot = p;
      p += 2;
      std::uint8_t* contentStart = p;
      p = writeVarint(p, static_cast<std::uint16_t>(protoId_));
      p = writeVarint(p, transforms.size());
      for (std::uint16_t id : transforms) {
        p = writeVarint(p, id);
      }
      p = writeInfoBlock(p, INFO_PERSISTENT_HEADERS, persistentWriteHeaders);
      // The peer remembers persistent headers, so they are sent once and then dropped here.
      persistentWriteHeaders.clear();
      if (writeHeaders_) {
        p = writeInfoBlock(p, INFO_HEADERS, *writeHeaders_);
        writeHeaders_->clear();
      }
      if (extraWriteHeaders_ != nullptr) {
        p = writeInfoBlock(p, INFO_HEADERS, *extraWriteHeaders_);
      }
      auto contentLength = static_cast<std::size_t>(p - contentStart);
      // Padding runs from 1 to 4 bytes and fills the section to whole words: content of 10 gets 2,
      // content of 12 gets 4.
      std::size_t padding = 4 - contentLength % 4;
      std::memset(p, 0, padding);
      p += padding;
      std::size_t headerBytes = contentLength + padding;
      CHECK(static_cast<std::size_t>(p - start) <= header->tailroom());
      if (headerBytes / 4 > 0xFFFF) {
        throw TTransportException(TTransportException::INVALID_FRAME_SIZE,
                                  "Header section too large");
      }
      writeBE16(headerSizeSlot, static_cast<std::uint16_t>(headerBytes / 4));
      header->append(static_cast<std::size_t>(p - start));
      // Counts what follows the length field, not the field itself, which matches what
      // removeHeader expects.
      std::uint64_t frameLength = headerBytes + payloadLength + kHeaderFixedBytes;
      if (frameLength < kMaxFrameSizeField) {
        writeBE32(start, static_cast<std::uint32_t>(frameLength));
      } else {
        if (!allowBigFrames_) {
          throw TTransportException(TTransportException::INVALID_FRAME_SIZE,
                                    "Big frames not allowed");
        }
        // The buffer now starts 8 bytes earlier. The 4-byte tag and 8-byte length fill this space
        // plus the old length slot and end right before the magic.
        header->prepend(8);
        writeBE64(writeBE32(header->writableData(), kBigFrameMagic), frameLength);
      }
      header->prependChain(std::move(payload));
      return header;
    }
    case THRIFT_FRAMED_BINARY_CLIENT_TYPE:
    case THRIFT_FRAMED_COMPACT_CLIENT_TYPE: {
      auto length = corval::IOBuf::create(4);
      writeBE32(length->writableData(), static_cast<std::uint32_t>(payloadLength));
      length->append(4);
      length->prependChain(std::move(payload));
      return length;
    }
    case THRIFT_UNFRAMED_BINARY_CLIENT_TYPE:
    case THRIFT_HTTP_SERVER_CLIENT_TYPE:
    case THRIFT_UNFRAMED_COMPACT_CLIENT_TYPE:
      return payload;
    case THRIFT_HTTP_CLIENT_TYPE: {
      CHECK(httpClientParser_.get() != nullptr);
      auto request = httpClientParser_->writeRequestHeader(
          std::move(payload), persistentWriteHeaders,
          writeHeaders_ ? *writeHeaders_ : kEmptyHeaders(), extraWriteHeaders_);
      writeHeaders_.reset();
      return request;
    }
    default:
      throw TTransportException(TTransportException::BAD_ARGS, "Unknown client type");
  }
}

}  // namespace apache::thrift::transport
