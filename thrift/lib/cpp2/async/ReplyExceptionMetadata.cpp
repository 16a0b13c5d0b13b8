/*
 * Turns a first response's payload metadata into reply headers and a decision on whether its data
 * is to be replaced. classifyReply first sorts out normal replies and malformed metadata, then
 * branches on the exception variant; the helpers encode bytes and pick the proxied or direct
 * header names. The error returns come before headers or out are touched.
 */
#include "thrift/lib/cpp2/async/ReplyExceptionMetadata.h"

#include <utility>

#include "corval/io/IOBufQueue.h"
#include "generated/rpcmetadata/CompactRecordCodec.h"
#include "thrift/lib/cpp/TApplicationException.h"
#include "thrift/lib/cpp2/protocol/Base64.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace apache::thrift {

namespace {

// The ErrorBlame of an application error that the client caused.
constexpr ErrorBlame kClientBlame = ErrorBlame::CLIENT;

std::string base64Of(const corval::IOBuf* chain) {
  if (chain == nullptr) {
    return base64Encode(corval::ByteRange());
  }
  // base64Encode takes one contiguous range, so the chain is joined first, on a clone that leaves
  // the caller's const chain as it is.
  std::unique_ptr<corval::IOBuf> copy = chain->clone();
  copy->coalesce();
  return base64Encode(corval::ByteRange(copy->data(), copy->length()));
}

std::string compactBase64(const ErrorCategorization& classification) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  CompactProtocolWriter writer;
  writer.setOutput(&queue);
  writeCompact(writer, classification);
  return base64Of(queue.front());
}

void setNameAndWhat(const ExceptionDescription& description, bool proxied, StringMap& headers) {
  // Name and text are independent of each other; an absent one writes no entry.
  if (description.name_utf8) {
    headers[proxied ? "puex" : "uex"] = *description.name_utf8;
  }
  if (description.what_utf8) {
    headers[proxied ? "puexw" : "uexw"] = *description.what_utf8;
  }
}

corval::exception_wrapper appError(const char* message) {
  return corval::make_exception_wrapper<TApplicationException>(message);
}

}  // namespace

corval::exception_wrapper classifyReply(const std::optional<PayloadDescriptor>& payloadMetadata,
                                        bool proxied, const corval::IOBuf* data, StringMap& headers,
                                        ReplyDisposition& out) {
  if (!payloadMetadata || payloadMetadata->getIf<PayloadDescriptor::responseMetadata>()) {
    out = ReplyDisposition{};
    return {};
  }
  const auto* description = payloadMetadata->getIf<PayloadDescriptor::exceptionMetadata>();
  if (description == nullptr) {
    return appError("Invalid payload metadata type");
  }
  if (!description->metadata || description->metadata->empty()) {
    return appError("Missing payload exception metadata");
  }
  const ExceptionVariant& variant = *description->metadata;
  // A declared exception stays serialized in the data, so this branch asks for no replacement and
  // returns before the general path below.
  if (const auto* declared = variant.getIf<ExceptionVariant::declaredException>()) {
    setNameAndWhat(*description, proxied, headers);
    if (declared->errorClassification) {
      headers["exm"] = compactBase64(*declared->errorClassification);
    }
    out = ReplyDisposition{};
    return {};
  }
  if (variant.getIf<ExceptionVariant::proxyException>()) {
    headers[proxied ? "servicerouter:sr_error" : "servicerouter:sr_internal_error"] =
        base64Of(data);
  } else if (variant.getIf<ExceptionVariant::DEPRECATED_appClientException>()) {
    headers[proxied ? "pex" : "ex"] = "23";
  } else if (const auto* unknown = variant.getIf<ExceptionVariant::appUnknownException>()) {
    // Another blame, or no classification, adds no "ex" entry, but the reply is still replaced.
    if (unknown->errorClassification && unknown->errorClassification->blame == kClientBlame) {
      headers[proxied ? "pex" : "ex"] = "23";
    }
  }
  // For example, a proxied unknown exception blamed on the client, named E with the text bad,
  // gives pex = 23, puex = E, puexw = bad and out.what = bad. Without a text, out.what is empty.
  setNameAndWhat(*description, proxied, headers);
  out.replaceWithApplicationException = true;
  out.what = description->what_utf8.value_or(std::string());
  return {};
}

}  // namespace apache::thrift
