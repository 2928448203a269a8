/*
 * Tests the strict JSON reader and writer. parse_json_strict refuses duplicate keys within one
 * object, anything after the value, invalid UTF-8 and empty text. optional_u64 reads the whole
 * unsigned 64-bit range, and writing keeps the keys in insertion order.
 */
#include <gtest/gtest.h>

#include "commun/json.hpp"

using commun::parse_json_strict;

TEST(JsonStrict, RefusesWhatLenientReadersAccept) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a":1})", true},
      {R"({"a":1} )", true},
      {R"({"a":1,"a":2})", false},
      {R"({"o":{"a":1,"a":1}})", false},
      {R"({"a":1,"o":{"a":1}})", true},  // same key in two objects is fine
      {R"({"a":1} x)", false},
      {R"({"a":1}{})", false},
      {"{\"a\":\"\xff\"}", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_strict(c.text).has_value(), c.ok) << c.text;
}

TEST(JsonStrict, UnsignedSixtyFourBitSizes) {
  auto doc = parse_json_strict(R"({"big":18446744073709551615,"neg":-1,"frac":1.0,"over":18446744073709551616})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(commun::optional_u64(*doc, "big").value(), 18446744073709551615ull);
  EXPECT_FALSE(commun::optional_u64(*doc, "neg").has_value());
  EXPECT_FALSE(commun::optional_u64(*doc, "frac").has_value());
  EXPECT_FALSE(commun::optional_u64(*doc, "over").has_value());
  // An absent key is a success holding no value, while negative, fractional (even 1.0) or
  // overflowing numbers are failures.
  EXPECT_FALSE(commun::optional_u64(*doc, "absent").value().has_value());
}

TEST(JsonStrict, KeyOrderKeptOnWriting) {
  commun::Json doc = commun::Json::object();
  doc["z"] = 1;
  doc["a"] = "x";
  EXPECT_EQ(commun::json_compact(doc), R"({"z":1,"a":"x"})");
  EXPECT_EQ(commun::json_indented(doc), "{\n  \"z\": 1,\n  \"a\": \"x\"\n}");
}

TEST(JsonStrict, NestingLimitCountsOnlyBracketsOutsideStrings) {
  auto nested = [](int depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); };
  EXPECT_TRUE(parse_json_strict(nested(64, '[', ']')));
  // Depth 64 is allowed and 65 is refused, for objects as for arrays.
  EXPECT_FALSE(parse_json_strict(nested(65, '[', ']')));
  std::string objects;
  // Each prefix opens one object, so 65 prefixes nest 65 deep.
  for (int i = 0; i < 65; ++i) objects += "{\"a\":";
  objects += "1" + std::string(65, '}');
  EXPECT_FALSE(parse_json_strict(objects));
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_TRUE(parse_json_strict("{\"t\":\"" + std::string(200, '[') + "\\\"" + std::string(200, '{') + "\"}"));
}
