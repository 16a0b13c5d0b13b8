#pragma once

// Compact serialization of the RPC metadata records, driven by their field
// tables (RecordFields.h):
//
// - writeCompact(writer, record): the fields in id order, optional ones only
//   when set, plain ones always, a union's one member (an empty union is just
//   the stop byte); returns the bytes written. A string, binary or map longer
//   than 2^31 - 1 fails with TProtocolException SIZE_LIMIT before anything of
//   it is written.
// - readCompact(reader, record): fills `record` in place without resetting
//   it first (absent fields keep their values; a map read replaces the map).
//   Fields in id order with one-byte headers take a fast path; anything else
//   (long-form ids, other orders, bools in the header) goes through the
//   reader's general header read. Unknown ids and known ids with another
//   type are skipped. A union takes one member and then requires the stop
//   byte ("missing stop marker to terminate a union" otherwise). Failures
//   are the reader's exceptions (TProtocolException, the cursor's
//   std::out_of_range) and leave the record partly read.
// - serializedSizeCompact(record): an upper bound of writeCompact's count,
//   for sizing the output before writing.
//
// The peer is untrusted: records nest only as deep as their types do, and
// everything unknown goes through the reader's depth-limited skip.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "generated/rpcmetadata/RecordFields.h"
#include "generated/rpcmetadata/UnionRecord.h"
#include "thrift/lib/cpp2/protocol/CompactProtocol.h"

