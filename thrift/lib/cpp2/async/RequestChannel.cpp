/*
 * Supplies the interface's fallback behaviour. The send overloads that take an rvalue RpcOptions
 * re-dispatch to the const-reference overloads, which a concrete channel implements. Interactions
 * are refused by default; createInteraction draws an id and hands it to the virtual
 * registerInteraction, so a channel that supports interactions overrides registerInteraction and
 * terminateInteraction and can keep the id allocation.
 */
#include "thrift/lib/cpp2/async/RequestChannel.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace apache::thrift {

void RequestChannel::sendRequestResponse(RpcOptions&& options, MethodName methodName,
                                         std::unique_ptr<corval::IOBuf> request,
                                         std::shared_ptr<transport::THeader> header,
                                         RequestClientCallback::Ptr callback) {
  // Binds to the const-reference overload. Passing std::move(options) instead would select this
  // same function again and recurse without end.
  sendRequestResponse(static_cast<const RpcOptions&>(options), std::move(methodName),
                      std::move(request), std::move(header), std::move(callback));
}

void RequestChannel::sendRequestNoResponse(RpcOptions&& options, MethodName methodName,
                                           std::unique_ptr<corval::IOBuf> request,
                                           std::shared_ptr<transport::THeader> header,
                                           RequestClientCallback::Ptr callback) {
  sendRequestNoResponse(static_cast<const RpcOptions&>(options), std::move(methodName),
                        std::move(request), std::move(header), std::move(callback));
}

void RequestChannel::sendRequestStream(RpcOptions&& options, MethodName methodName,
                                       std::unique_ptr<corval::IOBuf> request,
                                       std::shared_ptr<transport::THeader> header,
                                       StreamClientCallback* clientCallback) {
  sendRequestStream(static_cast<const RpcOptions&>(options), std::move(methodName),
                    std::move(request), std::move(header), clientCallback);
}

void RequestChannel::sendRequestSink(RpcOptions&& options, MethodName methodName,
                                     std::unique_ptr<corval::IOBuf> request,
                                     std::shared_ptr<transport::THeader> header,
                                     SinkClientCallback* clientCallback) {
  sendRequestSink(static_cast<const RpcOptions&>(options), std::move(methodName),
                  std::move(request), std::move(header), clientCallback);
}

void RequestChannel::terminateInteraction(InteractionId) {
  throw std::runtime_error("This channel doesn't support interactions");
}

InteractionId RequestChannel::createInteraction(MethodName name) {
  // Shared by every channel of the process so that ids never repeat.
  static std::atomic<std::int64_t> nextId{0};
  // fetch_add returns the old value, so the first call gets 0 + 1 = 1. Zero must stay unused at
  // the start because request options use it for "no interaction". Relaxed order is enough, since
  // only uniqueness matters and no other data is published through the counter.
  const std::int64_t id = nextId.fetch_add(1, std::memory_order_relaxed) + 1;
  // With the default registerInteraction this throws after the id was drawn, which merely leaves a
  // gap in the sequence.
  return registerInteraction(std::move(name), id);
}

InteractionId RequestChannel::registerInteraction(MethodName, std::int64_t) {
  throw std::runtime_error("This channel doesn't support interactions");
}

}  // namespace apache::thrift
