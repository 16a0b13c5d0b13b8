/*
 * Supplies a fallback backend whose observers hold an empty optional, so flag defaults apply, and
 * selects the process-wide backend on first use.
 */
#include "thrift/lib/cpp2/Flags.h"

namespace apache::thrift::detail {

namespace {

template <class T>
corval::observer::Observer<std::optional<T>> emptyObserver() {
  return corval::observer::createObserver(
      [] { return std::make_shared<const std::optional<T>>(); });
}

}  // namespace

corval::observer::Observer<std::optional<bool>> FlagsBackendDummy::observeBoolFlag(
    std::string_view /*name*/) {
  return emptyObserver<bool>();
}

corval::observer::Observer<std::optional<int64_t>> FlagsBackendDummy::observeInt64Flag(
    std::string_view /*name*/) {
  return emptyObserver<int64_t>();
}

std::unique_ptr<FlagsBackend> noFlagsBackend() { return nullptr; }

FlagsBackend& getFlagsBackend() {
  static FlagsBackend* backend = [] {
    std::unique_ptr<FlagsBackend> made = createFlagsBackend();
    if (!made) {
      made = std::make_unique<FlagsBackendDummy>();
    }
    // Released and never deleted, so the reference stays valid during static destruction; the
    // static's initializer runs once even when threads race.
    return made.release();
  }();
  return *backend;
}

}  // namespace apache::thrift::detail
