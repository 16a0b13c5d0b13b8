#pragma once

// The name-keyed JSON form of the RPC metadata records (used for ClientInfo
// in the "client_metadata" transport header), driven by their field tables:
//
// - writeJson(writer, record): one JSON object with the set fields in id
//   order under their field names; unset optional fields are left out.
//   Returns the bytes written.
// - readJson(reader, record): the members in any order until the object
//   ends; each name is looked up in the record's field-name table, a known
//   name is read (a map is emptied first) and marked present, an unknown
//   name has its value skipped whatever its JSON type. Malformed input
//   throws the JSON reader's exceptions and leaves the record partly read.
//
// Supported field types: strings, 32- and 64-bit integers, bools, StringMap.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "generated/rpcmetadata/RecordFields.h"
#include "thrift/lib/cpp2/protocol/FieldLookup.h"
#include "thrift/lib/cpp2/protocol/JSONProtocolCommon.h"

namespace apache::thrift {

namespace detail::metadata {

// The record's field-name table, in the form lookupFieldByName takes.
template <class Record>
struct FieldNameTable {
  using Keys = FieldKeys<Record>;
  static constexpr auto names = std::apply(
      [](const auto&... spec) {
        return std::array<protocol::FieldName, sizeof...(spec)>{
            protocol::FieldName{spec.name.data(), spec.name.data() + spec.name.size()}...};
      },
      Record::fieldTable());
  static constexpr protocol::FieldLookupTable table{Keys::kCount, names.data(), Keys::ids.data(),
                                                    Keys::types.data()};
};

template <class T>
std::uint32_t writeJsonValue(JSONProtocolWriterCommon& writer, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return writer.writeString(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return writer.writeBool(value);
  } else if constexpr (Int32Like<T>) {
    return writer.writeI32(static_cast<std::int32_t>(value));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return writer.writeI64(value);
  } else {
    static_assert(std::is_same_v<T, StringMap>, "field type without a JSON form here");
    return writer.writeStringMap(value);
  }
}

template <class T>
void readJsonValue(JSONProtocolReaderCommon& reader, T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    reader.readString(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    reader.readBool(value);
  } else if constexpr (Int32Like<T>) {
    std::int32_t raw;
    reader.readI32(raw);
    value = static_cast<T>(raw);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    reader.readI64(value);
  } else {
    static_assert(std::is_same_v<T, StringMap>, "field type without a JSON form here");
    value.clear();
    reader.readStringMap(value);
  }
}

}  // namespace detail::metadata

template <detail::metadata::StructRecord Record>
std::uint32_t writeJson(JSONProtocolWriterCommon& writer, const Record& record) {
  using namespace detail::metadata;
  std::uint32_t written = writer.writeStructBegin("");
  forEachField<Record>([&](const auto& spec) {
    using Spec = std::remove_cvref_t<decltype(spec)>;
    using Traits = SpecTraits<Spec>;
    const auto& member = record.*spec.member;
    const typename Traits::Value* value;
    if constexpr (Traits::kOptional) {
      if (!member.has_value()) {
        return;
      }
      value = &*member;
    } else {
      value = &member;
    }
    written +=
        writer.writeFieldBegin(spec.name.data(), thriftTypeOf<typename Traits::Value>(), Spec::kId);
    written += writeJsonValue(writer, *value);
    written += writer.writeFieldEnd();
  });
  written += writer.writeFieldStop();
  return written + writer.writeStructEnd();
}

template <detail::metadata::StructRecord Record>
void readJson(JSONProtocolReaderCommon& reader, Record& record) {
  using namespace detail::metadata;
  using Keys = FieldKeys<Record>;
  reader.readStructBegin();
  std::string name;
  for (;;) {
    protocol::TType type;
    std::int16_t id;
    reader.readFieldBegin(name, type, id);
    if (type == protocol::T_STOP) {
      break;
    }
    protocol::lookupFieldByName(name, id, type, FieldNameTable<Record>::table);
    std::size_t index = Keys::find(id, type);
    bool known = visitField<Record>(index, [&](const auto& spec) {
      using Traits = SpecTraits<std::remove_cvref_t<decltype(spec)>>;
      auto& member = record.*spec.member;
      if constexpr (Traits::kOptional) {
        if (!member.has_value()) {
          member.emplace();
        }
        readJsonValue(reader, *member);
      } else {
        readJsonValue(reader, member);
      }
    });
    if (!known) {
      reader.skip(type);
    }
    reader.readFieldEnd();
  }
  reader.readStructEnd();
}

}  // namespace apache::thrift
