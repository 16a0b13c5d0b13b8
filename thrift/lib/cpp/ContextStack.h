#pragma once

// The per-call fan-out of the event-handler hooks: one opaque context per
// handler, created when the call starts and released when the stack is
// destroyed, each hook delivered to every handler in list order.
//
// A stack exists only when its owner has at least one handler (the creation
// operations return null otherwise, so a call without handlers pays one null
// check). The stack, the optional embedded client context and the context
// slots lie in one heap block. Hooks run for the handlers the list held when
// the stack was created. An exception from a hook reaches the caller and
// skips the handlers after the one that threw.
//
// Used by one call at a time.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "corval/ExceptionWrapper.h"
#include "thrift/lib/cpp/EventHandlerBase.h"

namespace apache::thrift {

class Cpp2ClientRequestContext;

namespace transport {
class THeader;
}

class ContextStack {
 public:
  struct Deleter {
    // Releases every handler's context; a null stack is ignored.
    void operator()(ContextStack* stack) const noexcept;
  };
  using UniquePtr = std::unique_ptr<ContextStack, Deleter>;

  ContextStack(const ContextStack&) = delete;
  ContextStack& operator=(const ContextStack&) = delete;

  // The names are not copied and must outlive the stack. Handlers receive
  // `connectionContext` (may be null).
  static UniquePtr createContextStack(const std::shared_ptr<EventHandlerList>& handlers,
                                      const char* serviceName, const char* methodName,
                                      TConnectionContext* connectionContext);
  // Handlers receive an embedded client context holding `header`.
  static UniquePtr createClientContextStack(const std::shared_ptr<EventHandlerList>& handlers,
                                            const char* serviceName, const char* methodName,
                                            transport::THeader* header);

  void preWrite();
  void onWriteData(const SerializedMessageRef& message);
  void postWrite(std::uint32_t bytes);
  void preRead();
  void onReadData(const SerializedMessageRef& message);
  void postRead(transport::THeader* header, std::uint32_t bytes);
  void handlerErrorWrapped(const corval::exception_wrapper& error);
  void flaggedErrorWrapped(bool flag, const corval::exception_wrapper& error);
  // The embedded client context forgets the request header (it is sent).
  void resetClientRequestContextHeader();

  // The embedded client context, or null.
  Cpp2ClientRequestContext* getClientContext() noexcept;
  const char* getMethodName() const noexcept { return methodName_; }

 private:
  ContextStack(std::shared_ptr<EventHandlerList> handlers, const char* serviceName,
               const char* methodName, bool embeddedClientContext, std::size_t slots) noexcept;
  ~ContextStack();

  static UniquePtr create(const std::shared_ptr<EventHandlerList>& handlers,
                          const char* serviceName, const char* methodName,
                          TConnectionContext* connectionContext, bool clientForm,
                          transport::THeader* header);
  static std::size_t blockSize(bool embeddedClientContext, std::size_t slots) noexcept;
  void** slots() noexcept;
  template <class Hook>
  void forEach(Hook&& hook);

  std::shared_ptr<EventHandlerList> handlers_;
  const char* serviceName_;
  const char* methodName_;
  bool embeddedClientContext_;
  std::size_t slotCount_;  // slots holding a handler's context
};

}  // namespace apache::thrift
