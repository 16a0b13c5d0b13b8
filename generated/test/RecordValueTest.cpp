// Enumerations and their name tables, union tags, and the value operations
// of the records: equality, ordering, copies and moves, JSON.

#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "generated/test/RecordTestUtil.h"
#include "thrift/lib/cpp2/protocol/JSONProtocol.h"

namespace apache::thrift {
namespace {

TEST(MetadataEnumTest, NamesAndValues) {
  EXPECT_STREQ("COMPACT", enumNameOf(WireProtocol::COMPACT));
  EXPECT_EQ(nullptr, enumNameOf(static_cast<WireProtocol>(1)));
  // The loop covers the gaps 2, 3 and 5 and both negative extremes. INT32_MIN is spelled as a
  // subtraction because 2147483648 alone does not fit an int.
  for (int unnamed : {2, 3, 5, -1, -2147483647 - 1}) {
    EXPECT_EQ(nullptr, enumNameOf(static_cast<CallKind>(unnamed))) << unnamed;
  }
  EXPECT_STREQ("SINK", enumNameOf(CallKind::SINK));
  EXPECT_EQ(nullptr, enumNameOf(static_cast<DrainCompleteCode>(0)));
  EXPECT_STREQ("EXCEEDED_INGRESS_MEM_LIMIT",
               enumNameOf(DrainCompleteCode::EXCEEDED_INGRESS_MEM_LIMIT));
  EXPECT_STREQ("INTERACTION_CONSTRUCTOR_ERROR",
               enumNameOf(ResponseFailureCode::INTERACTION_CONSTRUCTOR_ERROR));

  CallPriority priority = CallPriority::NORMAL;
  EXPECT_TRUE(enumValueOf("HIGH", priority));
  EXPECT_EQ(CallPriority::HIGH, priority);
  EXPECT_TRUE(enumValueOf("N_PRIORITIES", priority));
  EXPECT_EQ(CallPriority::N_PRIORITIES, priority);
  // Names match exactly: wrong case, a longer word starting with a valid name, the empty string
  // and a null pointer are misses. A miss must leave the output alone, which the last check proves
  // by still finding N_PRIORITIES.
  EXPECT_FALSE(enumValueOf("high", priority));
  EXPECT_FALSE(enumValueOf("HIGHER", priority));
  EXPECT_FALSE(enumValueOf("", priority));
  EXPECT_FALSE(enumValueOf(nullptr, priority));
  EXPECT_EQ(CallPriority::N_PRIORITIES, priority);

  // Both enumerations have a SHUTDOWN, numbered 3 in one and 4 in the other, so the type of the
  // output argument has to pick the table.
  ResponseFailureCategory category{};
  ResponseFailureCode code{};
  EXPECT_TRUE(enumValueOf("SHUTDOWN", category));
  EXPECT_TRUE(enumValueOf("SHUTDOWN", code));
  EXPECT_EQ(3, static_cast<int>(category));
  EXPECT_EQ(4, static_cast<int>(code));
}

TEST(MetadataEnumTest, EveryResponseFailureCodeRoundTrips) {
  // Codes 0 to 15 are contiguous and 16 is the first unnamed one. A new code means moving both
  // this bound and the check after the loop.
  for (int value = 0; value < 16; ++value) {
    const char* name = enumNameOf(static_cast<ResponseFailureCode>(value));
    // This must be an ASSERT, since the name is streamed and looked up again below.
    ASSERT_NE(nullptr, name) << value;
    ResponseFailureCode back{};
    ASSERT_TRUE(enumValueOf(name, back)) << name;
    EXPECT_EQ(value, static_cast<int>(back));
  }
  EXPECT_EQ(nullptr, enumNameOf(static_cast<ResponseFailureCode>(16)));
}

TEST(MetadataEnumTest, UnionTagNames) {
  EXPECT_STREQ("drainCompletePush", enumNameOf(ServerPushMessage::drainCompletePush));
  // Tag 0 is the empty union and has no name.
  EXPECT_EQ(nullptr, enumNameOf(static_cast<ServerPushMessage::Type>(0)));
  ClientPushMessage::Type tag{};
  EXPECT_TRUE(enumValueOf("streamHeadersPush", tag));
  EXPECT_EQ(ClientPushMessage::streamHeadersPush, tag);
  // setupResponse is a member of ServerPushMessage only, so the client union's lookup must refuse
  // it even though both unions share streamHeadersPush.
  EXPECT_FALSE(enumValueOf("setupResponse", tag));
  EXPECT_EQ(nullptr, ExceptionVariant::tagName(3));
  EXPECT_STREQ("DEPRECATED_appServerException", ExceptionVariant::tagName(5));
}

// Called while static objects are destroyed: the tables must still answer.
struct LookupAtExit {
  // This object exists before main, so a table built lazily during a test would be destroyed ahead
  // of it, and the lookup here would then touch a dead object. The tests have finished by now, so
  // abort is how a failure shows.
  ~LookupAtExit() {
    if (std::strcmp(enumNameOf(CallKind::SINK), "SINK") != 0) {
      std::abort();
    }
  }
} lookupAtExit;

TEST(RecordValueTest, EqualityAndOrderingFollowPresence) {
  QueueTimes a{0, std::nullopt};
  QueueTimes b{0, std::nullopt};
  EXPECT_EQ(a, b);
  // An optional holding 0 is not the same as an absent one, and absent sorts first.
  b.queueTimeoutMs = 0;
  EXPECT_NE(a, b);
  EXPECT_LT(a, b);

  InteractionOpen plain;
  // These fields are not optional, so a default record equals one explicitly given 0 and an empty
  // string.
  InteractionOpen assigned{0, BorrowedOrOwnedString::borrowed("")};
  EXPECT_EQ(plain, assigned);
  InteractionOpen named{0, BorrowedOrOwnedString("x")};
  EXPECT_LT(plain, named);

  // The held member decides the order before its contents do, and a union holding nothing comes
  // before both.
  PayloadDescriptor response;
  response.set<PayloadDescriptor::responseMetadata>();
  PayloadDescriptor exception;
  exception.set<PayloadDescriptor::exceptionMetadata>().name_utf8 = "";
  EXPECT_LT(response, exception);
  EXPECT_LT(PayloadDescriptor{}, response);

  ResponseMetadata unsetMap;
  ResponseMetadata emptyMap;
  emptyMap.otherMetadata.emplace();
  EXPECT_LT(unsetMap, emptyMap);
  // Keys are compared before values: "a" is less than "ab", so the larger value "z" does not
  // matter.
  ResponseMetadata shortKey;
  shortKey.otherMetadata = StringMap{{"a", "z"}};
  ResponseMetadata longKey;
  longKey.otherMetadata = StringMap{{"ab", ""}};
  EXPECT_LT(shortKey, longKey);
}

TEST(RecordValueTest, CopiesAndMoves) {
  ServerPushMessage message;
  message.set<ServerPushMessage::streamHeadersPush>().streamId = 5;
  ServerPushMessage copy = message;
  EXPECT_EQ(message, copy);
  ServerPushMessage moved = std::move(message);
  EXPECT_EQ(copy, moved);
  // Moving from a union must empty it, not leave its tag set over a moved-from member.
  EXPECT_TRUE(message.empty());  // NOLINT(bugprone-use-after-move)
  // Assigning through the reference makes copy its own source. Its member must survive, which the
  // comparison with moved checks.
  const ServerPushMessage& self = copy;
  copy = self;
  EXPECT_EQ(moved, copy);
  copy.clear();
  EXPECT_EQ(0, copy.getType());
  // After clear, getIf answers null for a member that is not held, where get would throw.
  EXPECT_EQ(nullptr, copy.getIf<ServerPushMessage::streamHeadersPush>());

  RequestMetadata md;
  md.frameworkMetadata = BinaryChain(corval::IOBuf::copyBuffer("abc", 3));
  RequestMetadata mdCopy = md;
  EXPECT_EQ(md, mdCopy);
  // The copied record has its own head buffer, so relinking one chain does not alter the other
  // record's pointer.
  EXPECT_NE(md.frameworkMetadata->get(), mdCopy.frameworkMetadata->get());
  // Chains compare by bytes, whatever their buffer boundaries.
  auto split = corval::IOBuf::copyBuffer("a", 1);
  // Prepending to the head of a circular chain puts the new buffer last, so this reads "a" then
  // "bc", equal to the single buffer "abc".
  split->prependChain(corval::IOBuf::copyBuffer("bc", 2));
  mdCopy.frameworkMetadata = BinaryChain(std::move(split));
  EXPECT_EQ(md, mdCopy);
  // A present field with no chain and one with a zero-length chain both hold zero bytes and
  // compare equal.
  RequestMetadata noChain;
  noChain.frameworkMetadata.emplace();
  RequestMetadata emptyChain;
  emptyChain.frameworkMetadata = BinaryChain(corval::IOBuf::create(0));
  EXPECT_EQ(noChain, emptyChain);
  EXPECT_LT(noChain, md);

  BorrowedOrOwnedString borrowed = BorrowedOrOwnedString::borrowed("static");
  BorrowedOrOwnedString borrowedCopy = borrowed;
  EXPECT_TRUE(borrowedCopy.isBorrowed());
  // Copying a borrowed string copies only the pointer, so the text must outlive the copies too; a
  // literal does. An owned string gives each copy its own storage, yet equality looks at the text
  // alone.
  EXPECT_EQ(borrowed.view().data(), borrowedCopy.view().data());
  BorrowedOrOwnedString owned(std::string("static"));
  EXPECT_EQ(borrowed, owned);
  BorrowedOrOwnedString ownedCopy = owned;
  EXPECT_NE(owned.view().data(), ownedCopy.view().data());
}

std::string jsonOf(const ClientInfo& info) { return serializeJsonToString(info); }

ClientInfo clientInfoFromJson(const std::string& text) {
  // The parser gets a raw pointer, so buf has to stay alive until the call returns.
  auto buf = corval::IOBuf::copyBuffer(text.data(), text.size());
  ClientInfo info;
  deserializeJsonFromBuffer(buf.get(), info);
  return info;
}

TEST(RecordValueTest, ClientInfoJson) {
  EXPECT_EQ("{}", jsonOf(ClientInfo{}));
  ClientInfo hostOnly;
  hostOnly.hostname = "pc-1";
  EXPECT_EQ(R"({"hostname":"pc-1"})", jsonOf(hostOnly));

  ClientInfo full;
  full.agent = "RocketClientChannel";
  full.hostname = "h\"q";
  // The entries are given as b, a and expected as a, b: output follows key order, which keeps the
  // text comparable.
  full.otherMetadata = StringMap{{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(
      R"({"agent":"RocketClientChannel","hostname":"h\"q","otherMetadata":{"a":"1","b":"2"}})",
      jsonOf(full));
  EXPECT_EQ(full, clientInfoFromJson(jsonOf(full)));

  // Unknown keys of every JSON type are skipped; order does not matter.
  ClientInfo read = clientInfoFromJson(
      R"( { "x": [1, {"y": null}], "hostname" : "pc-1", "n": -1.5e3, "t": true, "o": {} } )");
  // Comparing whole records also proves that no skipped value leaked into agent or otherMetadata.
  EXPECT_EQ(hostOnly, read);
  ClientInfo mapFirst = clientInfoFromJson(R"({"otherMetadata":{"k":"v"},"agent":"a"})");
  EXPECT_EQ("a", mapFirst.agent.value());
  EXPECT_EQ((StringMap{{"k", "v"}}), mapFirst.otherMetadata.value());
  EXPECT_FALSE(mapFirst.hostname.has_value());

  // The bad inputs are a key without a value, an object that is never closed, and an array at the
  // top level. Only the fact of an exception is fixed here, not its type.
  EXPECT_ANY_THROW(clientInfoFromJson(R"({"hostname":})"));
  EXPECT_ANY_THROW(clientInfoFromJson(R"({"hostname":"x")"));
  EXPECT_ANY_THROW(clientInfoFromJson(R"(["hostname"])"));
}

}  // namespace
}  // namespace apache::thrift
