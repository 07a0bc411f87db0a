// The two checks the device description goes through before it is placed: XML, then Base64.
#include <gtest/gtest.h>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/XML.h"

namespace {

// RFC 4648, section 10.
TEST(Base64, MatchesTheReferenceVectors) {
  // One leftover byte is padded with two signs and two bytes with one. The last row needs its
  // explicit length because it starts with a zero byte; its bits split into 0, 15, 63 and 62,
  // which reaches both / and +.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(foundation::base64EncodedString(bytes), text) << text;
}

TEST(Base64, HasNoLineBreaks) {
  // 1000 bytes become 1336 characters, well past the 76 at which MIME encoders break lines.
  EXPECT_EQ(foundation::base64EncodedString(std::string(1000, 'x')).find('\n'), std::string::npos);
}

TEST(XMLCheck, TellsDocumentsFromOtherText) {
  // Only the form is judged: any element name will do.
  const std::pair<const char*, bool> cases[] = {
      {"<devices/>", true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<devices><d id=\"1\"/></devices>\n", true},
      {"<!DOCTYPE devices>\n<devices/>", true},
      {"<devices>", false},
      {"<a></b>", false},
      {"plain text", false},
      {"", false},
      {"{\"json\": true}", false},
  };
  for (const auto& [text, wellFormed] : cases)
    EXPECT_EQ(foundation::XML::isWellFormed(text), wellFormed) << text;
}

}  // namespace
