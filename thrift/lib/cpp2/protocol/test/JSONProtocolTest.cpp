#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp/protocol/TProtocolException.h"
#include "thrift/lib/cpp2/protocol/FieldLookup.h"
#include "thrift/lib/cpp2/protocol/JSONProtocol.h"

namespace apache::thrift {
namespace {

using protocol::TProtocolException;

// The lookup-table entry of a field name held in a string literal.
protocol::FieldName fieldName(std::string_view name) {
  return {name.data(), name.data() + name.size()};
}

// A record keyed by field name: {1: name string, 2: tags map, 3: nested}.
struct Record {
  std::optional<std::string> name;
  std::optional<std::map<std::string, std::string>> tags;
  std::optional<std::string> nestedNote;  // field 3 is a record holding one string

  // An empty optional writes nothing, while a present but empty map writes {}. No stop marker is
  // written: the closing brace ends the record.
  void writeJson(JSONProtocolWriterCommon& w) const {
    w.writeStructBegin("Record");
    if (name) {
      w.writeFieldBegin("name", protocol::T_STRING, 1);
      w.writeString(*name);
    }
    if (tags) {
      w.writeFieldBegin("tags", protocol::T_MAP, 2);
      w.writeStringMap(*tags);
    }
    if (nestedNote) {
      w.writeFieldBegin("nested", protocol::T_STRUCT, 3);
      w.writeStructBegin("Nested");
      w.writeFieldBegin("note", protocol::T_STRING, 1);
      w.writeString(*nestedNote);
      w.writeStructEnd();
    }
    w.writeStructEnd();
  }

  void readJson(JSONProtocolReaderCommon& r) {
    // The three arrays are parallel: index 1 is "tags" with id 2 and type T_MAP. They are static,
    // as the table is, so they last as long as it does.
    static const protocol::FieldName names[] = {fieldName("name"), fieldName("tags"),
                                                fieldName("nested")};
    static const std::int16_t ids[] = {1, 2, 3};
    static const protocol::TType types[] = {protocol::T_STRING, protocol::T_MAP,
                                            protocol::T_STRUCT};
    static const protocol::FieldLookupTable table{3, names, ids, types};
    r.readStructBegin();
    for (;;) {
      std::string field;
      protocol::TType type;
      std::int16_t id;
      r.readFieldBegin(field, type, id);
      if (type == protocol::T_STOP) {
        break;
      }
      // The text holds names but no ids, so the id comes from the table. A name missing there
      // leaves `id` and `type` as they were, and the unknown member ends in the last branch,
      // skipped by its type.
      protocol::lookupFieldByName(field, id, type, table);
      if (id == 1) {
        // emplace starts from a fresh value, so a repeated member replaces the earlier one instead
        // of adding to it.
        r.readString(name.emplace());
      } else if (id == 2) {
        r.readStringMap(tags.emplace());
      } else if (id == 3) {
        r.readStructBegin();
        for (;;) {
          std::string inner;
          r.readFieldBegin(inner, type, id);
          if (type == protocol::T_STOP) {
            break;
          }
          if (inner == "note") {
            r.readString(nestedNote.emplace());
          } else {
            r.skip(type);
          }
        }
        r.readStructEnd();
      } else {
        r.skip(type);
      }
    }
    r.readStructEnd();
  }
};

Record parse(const std::string& text, bool parseStringsAsJson = true) {
  auto buf = corval::IOBuf::copyBuffer(text.data(), text.size());
  Record record;
  JSONProtocolReaderCommon reader;
  reader.setParseStringsAsJson(parseStringsAsJson);
  reader.setInput(buf.get());
  record.readJson(reader);
  return record;
}

// Returns the message of a TProtocolException as it is, and that of other exceptions after "other:
// ", so a caller sees which kind was thrown; a text that parses gives "no error".
std::string readError(const std::string& text, bool parseStringsAsJson = true) {
  try {
    parse(text, parseStringsAsJson);
  } catch (const TProtocolException& ex) {
    EXPECT_EQ(ex.getType(), TProtocolException::INVALID_DATA);
    return ex.what();
  } catch (const std::exception& ex) {
    return std::string("other: ") + ex.what();
  }
  return "no error";
}

TEST(JSONProtocolTest, RecordsWrittenByFieldNameAndReadBack) {
  Record record;
  record.name = "n";
  record.tags = std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}};
  record.nestedNote = "deep";
  std::string text = serializeJsonToString(record);
  EXPECT_EQ(text,
            "{\"name\":\"n\",\"tags\":{\"a\":\"1\",\"b\":\"2\"},\"nested\":{\"note\":\"deep\"}}");
  Record back = parse(text);
  EXPECT_EQ(back.name, record.name);
  EXPECT_EQ(back.tags, record.tags);
  EXPECT_EQ(back.nestedNote, record.nestedNote);

