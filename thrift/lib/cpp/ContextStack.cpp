/*
 * Passes the events of one call to a list of handlers, each with the context pointer it made for
 * that call. A single heap block holds the record, an optional client request context and one slot
 * per handler. The event methods walk handlers and slots in step, and Deleter releases the
 * contexts before it takes the block apart. The handler list is shared, so its size and order must
 * stay fixed while a stack lives.
 */
#include "thrift/lib/cpp/ContextStack.h"

#include <new>

#include <glog/logging.h>

#include "thrift/lib/cpp2/async/Cpp2ClientRequestContext.h"

namespace apache::thrift {

namespace {

// Rounds up to a multiple of 8: 13 becomes 20 and then 16, while 16 stays 16. This keeps whatever
// follows in the block aligned for pointers.
constexpr std::size_t align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }
constexpr std::size_t kRecordSize = align8(sizeof(ContextStack));
constexpr std::size_t kClientContextSize = align8(sizeof(Cpp2ClientRequestContext));

}  // namespace

// The order of the terms is the layout of the block; getClientContext and slots compute their
// offsets from the same constants and must change with it.
std::size_t ContextStack::blockSize(bool embeddedClientContext, std::size_t slots) noexcept {
  return kRecordSize + (embeddedClientContext ? kClientContextSize : 0) + slots * sizeof(void*);
}

ContextStack::ContextStack(std::shared_ptr<EventHandlerList> handlers, const char* serviceName,
                           const char* methodName, bool embeddedClientContext,
                           std::size_t slots) noexcept
    : handlers_(std::move(handlers)),
      serviceName_(serviceName),
      methodName_(methodName),
      embeddedClientContext_(embeddedClientContext),
      slotCount_(slots) {}

ContextStack::~ContextStack() = default;

// Null means the stack was made without an embedded context, which the callers here use as their
// test.
Cpp2ClientRequestContext* ContextStack::getClientContext() noexcept {
  if (!embeddedClientContext_) {
    return nullptr;
  }
  // The context is a separate object built in the bytes behind the record, not a member, so
  // launder is needed to reach it from this address.
  return std::launder(
      reinterpret_cast<Cpp2ClientRequestContext*>(reinterpret_cast<char*>(this) + kRecordSize));
}

void** ContextStack::slots() noexcept {
  return reinterpret_cast<void**>(reinterpret_cast<char*>(this) + kRecordSize +
                                  (embeddedClientContext_ ? kClientContextSize : 0));
}

ContextStack::UniquePtr ContextStack::create(const std::shared_ptr<EventHandlerList>& handlers,
                                             const char* serviceName, const char* methodName,
                                             TConnectionContext* connectionContext, bool clientForm,
                                             transport::THeader* header) {
  // With no handlers there is nothing to allocate, and callers get a null stack.
  if (!handlers || handlers->empty()) {
    return nullptr;
  }
  std::size_t count = handlers->size();
  void* block = ::operator new(blockSize(clientForm, count));
  auto* stack = new (block) ContextStack(handlers, serviceName, methodName, clientForm, count);
  // The client form replaces the connection context argument with the embedded one, which must
  // exist before the first handler is shown it.
  if (clientForm) {
    connectionContext =
        new (reinterpret_cast<char*>(block) + kRecordSize) Cpp2ClientRequestContext(header);
  }
  void** slots = stack->slots();
  // Counts the slots filled so far; those beyond it are uninitialised. If the third of five
  // handlers throws, made is 2 and only slots 0 and 1 are released.
  std::size_t made = 0;
  try {
    for (; made < count; ++made) {
      slots[made] =
          (*handlers)[made]->createCallContext(serviceName, methodName, connectionContext);
    }
  } catch (...) {
    // Contexts already made are released so that no handler keeps one.
    stack->slotCount_ = made;
    // No UniquePtr owns the block yet, so the deleter is called by hand.
    Deleter()(stack);
    throw;
  }
  return UniquePtr(stack);
}

ContextStack::UniquePtr ContextStack::createContextStack(
    const std::shared_ptr<EventHandlerList>& handlers, const char* serviceName,
    const char* methodName, TConnectionContext* connectionContext) {
  return create(handlers, serviceName, methodName, connectionContext, false, nullptr);
}

ContextStack::UniquePtr ContextStack::createClientContextStack(
    const std::shared_ptr<EventHandlerList>& handlers, const char* serviceName,
    const char* methodName, transport::THeader* header) {
  return create(handlers, serviceName, methodName, nullptr, true, header);
}

// Handlers release their contexts first, while the list and the client context still exist. The
// parts were built by placement new, so each is destroyed explicitly before the raw memory is
// freed. As this is noexcept, a handler that throws here terminates the program.
void ContextStack::Deleter::operator()(ContextStack* stack) const noexcept {
  if (stack == nullptr) {
    return;
  }
  void** slots = stack->slots();
  for (std::size_t i = 0; i < stack->slotCount_; ++i) {
    (*stack->handlers_)[i]->releaseCallContext(slots[i], stack->methodName_);
  }
  stack->handlers_.reset();
  if (Cpp2ClientRequestContext* context = stack->getClientContext()) {
    context->~Cpp2ClientRequestContext();
  }
  stack->~ContextStack();
  ::operator delete(static_cast<void*>(stack));
}

// Calls the hook in list order, pairing handler i with slot i. An exception from one handler
// leaves the loop, so later handlers miss that event.
template <class Hook>
void ContextStack::forEach(Hook&& hook) {
  void** contexts = slots();
  for (std::size_t i = 0; i < slotCount_; ++i) {
    hook(*(*handlers_)[i], contexts[i]);
  }
}

void ContextStack::preWrite() {
  if (!handlers_) {
    return;
  }
  forEach([&](TProcessorEventHandler& h, void* ctx) { h.preWrite(ctx, methodName_); });
}

void ContextStack::onWriteData(const SerializedMessageRef& message) {
  forEach([&](TProcessorEventHandler& h, void* ctx) { h.onWriteData(ctx, methodName_, message); });
}

void ContextStack::postWrite(std::uint32_t bytes) {
  forEach([&](TProcessorEventHandler& h, void* ctx) { h.postWrite(ctx, methodName_, bytes); });
}

void ContextStack::preRead() {
  forEach([&](TProcessorEventHandler& h, void* ctx) { h.preRead(ctx, methodName_); });
}

void ContextStack::onReadData(const SerializedMessageRef& message) {
  forEach([&](TProcessorEventHandler& h, void* ctx) { h.onReadData(ctx, methodName_, message); });
}

void ContextStack::postRead(transport::THeader* header, std::uint32_t bytes) {
  forEach(
      [&](TProcessorEventHandler& h, void* ctx) { h.postRead(ctx, methodName_, header, bytes); });
}

void ContextStack::handlerErrorWrapped(const corval::exception_wrapper& error) {
  forEach([&](TProcessorEventHandler& h, void* ctx) {
    h.handlerErrorWrapped(ctx, methodName_, error);
  });
}

void ContextStack::flaggedErrorWrapped(bool flag, const corval::exception_wrapper& error) {
  forEach([&](TProcessorEventHandler& h, void* ctx) {
    h.flaggedErrorWrapped(ctx, methodName_, flag, error);
  });
}

// Drops the header pointer given at creation while the stack itself lives on; without an embedded
// context this does nothing.
void ContextStack::resetClientRequestContextHeader() {
  if (Cpp2ClientRequestContext* context = getClientContext()) {
    context->setRequestHeader(nullptr);
  }
}

}  // namespace apache::thrift
