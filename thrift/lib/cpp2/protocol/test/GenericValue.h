/*
 * Builds, compares, reads and writes trees in which `type` decides which members of a node count.
 * The builder functions fill a tree by hand and readValue fills one from a protocol reader; both
 * leave unused members at their defaults, so operator== can compare the results member by member.
 * Reader and writer recurse into the children: the reader takes a child's type from the enclosing
 * field or container header, the writer from the child itself.
 */
#pragma once

// A Thrift value of any type held as a tree, with a reader and a writer that
// walk it through any protocol reader or writer. Used where a test or the
// fuzzer needs values without generated records.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp/protocol/TType.h"

namespace apache::thrift::test {

struct Value {
  protocol::TType type = protocol::T_STOP;
  std::int64_t integer = 0;  // bool, byte, i16, i32, i64
  double real = 0;           // double, float
  std::string text;          // string, binary
  // Struct fields (with their ids), list and set elements, map keys and
  // values alternately.
  std::vector<Value> children;
  // Parallel to `children` for structs: writeValue pairs children[i] with ids[i], so both must
  // have the same length. Other types leave it empty.
  std::vector<std::int16_t> ids;
  protocol::TType keyType = protocol::T_STOP;
  protocol::TType elementType = protocol::T_STOP;  // also the value type of maps