  // Across buffer boundaries: one byte per chain element.
  std::unique_ptr<corval::IOBuf> chain;
  // With one byte per buffer, each token longer than a byte crosses a boundary. prependChain on
  // the head of a circular chain adds at its tail, which keeps the bytes in order.
  for (char c : text) {
    auto piece = corval::IOBuf::copyBuffer(&c, 1);
    if (chain) {
      chain->prependChain(std::move(piece));
    } else {
      chain = std::move(piece);
    }
  }
  Record split;
  EXPECT_EQ(deserializeJsonFromBuffer(chain.get(), split), text.size());
  EXPECT_EQ(split.tags, record.tags);
}

TEST(JSONProtocolTest, EmptyMapAndEscapes) {
  Record record;
  record.tags.emplace();
  record.name = std::string("\t\"\x01/\xc3\xa9\\\x1b", 8);
  std::string text = serializeJsonToString(record);
  EXPECT_EQ(text, "{\"name\":\"\\t\\\"\\u0001/\xc3\xa9\\\\\\u001b\",\"tags\":{}}");
  Record back = parse(text);
  EXPECT_EQ(back.name, record.name);
  EXPECT_TRUE(back.tags && back.tags->empty());
}

TEST(JSONProtocolTest, WhitespaceNullsAndUnknownMembers) {
  // readJson makes no check for null, so the reader itself has to keep the null `tags` from
  // reaching the branch that fills the map.
  Record back = parse(
      " \t\r\n{ \"unknown\" : { \"x\" : [1, -2.5e3, true, false, null, \"s\", {}, []] } ,"
      "\"name\"\n:\n\"v\" , \"tags\" : null, \"z\": 12 }\n");
  EXPECT_EQ(back.name, std::optional<std::string>("v"));
  EXPECT_FALSE(back.tags);
  EXPECT_EQ(readError("\f{}"), "expected '{' (hex 0x7b), read '\f' (hex 0xc)");
}

TEST(JSONProtocolTest, RepeatedMapKeyKeepsTheLastValue) {
  Record back = parse("{\"tags\":{\"k\":\"1\",\"k\":\"2\"}}");
  EXPECT_EQ(back.tags->at("k"), "2");
}

TEST(JSONProtocolTest, SurrogatePairsAndEscapesWithJsonParsing) {
  // The surrogate pair combines as 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, which takes four
  // bytes in UTF-8.
  Record back = parse("{\"name\":\"\\u00e9 \\ud83d\\ude00 \\n\"}");
  EXPECT_EQ(back.name, std::optional<std::string>("\xc3\xa9 \xf0\x9f\x98\x80 \n"));
  // The phrase must start at offset 9, which leaves room for exactly the raw string in its quotes
  // and a space.
  EXPECT_EQ(readError("{\"name\":\"\\ud83d\"}").find("is not a valid JSON string: "),
            std::string("\"\\ud83d\" ").size());
}

TEST(JSONProtocolTest, EscapesWithoutJsonParsing) {
  Record back = parse("{\"name\":\"\\u0041\\u00e9\\/\\b\"}", false);
  EXPECT_EQ(back.name, std::optional<std::string>("A\xe9/\b"));
  EXPECT_EQ(readError("{\"name\":\"\\u00E9\"}", false), "Expected hex val ([0-9a-f]); got 'E'.");
  EXPECT_EQ(readError("{\"name\":\"\\u1234\"}", false),
            "expected '0' (hex 0x30), read '1' (hex 0x31)");
}

