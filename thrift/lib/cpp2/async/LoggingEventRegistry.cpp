/*
 * Keeps one process-wide registry of event handlers and makes random sampling decisions. A static
 * initialiser registers the creator, the first getLoggingEventRegistry() runs it under a mutex,
 * and later calls read the published pointer without locking. mockLoggingEventRegistry() puts the
 * entry back to registered, so the next get creates afresh. Replaced registries and default
 * handlers are not freed, because callers hold plain references to them.
 */
#include "thrift/lib/cpp2/async/LoggingEventRegistry.h"

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include <glog/logging.h>

#include "corval/Random.h"
#include "corval/detail/StaticSingletonManager.h"

namespace apache::thrift {

namespace {

// What the singleton entry hands out.
struct Registry {
  std::unique_ptr<LoggingEventRegistry> registry;
};

struct RegistryTag {};

// The process-wide entry of the registry singleton: leaked, like the
// instances it makes, so that it answers during static destruction too.
struct RegistryEntry {
  enum State : std::uint32_t { NOT_REGISTERED = 0, REGISTERED = 1, LIVING = 2 };

  std::atomic<std::uint32_t> state{NOT_REGISTERED};
  std::atomic<Registry*> instance{nullptr};
  std::function<Registry*()> create;
  std::mutex mutex;
  // Replaced instances, kept alive (and reachable) for references taken earlier.
  std::vector<Registry*> retired;

  static RegistryEntry& get() {
    return corval::detail::StaticSingletonManagerWithRtti::createNoexcept<RegistryEntry,
                                                                           RegistryTag>();
  }
};

// The factory is read at creation time, so replacing it takes effect until the first get, and
// again after a mock. If it throws, the unique_ptr frees the wrapper, since release() comes last.
Registry* createRegistry() {
  auto registry = std::make_unique<Registry>();
  registry->registry = detail::createLoggingEventRegistry();
  return registry.release();
}

void installDefaultCreator(RegistryEntry& entry) {
  entry.create = &createRegistry;
  entry.state.store(RegistryEntry::REGISTERED, std::memory_order_release);
}

// Runs during static initialisation; a get that comes earlier can find NOT_REGISTERED, which ends
// the process.
const bool registered = [] {
  RegistryEntry& entry = RegistryEntry::get();
  if (entry.state.load(std::memory_order_acquire) != RegistryEntry::NOT_REGISTERED) {
    LOG(FATAL) << "Double registration of the logging-event registry singleton";
  }
  installDefaultCreator(entry);
  return true;
}();

}  // namespace

namespace detail {
std::unique_ptr<LoggingEventRegistry> defaultCreateLoggingEventRegistry() {
  return std::make_unique<DefaultLoggingEventRegistry>();
}
}  // namespace detail

ServerEventHandler& DefaultLoggingEventRegistry::serverEventHandler(std::string_view) const {
  static ServerEventHandler* const handler = new ServerEventHandler();
  return *handler;
}

ConnectionEventHandler& DefaultLoggingEventRegistry::connectionEventHandler(
    std::string_view) const {
  static ConnectionEventHandler* const handler = new ConnectionEventHandler();
  return *handler;
}

ApplicationEventHandler& DefaultLoggingEventRegistry::applicationEventHandler(
    std::string_view) const {
  static ApplicationEventHandler* const handler = new ApplicationEventHandler();
  return *handler;
}

ServerTrackerHandler& DefaultLoggingEventRegistry::serverTrackerHandler(std::string_view) const {
  static ServerTrackerHandler* const handler = new ServerTrackerHandler();
  return *handler;
}

const LoggingEventRegistry& getLoggingEventRegistry() {
  RegistryEntry& entry = RegistryEntry::get();
  if (entry.state.load(std::memory_order_acquire) != RegistryEntry::LIVING) {
    std::lock_guard lock(entry.mutex);
    // Checked again under the lock, because another thread may have finished creation while this
    // one waited.
    if (entry.state.load(std::memory_order_acquire) != RegistryEntry::LIVING) {
      if (entry.state.load(std::memory_order_acquire) == RegistryEntry::NOT_REGISTERED) {
        LOG(FATAL) << "Creating the logging-event registry singleton before it was registered";
      }
      if (!entry.create) {
        throw std::bad_function_call();
      }
      // The pointer is stored before LIVING, so a thread that sees LIVING finds an instance. If
      // create() throws, the state stays REGISTERED and the lock is released.
      entry.instance.store(entry.create(), std::memory_order_release);
      entry.state.store(RegistryEntry::LIVING, std::memory_order_release);
    }
  }
  return *entry.instance.load(std::memory_order_acquire)->registry;
}

void mockLoggingEventRegistry() {
  // No other thread may be fetching the registry here: until the state returns to REGISTERED,
  // LIVING stands beside a null instance.
  RegistryEntry& entry = RegistryEntry::get();
  // The old instance stays alive: references to it may still be held.
  if (Registry* old = entry.instance.exchange(nullptr, std::memory_order_acq_rel)) {
    entry.retired.push_back(old);
  }
  installDefaultCreator(entry);
}

bool sampleOneIn(std::int64_t n) {
  if (n < 1) {
    return false;
  }
  if (n == 1) {
    return true;
  }
  const auto range = static_cast<std::uint64_t>(n);
  std::uint64_t r;
  // A single 32-bit draw covers ranges up to and including 2^32; larger ones join two draws into
  // 64 bits.
  if (range - 1 <= std::numeric_limits<std::uint32_t>::max()) {
    // Draws in the last, incomplete block of 2^32 would bias the result.
    const std::uint64_t limit = (std::uint64_t{1} << 32) / range * range;
    std::uint64_t draw;
    // For n = 3 the limit is 1431655765 * 3 = 4294967295, so only the draw 4294967295 is repeated
    // and each remainder keeps 1431655765 draws.
    do {
      draw = corval::Random::rand32();
    } while (draw >= limit);
    r = draw % range;
  } else {
    // The largest multiple of range not above 2^64 - 1, so the accepted draws divide evenly among
    // the remainders.
    const std::uint64_t limit =
        std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % range;
    std::uint64_t draw;
    do {
      const std::uint64_t high = corval::Random::rand32();
      draw = (high << 32) | corval::Random::rand32();
    } while (draw >= limit);
    r = draw % range;
  }
  return r == 0;
}

}  // namespace apache::thrift
