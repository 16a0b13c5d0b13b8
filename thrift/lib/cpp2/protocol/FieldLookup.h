#pragma once

// Finding a field of a struct by its name, for readers whose input names the
// fields (the JSON protocols). Generated code builds one table per struct.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "thrift/lib/cpp/protocol/TType.h"

namespace apache::thrift::protocol {

struct FieldName {
  const char* begin;
  const char* end;  // one past the last byte; names are not terminated
};

// `count` entries, in the same order in each array.
struct FieldLookupTable {
  std::size_t count;
  const FieldName* names;
  const std::int16_t* ids;
  const TType* types;
};

// Sets `id` and `type` from the first entry whose name equals `name`. When
// none does both are left as they were, so the caller presets them to the
// values that stand for an unknown field.
void lookupFieldByName(std::string_view name, std::int16_t& id, TType& type,
                       const FieldLookupTable& table) noexcept;

}  // namespace apache::thrift::protocol
