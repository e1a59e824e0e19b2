/*
 * Checks the JSON helpers built on rapidjson. They write a document as compact or indented UTF-8
 * or as TString, and parse from std::string or TString, leaving the error in the document. They
 * also read object members into typed targets through a table mapping member names to readers. The
 * member tests build one table in the fixture, parse a text and run SReadMembers, then check which
 * targets changed.
 */
#include "Kestos/values/JsonHelpers.h"

#include <gtest/gtest.h>

#include <rapidjson/error/en.h>

#include <string>
#include <vector>

namespace {

// Wraps a target variable and a reader function in a reference-counted mapping that stores the
// target's address, so the target must outlive the table.
template <typename T>
TRefPtr<NJson::TAbstractMapSpecMapping>
Mapping(T& target, typename NJsonImpl::TMapSpecMapping<T>::TReader reader) {
  return TRefPtr<NJson::TAbstractMapSpecMapping>(
      new NJsonImpl::TMapSpecMapping<T>(&target, reader));
}

const char* const kNested = R"({"name":"Kick","tags":["a","b"],"inner":{"on":true,"n":1.5}})";

TEST(JsonWrite, PrettyAndCompactParseBackEqual) {
  rapidjson::Document source;
  ASSERT_TRUE(NJson::SParse(std::string(kNested), source));

  // Compact output repeats the source text exactly; pretty output indents by four spaces and puts
  // a blank after each colon.
  const std::string compact = NJson::SWriteToUtf8(source, false);
  const std::string pretty = NJson::SWriteToUtf8(source, true);
  EXPECT_EQ(compact, kNested);
  EXPECT_EQ(pretty, "{\n"
                    "    \"name\": \"Kick\",\n"
                    "    \"tags\": [\n"
                    "        \"a\",\n"
                    "        \"b\"\n"
                    "    ],\n"
                    "    \"inner\": {\n"
                    "        \"on\": true,\n"
                    "        \"n\": 1.5\n"
                    "    }\n"
                    "}");
  for (const std::string& text : {compact, pretty}) {
    rapidjson::Document back;
    ASSERT_TRUE(NJson::SParse(text, back));
    EXPECT_TRUE(back == source);
  }
}

TEST(JsonWrite, StringFormCarriesNonAsciiText) {
  rapidjson::Document document;
  ASSERT_TRUE(NJson::SParse(TString(u"{\"k\":\"M\u00fcsik \U0001F3B5\"}"), document));
  EXPECT_EQ(NJson::SWriteToString(document, false), TString(u"{\"k\":\"M\u00fcsik \U0001F3B5\"}"));
}

TEST(JsonParse, BadTextFailsWithTheErrorInTheDocument) {
  struct Case {
    std::string text;
    rapidjson::ParseErrorCode code;
  };
  const Case cases[] = {
      {"", rapidjson::kParseErrorDocumentEmpty},
      {"   ", rapidjson::kParseErrorDocumentEmpty},
      {"{\"a\":}", rapidjson::kParseErrorValueInvalid},
      {"[1,2", rapidjson::kParseErrorArrayMissCommaOrSquareBracket},
      {"{} x", rapidjson::kParseErrorDocumentRootNotSingular},
      {std::string("\0{}", 3), rapidjson::kParseErrorDocumentEmpty}, // ends at the NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rapidjson::Document document;
    EXPECT_FALSE(NJson::SParse(c.text, document));
    EXPECT_EQ(document.GetParseError(), c.code)
        << rapidjson::GetParseError_En(document.GetParseError());
  }
  rapidjson::Document document;
  // An empty TString fails in the same way as an empty std::string.
  EXPECT_FALSE(NJson::SParse(TString(), document));
  // Parsing a std::string stops at the first NUL byte, so text that is complete before it parses
  // and the bytes after it are ignored.
  EXPECT_TRUE(NJson::SParse(std::string("[1]\0garbage", 11), document));
}

TEST(JsonParse, UnpairedSurrogateInTextBecomesReplacementCharacter) {
  const char16_t text[] = {u'"', u'a', 0xD800, u'b', u'"', 0};
  rapidjson::Document document;
  ASSERT_TRUE(NJson::SParse(TString(text), document));
  // The lone high surrogate is replaced, and the characters on both sides of it survive.
  EXPECT_EQ(std::string(document.GetString()), "a\xEF\xBF\xBD"
                                               "b");
}

TEST(JsonParse, DeepNestingFailsOrParsesWithoutExhaustingTheStack) {
  rapidjson::Document document;
  const std::size_t depth = 1000000;
  // A million unclosed brackets must fail and a million balanced ones must parse, and both calls
  // must return normally.
  EXPECT_FALSE(NJson::SParse(std::string(depth, '['), document));
  EXPECT_TRUE(NJson::SParse(std::string(depth, '[') + std::string(depth, ']'), document));
}

class JsonReadMembers : public ::testing::Test {
protected:
  JsonReadMembers() {
    // The fixture's table maps three names to readers for a string, a bool and an array of
    // strings.
    mTable[TString("name")] = Mapping(mName, NJson::SReadString);
    mTable[TString("on")] = Mapping(mOn, NJson::SReadBool);
    mTable[TString("tags")] = Mapping(mTags, NJson::SReadStringArray);
  }

