#pragma once
// Primitive reads of frame fields from a cursor over a received frame.
// Every read advances the cursor and throws std::out_of_range "underflow"
// when the frame is too short.
#include <cstddef>
#include <memory>
#include <utility>

#include "corval/io/Cursor.h"
#include "corval/io/IOBuf.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Flags.h"
#include "thrift/lib/cpp2/transport/rocket/framing/FrameType.h"
#include "thrift/lib/cpp2/transport/rocket/framing/Payload.h"

namespace apache::thrift::rocket {

StreamId readStreamId(corval::io::Cursor& cursor);
std::size_t readFrameOrMetadataSize(corval::io::Cursor& cursor);

// Flags are checked first ("received invalid flags N"); then the type must
// be 1, 3 to 12 or 63 ("Parsed unexpected frame type: N").
std::pair<FrameType, Flags> readFrameTypeAndFlags(corval::io::Cursor& cursor);
// As above without the frame-type test.
std::pair<uint8_t, Flags> readFrameTypeAndFlagsUnchecked(corval::io::Cursor& cursor);

ExtFrameType readExtFrameType(corval::io::Cursor& cursor);

// The rest of `frame` after the cursor's position as a Payload; with the
// metadata flag, a 24-bit metadata length is read first. A metadata length
// larger than what the frame holds throws std::out_of_range
// "metadata length exceeds frame".
Payload readPayload(bool hasMetadata, corval::io::Cursor& cursor,
                    std::unique_ptr<corval::IOBuf> frame);

// Whether `buffer` (starting with a length field, holding exactly one frame
// in its first segment) looks like a Rocket frame. Never throws.
bool isMaybeRocketFrame(const corval::IOBuf& buffer) noexcept;

}  // namespace apache::thrift::rocket
