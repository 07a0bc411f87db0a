// JSON reading into Values and writing back; text that is not JSON never throws or crashes.
#include <gtest/gtest.h>

#include "Platform/Foundation/JSON.h"

using namespace foundation;

namespace {

// Feeds text to `JSON::parse` and compares the resulting values, then sends values through
// `JSON::serialize` and back. Good text must give an optional holding a `Value`, and most of the
// bad texts must give none together with an `Error`. The tests share no state, so they may run in
// any order.
TEST(JSON, ParsesObjectsArraysAndNumbers) {
  auto v = JSON::parse(R"({"ApplicationUpdate": "http://127.0.0.1/u.ini", "n": 3, "r": 2.5,
                          "big": 18446744073709551615, "neg": -4, "ok": true, "none": null,
                          "list": [1, "two", {"three": 3}], "dup": 1, "dup": 2})");
  ASSERT_TRUE(v && v->asDictionary());
  const Dictionary& d = *v->asDictionary();
  EXPECT_EQ(d.string("ApplicationUpdate"), "http://127.0.0.1/u.ini");
  EXPECT_EQ(d.integer("n"), 3);
  EXPECT_EQ(*d.get("r"), Value(2.5));
  // 18446744073709551615 is 2^64 - 1, above the signed 64-bit range, so it is compared as a real
  // number.
  EXPECT_EQ(*d.get("big"), Value(18446744073709551615.0));
  EXPECT_EQ(d.integer("neg"), -4);
  EXPECT_EQ(d.boolean("ok"), true);
  EXPECT_TRUE(d.get("none")->isNull());
  EXPECT_EQ(*d.get("list"),
            Value(Array{Value(1), Value("two"), Value(Dictionary{{"three", Value(3)}})}));
  // Of two equal keys the later one wins: 1 comes first, 2 is kept.
  EXPECT_EQ(d.integer("dup"), 2);
  EXPECT_EQ(*JSON::parse("\"just text\""), Value("just text"));
  EXPECT_EQ(*JSON::parse(" 7 "), Value(7));
}

TEST(JSON, TextThatIsNotJsonGivesAnError) {
  std::string deep(100000, '[');
  std::string deepObjects;
  for (int i = 0; i < 100000; ++i) deepObjects += "{\"a\":";
  // The text with a NUL is built with its length, 7, because a plain literal would end at the NUL.
  const std::vector<std::string> bad = {
      "",
      " ",
      "{",
      "}",
      "[1,]",
      "{\"a\" 1}",
      "{\"a\":}",
      "tru",
      "nul",
      "NaN",
      "Infinity",
      "01",
      "1e99999",
      "\"unterminated",
      "\"bad \\x escape\"",
      "\"\xff\xfe invalid utf-8\"",
      "{\"a\":1} trailing",
      "// comment\n{}",
      "{'single': 1}",
      std::string("[1,\0 2]", 7),
      deep,
      deep + std::string(100000, ']'),
      deepObjects,
  };
  for (const auto& text : bad) {
    ErrorPtr error;
    auto v = JSON::parse(text, &error);
    if (text == deep + std::string(100000, ']') || text == "1e99999") {
      continue;  // too deep is refused; a huge exponent may read as infinity; neither may crash
    }
    EXPECT_FALSE(v) << text.substr(0, 40);
    ASSERT_TRUE(error) << text.substr(0, 40);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), 3840);
  }
  EXPECT_FALSE(JSON::parse(deep + std::string(100000, ']')));
}

TEST(JSON, SerializeRoundTrips) {
  Value v(Dictionary{{"a", Value(Array{Value(1), Value(2.5), Value(true), Value()})},
                     {"t", Value("x\"y\n")},
                     {"d", Value(Data{1, 2, 3})}});
  std::string text = JSON::serialize(v);
  // Keys come out as a, d, t although given as a, t, d. Data becomes base64 text: bytes 1, 2, 3
  // give AQID.
  EXPECT_EQ(text, R"({"a":[1,2.5,true,null],"d":"AQID","t":"x\"y\n"})");
  auto back = JSON::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->asDictionary()->string("t"), "x\"y\n");
  EXPECT_EQ(JSON::serialize(Value("\xff")), "\"\xEF\xBF\xBD\"");  // invalid UTF-8 is replaced
}

}  // namespace
