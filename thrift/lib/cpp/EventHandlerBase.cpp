/*
 * Keeps one process-wide registry for clients and another for processors, and copies the matching
 * one into each object as it is constructed. The static register and unregister functions pick a
 * registry and hand over to shared helpers that change it under its exclusive lock, while the
 * constructors read it under the shared lock. Objects hold their own shared_ptr copies, so
 * unregistering a handler does not take it out of objects already built.
 */
#include "thrift/lib/cpp/EventHandlerBase.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <glog/logging.h>

#include "corval/synchronization/SharedMutex.h"

namespace apache::thrift {

namespace {

struct Registry {
  corval::SharedMutex mutex;
  std::vector<std::shared_ptr<EventHandlerFactory>> factories;
  EventHandlerList handlers;
};

// Made on first use and never destroyed: clients may be built during static
// destruction.
Registry& clientRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

Registry& processorRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

// Registering handler H first and factory F second still gives the list {handler made by F, H},
// because the two kinds are walked one after the other.
void copyRegistry(Registry& registry, EventHandlerBase& target) {
  std::shared_lock<corval::SharedMutex> lock(registry.mutex);
  for (const auto& factory : registry.factories) {
    std::shared_ptr<EventHandlerFactory> held = factory;
    // makeHandler runs with the shared lock held, so a factory must not register or unregister on
    // the same registry from here: the exclusive lock would wait for this very reader.
    if (auto handler = held->makeHandler()) {
      target.appendHandler(handler);
    }
  }
  // No null test is needed here because addHandler never stores a null handler.
  for (const auto& handler : registry.handlers) {
    target.appendHandler(handler);
  }
}

void addHandler(Registry& registry, std::shared_ptr<TProcessorEventHandler> handler) {
  if (!handler) {
    return;
  }
  std::unique_lock<corval::SharedMutex> lock(registry.mutex);
  registry.handlers.push_back(std::move(handler));
}

template <class T>
void removeAll(Registry& registry, std::vector<std::shared_ptr<T>>& list,
               const std::shared_ptr<T>& entry) {
  std::unique_lock<corval::SharedMutex> lock(registry.mutex);
  // Entries match by object identity. A null entry removes nothing, since neither list ever holds
  // null.
  std::erase_if(list, [&](const std::shared_ptr<T>& p) { return p.get() == entry.get(); });
}

void addFactory(Registry& registry, std::shared_ptr<EventHandlerFactory> factory) {
  // A null factory ends the process, whereas a null handler is ignored; copyRegistry calls through
  // each stored factory without a test.
  CHECK(factory != nullptr);
  std::unique_lock<corval::SharedMutex> lock(registry.mutex);
  registry.factories.push_back(std::move(factory));
}

}  // namespace

void EventHandlerBase::appendHandler(const std::shared_ptr<TProcessorEventHandler>& handler) {
  // The list is made lazily so that getHandlers() stays null for an object without handlers.
  if (!handlers_) {
    handlers_ = std::make_shared<EventHandlerList>();
  }
  handlers_->push_back(handler);
}

// The span views the live list, so a later appendHandler may reallocate the storage and leave it
// dangling.
std::span<const std::shared_ptr<TProcessorEventHandler>> EventHandlerBase::handlerRange() const {
  if (!handlers_) {
    return {};
  }
  return std::span<const std::shared_ptr<TProcessorEventHandler>>(*handlers_);
}

TClientBase::TClientBase() { copyRegistry(clientRegistry(), *this); }

TClientBase::~TClientBase() = default;

void TClientBase::registerClientHandler(std::shared_ptr<TProcessorEventHandler> handler) {
  addHandler(clientRegistry(), std::move(handler));
}

void TClientBase::unregisterClientHandler(std::shared_ptr<TProcessorEventHandler> handler) {
  Registry& registry = clientRegistry();
  removeAll(registry, registry.handlers, handler);
}

void TClientBase::registerClientHandlerFactory(std::shared_ptr<EventHandlerFactory> factory) {
  addFactory(clientRegistry(), std::move(factory));
}

void TClientBase::unregisterClientHandlerFactory(std::shared_ptr<EventHandlerFactory> factory) {
  Registry& registry = clientRegistry();
  removeAll(registry, registry.factories, factory);
}

TProcessorHandlerBase::TProcessorHandlerBase() { copyRegistry(processorRegistry(), *this); }

void TProcessorHandlerBase::registerProcessorHandler(
    std::shared_ptr<TProcessorEventHandler> handler) {
  addHandler(processorRegistry(), std::move(handler));
}

void TProcessorHandlerBase::unregisterProcessorHandler(
    std::shared_ptr<TProcessorEventHandler> handler) {
  Registry& registry = processorRegistry();
  removeAll(registry, registry.handlers, handler);
}

void TProcessorHandlerBase::registerProcessorHandlerFactory(
    std::shared_ptr<EventHandlerFactory> factory) {
  addFactory(processorRegistry(), std::move(factory));
}

void TProcessorHandlerBase::unregisterProcessorHandlerFactory(
    std::shared_ptr<EventHandlerFactory> factory) {
  Registry& registry = processorRegistry();
  removeAll(registry, registry.factories, factory);
}

}  // namespace apache::thrift
