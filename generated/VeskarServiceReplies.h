#pragma once
// Decoding of what the VeskarService methods receive:
// - the reply of heartbeat and the first response of a stream method, both
//   a legacy message as the channel hands it over (an envelope, see
//   thrift/lib/cpp2/async/Envelope.h, then the record). Message type 2: the
//   empty result record, which must end the message; 3: a
//   TApplicationException; anything else: TApplicationException
//   INVALID_MESSAGE_TYPE. The event-handler read hooks run around it;
// - stream elements, {0: element} records (VideoPacket as a struct, a trace
//   as a binary), and stream errors, turned into TApplicationException.
//
// The peer is untrusted: nothing it sends reaches a fatal check; malformed
// bytes become exceptions (returned, or inside the Try). Plain functions;
// any thread.
#include <cstdint>
#include <string>

#include "corval/ExceptionWrapper.h"
#include "corval/Try.h"
#include "generated/VideoPacket.h"
#include "thrift/lib/cpp2/async/ClientReceiveState.h"
#include "thrift/lib/cpp2/async/StreamPayload.h"

namespace VeskarThrift {

// Empty when the state's buffer holds a normal reply. Reader failures are
// returned as the exception; bytes after the result record are a
// TApplicationException PROTOCOL_ERROR. The state's protocol id and message
// type become the envelope's.
corval::exception_wrapper decodeReplyMessage(apache::thrift::ClientReceiveState& state);

// One element of each stream per protocol (0 Binary, 2 Compact).
corval::Try<VideoPacket> decodeVideoElementBinary(corval::Try<apache::thrift::StreamPayload>&& p);
corval::Try<VideoPacket> decodeVideoElementCompact(corval::Try<apache::thrift::StreamPayload>&& p);
corval::Try<std::string> decodeTraceElementBinary(corval::Try<apache::thrift::StreamPayload>&& p);
corval::Try<std::string> decodeTraceElementCompact(corval::Try<apache::thrift::StreamPayload>&& p);

// A video stream's error as the subscriber sees it: the encoded errors of the
// transport become TApplicationException; anything else passes unchanged.
corval::exception_wrapper decodeStreamExceptionBinary(corval::exception_wrapper ew);
corval::exception_wrapper decodeStreamExceptionCompact(corval::exception_wrapper ew);

}  // namespace VeskarThrift
