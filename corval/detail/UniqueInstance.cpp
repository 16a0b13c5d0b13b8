/*
 * Keeps a process-wide table from template name and key types to the first definition recorded for
 * them. UniqueInstance::enforce turns the type_info arrays into comparable type_index vectors and
 * hands them to the registry, which inserts a new key, accepts a repeat with equal mapped types
 * and otherwise ends the process through LOG(FATAL). Readable type names are built only for that
 * message.
 */
#include "corval/detail/UniqueInstance.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include <glog/logging.h>

namespace corval::detail {

namespace {

std::string demangle(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

struct Definition {
  std::string tmpl;
  std::vector<std::type_index> key;
  std::vector<std::type_index> mapped;
  // Borrowed from the caller and read again when a later mismatch is described, so the arrays must
  // live as long as the registry; those of the UniqueInstance constructor are static.
  const std::type_info* const* keyInfo;
  const std::type_info* const* mappedInfo;
};

std::string describe(const Definition& d) {
  std::string out = d.tmpl + "<";
  for (size_t i = 0; i < d.key.size(); ++i) {
    out += (i == 0 ? "" : ", ") + demangle(*d.keyInfo[i]);
  }
  out += ", ...>";
  for (size_t i = 0; i < d.mapped.size(); ++i) {
    out += (i == 0 ? " with " : ", ") + demangle(*d.mappedInfo[i]);
  }
  return out;
}

class Registry {
 public:
  static Registry& instance() {
    // Never destroyed, so it can still be used while static objects are torn down at exit.
    static Registry* const registry = new Registry();
    return *registry;
  }

  void enforce(Definition def) {
    std::lock_guard<std::mutex> lg(mutex_);
    auto key = std::make_pair(def.tmpl, def.key);
    auto it = definitions_.find(key);
    if (it == definitions_.end()) {
      definitions_.emplace(std::move(key), std::move(def));
      return;
    }
    if (it->second.mapped != def.mapped) {
      LOG(FATAL) << "mismatched unique instance: " << describe(it->second) << " vs "
                 << describe(def);
    }
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::vector<std::type_index>>, Definition> definitions_;
};

}  // namespace

void UniqueInstance::enforce(const char* tmpl, const std::type_info* const* key, size_t keySize,
                             const std::type_info* const* mapped, size_t mappedSize) noexcept {
  Definition def{tmpl, {}, {}, key, mapped};
  for (size_t i = 0; i < keySize; ++i) {
    def.key.emplace_back(*key[i]);
  }
  for (size_t i = 0; i < mappedSize; ++i) {
    def.mapped.emplace_back(*mapped[i]);
  }
  Registry::instance().enforce(std::move(def));
}

}  // namespace corval::detail
