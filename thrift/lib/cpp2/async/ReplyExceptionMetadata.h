#pragma once
// Reads what the payload metadata of a first response (a request-response
// reply or the first response of a stream or sink) says about it, and puts
// the exception's description into the reply headers the generated code
// reads:
//   "uex"/"uexw"  exception name and text (declared and other exceptions),
//   "exm"         the error classification (declared exceptions; Compact,
//                 then Base64),
//   "ex" = "23"   an application error blamed on the client,
//   "servicerouter:sr_internal_error"  the whole reply data in Base64 (proxy
//                 exceptions).
// A proxied reply uses "puex", "puexw", "pex" and
// "servicerouter:sr_error" instead.
//
// Everything here is peer input: nothing fails fatally, errors are
// returned as TApplicationException. Threads: any; no shared state.
#include <optional>
#include <string>

#include "corval/ExceptionWrapper.h"
#include "corval/io/IOBuf.h"
#include "generated/rpcmetadata/RpcMetadata.h"

namespace apache::thrift {

struct ReplyDisposition {
  // False: a normal reply, or a declared exception serialized in the data.
  // True: the data is to be replaced by a TApplicationException with
  // `what` as its message (an exception reply).
  bool replaceWithApplicationException = false;
  std::string what;
};

// `payloadMetadata` and `proxied` are the reply's; `data` (may be null) is
// its data as received. Fills `headers` and `out`. Returns an error, and
// leaves `out` alone, for exception metadata without its variant ("Missing
// payload exception metadata") and for a payload metadata member this
// client does not know ("Invalid payload metadata type").
corval::exception_wrapper classifyReply(const std::optional<PayloadDescriptor>& payloadMetadata,
                                        bool proxied, const corval::IOBuf* data, StringMap& headers,
                                        ReplyDisposition& out);

}  // namespace apache::thrift