TEST(JSONProtocolTest, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"name\"=\"v\"}", "expected ':' (hex 0x3a), read '=' (hex 0x3d)"},
      {"{\"name\":\"v\",}", "expected '\"' (hex 0x22), read '}' (hex 0x7d)"},
      {"{\"name\":\"\\q\"}", "Expected control char, got 'q'."},
      {"{\"x\":nul}", "nul is not valid JSON"},
      {"{\"x\":tru}", "tru is not a valid bool"},
      {"{\"x\":*}", "* is not a valid start to a JSON field"},
      {"{\"x\":1.2.3}", "1.2.3 is not a valid float/double"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readError(c.text), c.error) << c.text;
  }
  // The text starts with the zero byte that stands for the missing value, so
  // what() shows nothing of it.
  EXPECT_EQ(readError("{\"x\":"), "");
  // The text ends before the closing quote. Running out of input raises a different exception type
  // than malformed text does, hence the prefix.
  EXPECT_EQ(readError("{\"name\":\"v"), "other: underflow");
}

TEST(JSONProtocolTest, SkipDepthIsBounded) {
  // The arrays are balanced and belong to an unknown member, so they are skipped and only their
  // depth can be refused: 100 levels fail and 60 pass.
  std::string deep = "{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_NE(readError(deep).find("nesting"), std::string::npos);
  std::string fine = "{\"x\":" + std::string(60, '[') + std::string(60, ']') + "}";
  EXPECT_EQ(readError(fine), "no error");
}

TEST(JSONProtocolTest, NumbersAndDoubles) {
  corval::IOBufQueue queue(corval::IOBufQueue::cacheChainLength());
  JSONProtocolWriterCommon w;
  w.setOutput(&queue);
  w.writeStructBegin("s");
  w.writeFieldBegin("i", protocol::T_I64, 1);
  w.writeI64(-42);
  w.writeFieldBegin("d", protocol::T_DOUBLE, 2);
  w.writeDouble(1e21);
  w.writeFieldBegin("e", protocol::T_DOUBLE, 3);
  w.writeDouble(1e-7);
  w.writeFieldBegin("f", protocol::T_DOUBLE, 4);
  w.writeDouble(0.5);
  w.writeFieldBegin("n", protocol::T_DOUBLE, 5);
  w.writeDouble(-std::numeric_limits<double>::infinity());
  w.writeFieldBegin("b", protocol::T_BOOL, 6);
  w.writeBool(true);
  w.writeStructEnd();
  std::string text;
  queue.appendToString(text);
  // JSON has no literal for infinity, so it is written as a quoted string, which readDouble has to
  // accept below.
  EXPECT_EQ(text, "{\"i\":-42,\"d\":1E21,\"e\":1E-7,\"f\":0.5,\"n\":\"-Infinity\",\"b\":true}");

  auto buf = corval::IOBuf::copyBuffer(text.data(), text.size());
  JSONProtocolReaderCommon r;
  r.setInput(buf.get());
  r.readStructBegin();
  std::string name;
  protocol::TType type;
  std::int16_t id;
  std::int64_t i;
  double d;
  bool b;
  r.readFieldBegin(name, type, id);
  r.readI64(i);
  EXPECT_EQ(i, -42);
  for (double expected : {1e21, 1e-7, 0.5, -std::numeric_limits<double>::infinity()}) {
    r.readFieldBegin(name, type, id);
    r.readDouble(d);
    EXPECT_EQ(d, expected);
  }
  r.readFieldBegin(name, type, id);
  r.readBool(b);
  EXPECT_TRUE(b);
  // The closing brace shows up as T_STOP, which is also what ends the loops in Record::readJson.
  r.readFieldBegin(name, type, id);
  EXPECT_EQ(type, protocol::T_STOP);
  r.readStructEnd();
}

}  // namespace
}  // namespace apache::thrift
