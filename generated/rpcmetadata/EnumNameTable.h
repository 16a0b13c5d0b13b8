#pragma once

// The two lookup tables of an enumeration or of a union's member tags: one
// ordered by value, one ordered by name (byte-wise, as strcmp orders
// NUL-terminated texts). Both are built at compile time from the list of
// (value, name) pairs, so they are constant-initialised: usable before any
// dynamic initialiser runs and while static objects are being destroyed,
// from any thread. Names point at string literals and are never copied.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace apache::thrift {

struct EnumNameEntry {
  std::int32_t value;
  const char* name;
};

template <std::size_t N>
struct EnumNameTables {
  std::array<EnumNameEntry, N> byValue;
  std::array<EnumNameEntry, N> byName;
};

// Value-ordered copy of `entries`.
template <std::size_t N>
constexpr std::array<EnumNameEntry, N> buildEnumNameTable(std::array<EnumNameEntry, N> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const EnumNameEntry& a, const EnumNameEntry& b) { return a.value < b.value; });
  return entries;
}

// Name-ordered copy of `entries`.
template <std::size_t N>
constexpr std::array<EnumNameEntry, N> buildEnumValueTable(std::array<EnumNameEntry, N> entries) {
  std::sort(entries.begin(), entries.end(), [](const EnumNameEntry& a, const EnumNameEntry& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  });
  return entries;
}

template <std::size_t N>
constexpr EnumNameTables<N> buildEnumTables(const std::array<EnumNameEntry, N>& entries) {
  return {buildEnumNameTable(entries), buildEnumValueTable(entries)};
}

// The name of `value`, or null when it has none.
inline const char* findEnumName(std::span<const EnumNameEntry> byValue,
                                std::int32_t value) noexcept {
  auto it = std::lower_bound(byValue.begin(), byValue.end(), value,
                             [](const EnumNameEntry& e, std::int32_t v) { return e.value < v; });
  if (it == byValue.end() || it->value != value) {
    return nullptr;
  }
  return it->name;
}

// Stores the value named `name` (exact, case-sensitive) in `out` and returns
// true; returns false and leaves `out` alone when no entry has that name or
// `name` is null.
inline bool findEnumValue(std::span<const EnumNameEntry> byName, const char* name,
                          std::int32_t& out) noexcept {
  if (name == nullptr) {
    return false;
  }
  std::string_view key(name);
  auto it = std::lower_bound(
      byName.begin(), byName.end(), key,
      [](const EnumNameEntry& e, std::string_view k) { return std::string_view(e.name) < k; });
  if (it == byName.end() || key != it->name) {
    return false;
  }
  out = it->value;
  return true;
}

}  // namespace apache::thrift