  // Order counts, for set elements and map entries too.
  bool operator==(const Value& other) const {
    // NaN is the only value unequal to itself, so the second half makes two NaNs equal and a tree
    // holding one can still match its copy.
    bool sameReal = real == other.real || (real != real && other.real != other.real);
    return type == other.type && integer == other.integer && sameReal && text == other.text &&
           children == other.children && ids == other.ids && keyType == other.keyType &&
           elementType == other.elementType;
  }
};

// The number is not checked against the type. writeValue narrows it, so scalar(T_BYTE, 200) would
// go out as -56 and no longer match after reading; a true bool must be 1, since readValue yields 0
// or 1.
inline Value scalar(protocol::TType type, std::int64_t integer) {
  Value v;
  v.type = type;
  v.integer = integer;
  return v;
}
inline Value real(protocol::TType type, double value) {
  Value v;
  v.type = type;
  v.real = value;
  return v;
}
inline Value text(std::string value) {
  Value v;
  v.type = protocol::T_STRING;
  v.text = std::move(value);
  return v;
}
// Fields stay in the order given, unsorted, so ids may go down from one field to the next.
inline Value structOf(std::vector<std::pair<std::int16_t, Value>> fields) {
  Value v;
  v.type = protocol::T_STRUCT;
  for (auto& [id, child] : fields) {
    v.ids.push_back(id);
    v.children.push_back(std::move(child));
  }
  return v;
}
inline Value listOf(protocol::TType container, protocol::TType elementType,
                    std::vector<Value> elements) {
  Value v;
  v.type = container;
  v.elementType = elementType;
  v.children = std::move(elements);
  return v;
}
// Two entries become four children: key, value, key, value.
inline Value mapOf(protocol::TType keyType, protocol::TType valueType,
                   std::vector<std::pair<Value, Value>> entries) {
  Value v;
  v.type = protocol::T_MAP;
  v.keyType = keyType;
  v.elementType = valueType;
  for (auto& [key, value] : entries) {
    v.children.push_back(std::move(key));
    v.children.push_back(std::move(value));
  }
  return v;
}

// Reads one value of `type`; nesting beyond `maxDepth` is refused.
template <class Reader>
Value readValue(Reader& reader, protocol::TType type, int depth = 0, int maxDepth = 64) {
  // The root has depth 0 and each child one more, so with the default limit a value at depth 64 is
  // read and one at depth 65 throws. The bound keeps nested input from using up the call stack.
  if (depth > maxDepth) {
    throw protocol::TProtocolException(protocol::TProtocolException::INVALID_DATA, "too deep");
  }
  Value v;
  v.type = type;
  switch (type) {
    case protocol::T_BOOL: {
      bool b;
      reader.readBool(b);
      v.integer = b;
      break;
    }
    case protocol::T_BYTE: {
      std::int8_t b;
      reader.readByte(b);
      v.integer = b;
      break;
    }
    case protocol::T_I16: {
      std::int16_t i;
      reader.readI16(i);
      v.integer = i;
      break;
    }
    case protocol::T_I32: {
      std::int32_t i;
      reader.readI32(i);
      v.integer = i;
      break;
    }
    case protocol::T_I64:
      reader.readI64(v.integer);
      break;
    case protocol::T_DOUBLE:
      reader.readDouble(v.real);
      break;
    case protocol::T_FLOAT: {
      float f;
      reader.readFloat(f);
      v.real = f;
      break;
    }
    case protocol::T_STRING:
      reader.readBinary(v.text);
      break;
    case protocol::T_STRUCT: {
      std::string name;
      reader.readStructBegin(name);
      for (;;) {
        protocol::TType fieldType;
        std::int16_t id = 0;
        reader.readFieldBegin(name, fieldType, id);
        if (fieldType == protocol::T_STOP) {
          break;
        }
        v.ids.push_back(id);
        v.children.push_back(readValue(reader, fieldType, depth + 1, maxDepth));
        reader.readFieldEnd();
      }
      reader.readStructEnd();
      break;
    }
    case protocol::T_LIST:
    case protocol::T_SET: {
      std::uint32_t size;
      if (type == protocol::T_LIST) {
        reader.readListBegin(v.elementType, size);
      } else {
        reader.readSetBegin(v.elementType, size);
      }
      // `size` comes from the input and is not used to reserve memory, so the vector grows only as
      // elements are decoded.
      for (std::uint32_t i = 0; i < size; ++i) {
        v.children.push_back(readValue(reader, v.elementType, depth + 1, maxDepth));
      }
      break;
    }
    case protocol::T_MAP: {
      std::uint32_t size;
      reader.readMapBegin(v.keyType, v.elementType, size);
      for (std::uint32_t i = 0; i < size; ++i) {
        v.children.push_back(readValue(reader, v.keyType, depth + 1, maxDepth));
        v.children.push_back(readValue(reader, v.elementType, depth + 1, maxDepth));
      }
      break;
    }
    default:
      reader.skip(type);  // refuses every type not handled above
  }
  return v;
}

template <class Writer>
void writeValue(Writer& writer, const Value& v) {
  switch (v.type) {
    case protocol::T_BOOL:
      writer.writeBool(v.integer != 0);
      break;
    case protocol::T_BYTE:
      writer.writeByte(static_cast<std::int8_t>(v.integer));
      break;
    case protocol::T_I16:
      writer.writeI16(static_cast<std::int16_t>(v.integer));
      break;
    case protocol::T_I32:
      writer.writeI32(static_cast<std::int32_t>(v.integer));
      break;
    case protocol::T_I64:
      writer.writeI64(v.integer);
      break;
    case protocol::T_DOUBLE:
      writer.writeDouble(v.real);
      break;
    case protocol::T_FLOAT:
      writer.writeFloat(static_cast<float>(v.real));
      break;
    case protocol::T_STRING:
      writer.writeBinary(v.text);
      break;
    case protocol::T_STRUCT:
      writer.writeStructBegin("S");
      for (std::size_t i = 0; i < v.children.size(); ++i) {
        writer.writeFieldBegin("f", v.children[i].type, v.ids[i]);
        writeValue(writer, v.children[i]);
        writer.writeFieldEnd();
      }
      writer.writeFieldStop();
      writer.writeStructEnd();
      break;
    case protocol::T_LIST:
      // The header states elementType for all children, yet each is written by its own type; if
      // the two differ, a reader misreads the bytes.
      writer.writeListBegin(v.elementType, static_cast<std::uint32_t>(v.children.size()));
      for (const Value& child : v.children) {
        writeValue(writer, child);
      }
      writer.writeListEnd();
      break;
    case protocol::T_SET:
      writer.writeSetBegin(v.elementType, static_cast<std::uint32_t>(v.children.size()));
      for (const Value& child : v.children) {
        writeValue(writer, child);
      }
      writer.writeSetEnd();
      break;
    case protocol::T_MAP:
      // Children hold keys and values, so six of them make three entries. The loop below can write
      // them flat because they already alternate.
      writer.writeMapBegin(v.keyType, v.elementType,
                           static_cast<std::uint32_t>(v.children.size() / 2));
      for (const Value& child : v.children) {
        writeValue(writer, child);
      }
      writer.writeMapEnd();
      break;
    default:
      // Thrown when the walk reaches the node, so earlier siblings may already have been written.
      throw protocol::TProtocolException(protocol::TProtocolException::INVALID_DATA,
                                         "no encoding for this type");
  }
}

}  // namespace apache::thrift::test
