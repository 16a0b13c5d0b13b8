#pragma once

// The storage and value operations shared by the union records of the RPC
// metadata. A union holds no member or exactly one; its 32-bit tag is the
// field id of the member it holds, 0 when empty.
//
// A union record derives from UnionRecord<Self, Members...> with the member
// types in id order and declares
//   enum Type : std::int32_t { EMPTY = 0, <member> = <id>, ... };
//   static constexpr std::array<EnumNameEntry, N> memberTable();
// listing (id, name) for each member in the same order.
//
// Setting a member destroys the one held before and constructs the new one;
// copies and moves follow the tag, and a moved-from union is left empty.
// Equality: same tag and equal members. Ordering: the smaller tag first,
// equal tags by member. Reading a member that is not held throws
// bad_field_access. A plain value: one thread at a time.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

#include "generated/rpcmetadata/EnumNameTable.h"
#include "thrift/lib/cpp/BadFieldAccess.h"

namespace apache::thrift {

template <class Self, class... Members>
class UnionRecord {
 public:
  using Storage = std::variant<std::monostate, Members...>;

  UnionRecord() noexcept = default;
  UnionRecord(const UnionRecord&) = default;
  UnionRecord& operator=(const UnionRecord&) = default;
  UnionRecord(UnionRecord&& other) noexcept : storage_(std::move(other.storage_)) {
    other.storage_.template emplace<0>();
  }
  UnionRecord& operator=(UnionRecord&& other) noexcept {
    if (this != &other) {
      storage_ = std::move(other.storage_);
      other.storage_.template emplace<0>();
    }
    return *this;
  }
  ~UnionRecord() = default;

  // The tag: the id of the member held, 0 when empty.
  std::int32_t getType() const noexcept {
    std::size_t index = storage_.index();
    return index == 0 ? 0 : Self::memberTable()[index - 1].value;
  }
  bool empty() const noexcept { return storage_.index() == 0; }
  void clear() noexcept { storage_.template emplace<0>(); }

  // The member with tag `Tag`; bad_field_access when another is held.
  template <std::int32_t Tag>
  const auto& get() const {
    const auto* member = getIf<Tag>();
    if (member == nullptr) {
      throw_bad_field_access();
    }
    return *member;
  }
  template <std::int32_t Tag>
  auto& get() {
    auto* member = getIf<Tag>();
    if (member == nullptr) {
      throw_bad_field_access();
    }
    return *member;
  }
  // The member with tag `Tag`, or null when another (or none) is held.
  template <std::int32_t Tag>
  const auto* getIf() const noexcept {
    return std::get_if<indexOf(Tag)>(&storage_);
  }
  template <std::int32_t Tag>
  auto* getIf() noexcept {
    return std::get_if<indexOf(Tag)>(&storage_);
  }
  // Replaces whatever is held by a member with tag `Tag` built from `args`.
  template <std::int32_t Tag, class... Args>
  auto& set(Args&&... args) {
    return storage_.template emplace<indexOf(Tag)>(std::forward<Args>(args)...);
  }

  // Tag names: null for a tag without a member; false for an unknown name.
  static const char* tagName(std::int32_t tag) noexcept {
    static constexpr auto kTables = buildEnumTables(Self::memberTable());
    return findEnumName(kTables.byValue, tag);
  }
  static bool tagValue(const char* name, std::int32_t& out) noexcept {
    static constexpr auto kTables = buildEnumTables(Self::memberTable());
    return findEnumValue(kTables.byName, name, out);
  }

  const Storage& storage() const noexcept { return storage_; }
  Storage& storage() noexcept { return storage_; }

  friend bool operator==(const UnionRecord&, const UnionRecord&) = default;
  friend auto operator<=>(const UnionRecord&, const UnionRecord&) = default;

 private:
  static constexpr std::size_t indexOf(std::int32_t tag) {
    constexpr auto table = Self::memberTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].value == tag) {
        return i + 1;
      }
    }
    // Not a constant expression: an unknown tag fails to compile.
    throw "no member with this tag";
  }

  Storage storage_;
};

}  // namespace apache::thrift