  bool Read(const char* json) {
    // Each Read reuses the same document and targets, so values set by an earlier call in the same
    // test stay in place.
    EXPECT_TRUE(NJson::SParse(std::string(json), mDocument)) << json;
    return NJson::SReadMembers(mDocument, mTable);
  }

  rapidjson::Document mDocument;
  NJson::TMapSpec mTable;
  TString mName = TString("unset");
  bool mOn = false;
  std::vector<TString> mTags;
};

TEST_F(JsonReadMembers, ReadsKnownMembersAndSkipsOthers) {
  EXPECT_TRUE(Read(R"({"extra":[1,{}],"name":"Gr\u00fcn","on":true,"tags":["x",7,"z"]})"));
  EXPECT_EQ(mName, TString(u"Gr\u00fcn"));
  EXPECT_TRUE(mOn);
  // A non-string element in a string array becomes an empty TString in its place, not an error or
  // a gap.
  EXPECT_EQ(mTags, (std::vector<TString>{TString("x"), TString(), TString("z")}));
}

TEST_F(JsonReadMembers, MissingMembersAreNoError) {
  EXPECT_TRUE(Read(R"({"on":true})"));
  EXPECT_EQ(mName, TString("unset"));
  EXPECT_TRUE(Read("{}"));
}

TEST_F(JsonReadMembers, FirstWrongKindStopsAndKeepsEarlierMembers) {
  // Members are read in document order: name is set, on fails, and tags is never reached.
  EXPECT_FALSE(Read(R"({"name":"a","on":"yes","tags":["never"]})"));
  EXPECT_EQ(mName, TString("a"));
  EXPECT_FALSE(mOn);
  EXPECT_TRUE(mTags.empty());
  EXPECT_FALSE(Read(R"({"tags":"not an array"})"));
  EXPECT_FALSE(Read(R"({"name":null})"));
}

TEST_F(JsonReadMembers, NamesMatchOnlyAsWholeAsciiText) {
  // "\u00e9" as UTF-8 bytes, and a name that the table only prefixes.
  mTable[TString(u"caf\u00e9")] = Mapping(mOn, NJson::SReadBool);
  // The non-ASCII key, a key with an embedded NUL after name, and a differently cased key all fail
  // to match. A match on the first would have read a string as a bool and returned false.
  EXPECT_TRUE(Read(R"({"caf\u00e9":"wrong kind","name\u0000x":"no","Name":"no"})"));
  EXPECT_EQ(mName, TString("unset"));
}

TEST_F(JsonReadMembers, ValueThatIsNotAnObjectIsRefused) {
  // Any root that is not an object makes SReadMembers return false.
  for (const char* json : {"[1,2]", "\"name\"", "3", "null"})
    EXPECT_FALSE(Read(json)) << json;
}

} // namespace
