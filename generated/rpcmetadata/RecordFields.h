#pragma once

// The field tables that describe the RPC metadata records to the generic
// serializers (CompactRecordCodec.h, JsonRecordCodec.h).
//
// A record is a plain struct whose members are its fields in id order. An
// optional field is a std::optional (set = present); a plain field is the
// value itself, always written, starting at its default. The record lists
// its fields in a static constexpr `fieldTable()` returning a std::tuple of
// `field<Id>(name, &Record::member)` entries in id order.
//
// A union record derives from UnionRecord (UnionRecord.h) and lists its
// members in `memberTable()` instead.
//
// Field value types and their Thrift types: bool (T_BOOL); std::int32_t and
// the 32-bit enumerations (T_I32); std::int64_t (T_I64); std::string,
// BorrowedOrOwnedString and BinaryChain (T_STRING); StringMap (T_MAP of
// string to string); records and unions (T_STRUCT).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "generated/rpcmetadata/BinaryChain.h"
#include "generated/rpcmetadata/BorrowedOrOwnedString.h"
#include "thrift/lib/cpp/protocol/TType.h"

namespace apache::thrift {

// Header name to header value, ordered byte-wise by key.
using StringMap = std::map<std::string, std::string>;

template <std::int16_t Id, class Record, class Member>
struct FieldSpec {
  static constexpr std::int16_t kId = Id;
  std::string_view name;
  Member Record::*member;
};

template <std::int16_t Id, class Record, class Member>
constexpr FieldSpec<Id, Record, Member> field(std::string_view name, Member Record::*member) {
  return {name, member};
}

namespace detail::metadata {

template <class T>
struct OptionalTraits {
  static constexpr bool kOptional = false;
  using Value = T;
};
template <class T>
struct OptionalTraits<std::optional<T>> {
  static constexpr bool kOptional = true;
  using Value = T;
};

template <class Spec>
using MemberOf = std::remove_cvref_t<decltype(std::declval<Spec>().member)>;

template <class Spec>
struct SpecTraits;
template <std::int16_t Id, class Record, class Member>
struct SpecTraits<FieldSpec<Id, Record, Member>> {
  static constexpr bool kOptional = OptionalTraits<Member>::kOptional;
  using Value = typename OptionalTraits<Member>::Value;
};

template <class T>
concept StructRecord = requires {
  T::fieldTable();
};

template <class T>
concept UnionRecordType = requires {
  T::memberTable();
};

template <class T>
concept StringLike = std::is_same_v<T, std::string> || std::is_same_v<T, BorrowedOrOwnedString> ||
    std::is_same_v<T, BinaryChain>;

template <class T>
concept Int32Like = std::is_same_v<T, std::int32_t> ||
    (std::is_enum_v<T>&& std::is_same_v<std::underlying_type_t<T>, std::int32_t>);

template <class T>
constexpr protocol::TType thriftTypeOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return protocol::T_BOOL;
  } else if constexpr (Int32Like<T>) {
    return protocol::T_I32;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return protocol::T_I64;
  } else if constexpr (StringLike<T>) {
    return protocol::T_STRING;
  } else if constexpr (std::is_same_v<T, StringMap>) {
    return protocol::T_MAP;
  } else {
    static_assert(StructRecord<T> || UnionRecordType<T>, "unsupported metadata field type");
    return protocol::T_STRUCT;
  }
}

template <class Record>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(Record::fieldTable())>;

// Calls f(spec) for the index-th entry of the record's table; false when
// `index` is out of range.
template <class Record, class F, std::size_t... I>
bool visitFieldImpl(std::size_t index, F&& f, std::index_sequence<I...>) {
  [[maybe_unused]] constexpr auto table = Record::fieldTable();
  return ((index == I ? (f(std::get<I>(table)), true) : false) || ...);
}
template <class Record, class F>
bool visitField(std::size_t index, F&& f) {
  return visitFieldImpl<Record>(index, std::forward<F>(f),
                                std::make_index_sequence<kFieldCount<Record>>{});
}

template <class Record, class F>
void forEachField(F&& f) {
  std::apply([&](const auto&... spec) { (f(spec), ...); }, Record::fieldTable());
}

// The ids and Thrift types of a record's fields, in table order.
template <class Record>
struct FieldKeys {
  static constexpr std::size_t kCount = kFieldCount<Record>;
  static constexpr auto ids = std::apply(
      [](const auto&... spec) {
        return std::array<std::int16_t, sizeof...(spec)>{
            std::remove_cvref_t<decltype(spec)>::kId...};
      },
      Record::fieldTable());
  static constexpr auto types = std::apply(
      [](const auto&... spec) {
        return std::array<protocol::TType, sizeof...(spec)>{
            thriftTypeOf<typename SpecTraits<std::remove_cvref_t<decltype(spec)>>::Value>()...};
      },
      Record::fieldTable());

  // Index of the field with this id and type, or kCount.
  static constexpr std::size_t find(std::int16_t id, protocol::TType type) noexcept {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (ids[i] == id && types[i] == type) {
        return i;
      }
    }
    return kCount;
  }
};

}  // namespace detail::metadata

}  // namespace apache::thrift
