/*
 * Resolves a field name by a linear scan over the table's parallel arrays.
 */
#include "thrift/lib/cpp2/protocol/FieldLookup.h"

#include <cstring>

namespace apache::thrift::protocol {

void lookupFieldByName(std::string_view name, std::int16_t& id, TType& type,
                       const FieldLookupTable& table) noexcept {
  for (std::size_t i = 0; i < table.count; ++i) {
    const FieldName& entry = table.names[i];
    auto length = static_cast<std::size_t>(entry.end - entry.begin);
    // Names carry no terminator, so equal lengths must be established before memcmp reads that
    // many bytes.
    if (length == name.size() && std::memcmp(entry.begin, name.data(), length) == 0) {
      id = table.ids[i];
      type = table.types[i];
      return;
    }
  }
}

}  // namespace apache::thrift::protocol
