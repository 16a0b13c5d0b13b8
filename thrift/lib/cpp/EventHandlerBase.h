#pragma once

// The handler list of a client or processor, and the two process-wide
// registries from which new clients and processors copy their handlers.
//
// A new TClientBase (TProcessorHandlerBase) holds, in order, the handlers
// that the registered factories make and then the registered handlers, each
// group in registration order; later registrations change only objects
// constructed afterwards. The registries are safe to use from any thread
// (each side has its own reader-writer lock); an object's own list is not
// locked: appending to it is a set-up step done before the object is used.

#include <memory>
#include <span>
#include <vector>

#include "thrift/lib/cpp/TProcessorEventHandler.h"

namespace apache::thrift {

using EventHandlerList = std::vector<std::shared_ptr<TProcessorEventHandler>>;

class EventHandlerBase {
 public:
  // Appends without checks (null and duplicates included).
  void appendHandler(const std::shared_ptr<TProcessorEventHandler>& handler);
  std::span<const std::shared_ptr<TProcessorEventHandler>> handlerRange() const;
  // Null until the first handler is appended; shared with the call stacks.
  const std::shared_ptr<EventHandlerList>& getHandlers() const noexcept { return handlers_; }

 protected:
  std::shared_ptr<EventHandlerList> handlers_;
};

class TClientBase : public EventHandlerBase {
 public:
  TClientBase();
  virtual ~TClientBase();

  // A null handler is ignored.
  static void registerClientHandler(std::shared_ptr<TProcessorEventHandler> handler);
  // Removes every entry of that handler.
  static void unregisterClientHandler(std::shared_ptr<TProcessorEventHandler> handler);
  // `factory` must not be null.
  static void registerClientHandlerFactory(std::shared_ptr<EventHandlerFactory> factory);
  static void unregisterClientHandlerFactory(std::shared_ptr<EventHandlerFactory> factory);
};

class TProcessorHandlerBase : public EventHandlerBase {
 public:
  TProcessorHandlerBase();

  static void registerProcessorHandler(std::shared_ptr<TProcessorEventHandler> handler);
  static void unregisterProcessorHandler(std::shared_ptr<TProcessorEventHandler> handler);
  static void registerProcessorHandlerFactory(std::shared_ptr<EventHandlerFactory> factory);
  static void unregisterProcessorHandlerFactory(std::shared_ptr<EventHandlerFactory> factory);
};

}  // namespace apache::thrift