namespace apache::thrift {

namespace detail::metadata {

// Longest string, binary or map the metadata writers accept.
inline constexpr std::uint64_t kMaxWriteSize = 2147483647;

inline void checkWriteSize(std::uint64_t size) {
  if (size > kMaxWriteSize) [[unlikely]] {
    protocol::throwProtocolSizeLimit(size, kMaxWriteSize);
  }
}

// A chain longer than this is linked into the output rather than copied, so
// the bound does not count its bytes.
inline constexpr std::size_t kMaxCopiedChain = 4096;

template <class T>
std::uint32_t writeValue(CompactProtocolWriter& writer, const T& value);
template <class T>
void readValue(CompactProtocolReader& reader, T& value);
template <class T>
std::size_t valueBound(const T& value);

template <StructRecord Record>
std::uint32_t writeRecord(CompactProtocolWriter& writer, const Record& record) {
  std::uint32_t written = writer.writeStructBegin("");
  forEachField<Record>([&](const auto& spec) {
    using Spec = std::remove_cvref_t<decltype(spec)>;
    using Traits = SpecTraits<Spec>;
    constexpr protocol::TType type = thriftTypeOf<typename Traits::Value>();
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
    written += writer.writeFieldBegin("", type, Spec::kId);
    written += writeValue(writer, *value);
    written += writer.writeFieldEnd();
  });
  written += writer.writeFieldStop();
  return written + writer.writeStructEnd();
}

template <UnionRecordType Union>
std::uint32_t writeUnion(CompactProtocolWriter& writer, const Union& value) {
  std::uint32_t written = writer.writeStructBegin("");
  std::int32_t tag = value.getType();
  if (tag != 0) {
    written += writer.writeFieldBegin("", protocol::T_STRUCT, static_cast<std::int16_t>(tag));
    written += std::visit(
        [&](const auto& member) -> std::uint32_t {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::monostate>) {
            return 0;
          } else {
            return writeValue(writer, member);
          }
        },
        value.storage());
    written += writer.writeFieldEnd();
  }
  written += writer.writeFieldStop();
  return written + writer.writeStructEnd();
}

// Reads the value of the field at `index`; `headerBool` carries a bool that
// the fast path took from the header byte (the slow path leaves bools to the
// reader, which keeps the header's value for readBool).
template <StructRecord Record>
void readFieldAt(CompactProtocolReader& reader, Record& record, std::size_t index,
                 const bool* headerBool) {
  visitField<Record>(index, [&](const auto& spec) {
    using Traits = SpecTraits<std::remove_cvref_t<decltype(spec)>>;
    auto& member = record.*spec.member;
    typename Traits::Value* value;
    if constexpr (Traits::kOptional) {
      if (!member.has_value()) {
        member.emplace();
      }
      value = &*member;
    } else {
      value = &member;
    }
    if constexpr (std::is_same_v<typename Traits::Value, bool>) {
      if (headerBool != nullptr) {
        *value = *headerBool;
        return;
      }
    }
    readValue(reader, *value);
  });
}

template <StructRecord Record>
void readRecord(CompactProtocolReader& reader, Record& record) {
  using Keys = FieldKeys<Record>;
  corval::io::Cursor& cursor = reader.getCursor();
  std::size_t next = 0;
  std::int16_t previousId = 0;
  std::string unusedName;
  for (;;) {
    if (next < Keys::kCount && cursor.length() != 0) {
      int delta = int{Keys::ids[next]} - int{previousId};
      if (delta >= 1 && delta <= 15) {
        std::uint8_t byte = *cursor.data();
        protocol::TType type = Keys::types[next];
        std::uint8_t expected =
            static_cast<std::uint8_t>((delta << 4) | compact::toCompactType(type));
        bool isBool = type == protocol::T_BOOL;
        // A bool's header carries its value: CT_BOOLEAN_TRUE or, one more,
        // CT_BOOLEAN_FALSE.
        if (byte == expected || (isBool && byte == expected + 1)) {
          cursor.skip(1);
          bool headerBool = byte == expected;
          readFieldAt(reader, record, next, isBool ? &headerBool : nullptr);
          previousId = Keys::ids[next];
          ++next;
          continue;
        }
      }
    }
    protocol::TType type;
    std::int16_t id = 0;
    reader.readFieldBegin(unusedName, type, id, previousId);
    if (type == protocol::T_STOP) {
      return;
    }
    std::size_t index = Keys::find(id, type);
    if (index < Keys::kCount) {
      readFieldAt(reader, record, index, nullptr);
      next = index + 1;
    } else {
      reader.skip(type);
    }
    previousId = id;
  }
}

template <UnionRecordType Union, std::size_t... I>
bool emplaceAndReadMember(CompactProtocolReader& reader, Union& value, std::int16_t id,
                          std::index_sequence<I...>) {
  [[maybe_unused]] constexpr auto table = Union::memberTable();
  return ((table[I].value == id
               ? (readValue(reader, value.storage().template emplace<I + 1>()), true)
               : false) ||
          ...);
}

template <UnionRecordType Union>
void readUnion(CompactProtocolReader& reader, Union& value) {
  constexpr std::size_t kMembers = Union::memberTable().size();
  std::string unusedName;
  protocol::TType type;
  std::int16_t id = 0;
  reader.readFieldBegin(unusedName, type, id, 0);
  if (type == protocol::T_STOP) {
    value.clear();
    return;
  }
  if (type != protocol::T_STRUCT ||
      !emplaceAndReadMember(reader, value, id, std::make_index_sequence<kMembers>{})) {
    reader.skip(type);
  }
  std::int16_t memberId = id;
  reader.readFieldBegin(unusedName, type, id, memberId);
  if (type != protocol::T_STOP) {
    protocol::TProtocolException::throwUnionMissingStop();
  }
}

template <StructRecord Record>
std::size_t recordBound(const Record& record) {
  std::size_t bound = 1;
  forEachField<Record>([&](const auto& spec) {
    using Traits = SpecTraits<std::remove_cvref_t<decltype(spec)>>;
    const auto& member = record.*spec.member;
    if constexpr (Traits::kOptional) {
      if (member.has_value()) {
        bound += 4 + valueBound(*member);
      }
    } else {
      bound += 4 + valueBound(member);
    }
  });
  return bound;
}

template <class T>
std::uint32_t writeValue(CompactProtocolWriter& writer, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return writer.writeBool(value);
  } else if constexpr (Int32Like<T>) {
    return writer.writeI32(static_cast<std::int32_t>(value));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return writer.writeI64(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    checkWriteSize(value.size());
    return writer.writeBinary(std::string_view(value));
  } else if constexpr (std::is_same_v<T, BorrowedOrOwnedString>) {
    checkWriteSize(value.size());
    return writer.writeBinary(value.view());
  } else if constexpr (std::is_same_v<T, BinaryChain>) {
    if (value.get() == nullptr) {
      return writer.writeBinary(std::string_view());
    }
    checkWriteSize(value.length());
    return writer.writeBinaryIOBuf(*value.get());
  } else if constexpr (std::is_same_v<T, StringMap>) {
    checkWriteSize(value.size());
    std::uint32_t written = writer.writeMapBegin(protocol::T_STRING, protocol::T_STRING,
                                                 static_cast<std::uint32_t>(value.size()));
    for (const auto& [key, entry] : value) {
      checkWriteSize(key.size());
      checkWriteSize(entry.size());
      written += writer.writeBinary(std::string_view(key));
      written += writer.writeBinary(std::string_view(entry));
    }
    return written + writer.writeMapEnd();
  } else if constexpr (UnionRecordType<T>) {
    return writeUnion(writer, value);
  } else {
    return writeRecord(writer, value);
  }
}

template <class T>
void readValue(CompactProtocolReader& reader, T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    reader.readBool(value);
  } else if constexpr (Int32Like<T>) {
    std::int32_t raw;
    reader.readI32(raw);
    value = static_cast<T>(raw);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    reader.readI64(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    reader.readBinary(value);
  } else if constexpr (std::is_same_v<T, BorrowedOrOwnedString>) {
    std::string text;
    reader.readBinary(text);
    value = BorrowedOrOwnedString(std::move(text));
  } else if constexpr (std::is_same_v<T, BinaryChain>) {
    reader.readBinary(value.chain());
  } else if constexpr (std::is_same_v<T, StringMap>) {
    value.clear();
    reader.readStringMap(value);
  } else if constexpr (UnionRecordType<T>) {
    readUnion(reader, value);
  } else {
    readRecord(reader, value);
  }
}

template <class T>
std::size_t valueBound(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (Int32Like<T>) {
    return 5;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return 10;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, BorrowedOrOwnedString>) {
    return 5 + value.size();
  } else if constexpr (std::is_same_v<T, BinaryChain>) {
    if (value.get() == nullptr) {
      return 0;
    }
    std::size_t length = value.length();
    return 5 + (length <= kMaxCopiedChain ? length : 0);
  } else if constexpr (std::is_same_v<T, StringMap>) {
    std::size_t bound = 7;
    for (const auto& [key, entry] : value) {
      bound += 10 + key.size() + entry.size();
    }
    return bound;
  } else if constexpr (UnionRecordType<T>) {
    if (value.empty()) {
      return 1;
    }
    return std::visit(
        [](const auto& member) -> std::size_t {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::monostate>) {
            return 1;
          } else {
            return 4 + valueBound(member) + 1;
          }
        },
        value.storage());
  } else {
    return recordBound(value);
  }
}

}  // namespace detail::metadata

template <class Record>
std::uint32_t writeCompact(CompactProtocolWriter& writer, const Record& record) {
  return detail::metadata::writeValue(writer, record);
}

template <class Record>
void readCompact(CompactProtocolReader& reader, Record& record) {
  detail::metadata::readValue(reader, record);
}

template <class Record>
std::size_t serializedSizeCompact(const Record& record) {
  return detail::metadata::valueBound(record);
}

}  // namespace apache::thrift
