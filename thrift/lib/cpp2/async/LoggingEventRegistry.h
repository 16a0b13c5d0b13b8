#pragma once
// Process-wide handlers of named Thrift events (for instance
// "framework_metadata_construction"), handed out by event key. The registry
// is made once, lazily, by a replaceable factory; the default one hands out
// handlers that do nothing.
//
// Threads: getLoggingEventRegistry() and the default handlers are safe from
// any thread. mockLoggingEventRegistry() is for set-up only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "thrift/lib/cpp2/PluggableFunction.h"

namespace apache::thrift {

class LoggingEventHandler {
 public:
  virtual ~LoggingEventHandler() = default;
};

class ServerEventHandler : public LoggingEventHandler {
 public:
  virtual void log() {}
};

class ConnectionEventHandler : public LoggingEventHandler {
 public:
  virtual void log() {}
  virtual void logSampled() {}
};

// Computes an event's data only when a handler asks for it.
using LoggingEventPayload = std::function<std::string()>;

class ApplicationEventHandler : public LoggingEventHandler {
 public:
  // The default handler never evaluates `payload`.
  virtual void log(const LoggingEventPayload& /*payload*/) {}
};

class ServerTrackerHandler {
 public:
  virtual void log() {}
  virtual ~ServerTrackerHandler() = default;
};

// The returned references are never null and stay valid for the process.
class LoggingEventRegistry {
 public:
  virtual ServerEventHandler& serverEventHandler(std::string_view key) const = 0;
  virtual ConnectionEventHandler& connectionEventHandler(std::string_view key) const = 0;
  virtual ApplicationEventHandler& applicationEventHandler(std::string_view key) const = 0;
  virtual ServerTrackerHandler& serverTrackerHandler(std::string_view key) const = 0;
  virtual ~LoggingEventRegistry() = default;
};

// One do-nothing handler of each kind, shared by every key.
class DefaultLoggingEventRegistry : public LoggingEventRegistry {
 public:
  ServerEventHandler& serverEventHandler(std::string_view key) const override;
  ConnectionEventHandler& connectionEventHandler(std::string_view key) const override;
  ApplicationEventHandler& applicationEventHandler(std::string_view key) const override;
  ServerTrackerHandler& serverTrackerHandler(std::string_view key) const override;
};

namespace detail {
std::unique_ptr<LoggingEventRegistry> defaultCreateLoggingEventRegistry();
// Makes the process's registry; replace before the first
// getLoggingEventRegistry() (or before mockLoggingEventRegistry()).
inline PluggableFunction<std::unique_ptr<LoggingEventRegistry>()> createLoggingEventRegistry(
    &defaultCreateLoggingEventRegistry);
}  // namespace detail

// The process's registry, made on first use. Never destroyed. A factory
// that throws leaves nothing made; the next call tries again.
const LoggingEventRegistry& getLoggingEventRegistry();

// Forgets the current registry (without destroying it: references taken
// earlier stay usable) so that the next getLoggingEventRegistry() makes a
// new one. For tests and set-up; not synchronised with other callers.
void mockLoggingEventRegistry();

// True with probability 1/n; false for n < 1, true for n == 1.
bool sampleOneIn(std::int64_t n);

}  // namespace apache::thrift
