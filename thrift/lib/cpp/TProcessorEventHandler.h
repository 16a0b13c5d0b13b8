#pragma once

// Hooks that watch the calls of a client (or of a processor), and factories
// that make such hooks.
//
// For every call, createCallContext returns an opaque context owned by the
// handler; every later hook of that call gets it back, and releaseCallContext
// ends it. Every hook does nothing by default. Handlers are shared between
// clients and may be called from the threads of several calls at once; they
// synchronise their own state.

#include <cstdint>
#include <memory>
#include <string_view>

#include "corval/ExceptionWrapper.h"

namespace corval {
class IOBuf;
}

namespace apache::thrift {

class TConnectionContext;

namespace transport {
class THeader;
}

// Borrowed views of a serialized message, valid only during the hook call.
struct SerializedMessageRef {
  std::uint16_t protocolId = 0;  // 0 Binary, 2 Compact
  const corval::IOBuf* buffer = nullptr;
  std::string_view methodName;  // empty on the read side
};

class TProcessorEventHandler {
 public:
  virtual ~TProcessorEventHandler() = default;

  virtual void* createCallContext(const char* /*serviceName*/, const char* /*methodName*/,
                                  TConnectionContext* /*connectionContext*/) {
    return nullptr;
  }
  virtual void releaseCallContext(void* /*ctx*/, const char* /*methodName*/) {}
  virtual void preRead(void* /*ctx*/, const char* /*methodName*/) {}
  virtual void onReadData(void* /*ctx*/, const char* /*methodName*/,
                          const SerializedMessageRef& /*message*/) {}
  virtual void postRead(void* /*ctx*/, const char* /*methodName*/, transport::THeader* /*header*/,
                        std::uint32_t /*bytes*/) {}
  virtual void preWrite(void* /*ctx*/, const char* /*methodName*/) {}
  virtual void onWriteData(void* /*ctx*/, const char* /*methodName*/,
                           const SerializedMessageRef& /*message*/) {}
  virtual void postWrite(void* /*ctx*/, const char* /*methodName*/, std::uint32_t /*bytes*/) {}
  virtual void handlerErrorWrapped(void* /*ctx*/, const char* /*methodName*/,
                                   const corval::exception_wrapper& /*error*/) {}
  virtual void flaggedErrorWrapped(void* /*ctx*/, const char* /*methodName*/, bool /*flag*/,
                                   const corval::exception_wrapper& /*error*/) {}
};

class EventHandlerFactory {
 public:
  virtual ~EventHandlerFactory() = default;
  // A new handler, or null when this factory has nothing to add.
  virtual std::shared_ptr<TProcessorEventHandler> makeHandler() = 0;
};

}  // namespace apache::thrift
