// URL validation and parsing.
#include <gtest/gtest.h>

#include "Platform/Foundation/URL.h"

using foundation::URL;

namespace {

// Checks which texts URLWithString accepts and how an accepted URL is taken apart. Validation
// compares each text in a table with its expected verdict; the other tests read the parts of
// accepted URLs. path and lastPathComponent come back decoded, while absoluteString keeps the
// escapes.
TEST(URL, Validation) {
  // An http or https URL needs a host after the slashes, while file:/tmp/x.ini and mailto pass
  // without one. Port 99999 is above 65535, and %4 lacks its second hex digit.
  const std::vector<std::pair<std::string, bool>> table = {
      {"http://127.0.0.1:8765/update_mac.ini", true},
      {"https://updates.norvale.example/corvane/update_mac.ini?channel=beta#top", true},
      {"HTTPS://Example.com", true},
      {"http://[::1]:8080/x", true},
      {"http://user:pw@host/p", true},
      {"http://host/a%20b", true},
      {"file:///tmp/x.ini", true},
      {"file:/tmp/x.ini", true},
      {"mailto:support@norvale.example", true},
      {"x-corvane+test.1://anything", true},
      {"", false},
      {"http://", false},
      {"https:///path", false},
      {"http:no-host", false},
      {"not a url", false},
      {"http://host/with space", false},
      {" http://host/", false},
      {"http://host/\t", false},
      {"http://host/caf\xc3\xa9", false},
      {"http://host/%zz", false},
      {"http://host/%4", false},
      {"http://host/a\"b", false},
      {"http://host/<x>", false},
      {"http://host/a{b}", false},
      {"http://host/a|b", false},
      {"http://host/a\\b", false},
      {"http://host/a^b", false},
      {"http://host/a`b", false},
      {"http://host/a#b#c", false},
      {"http://[::1/x", false},
      {"http://host/[x]", false},
      {"http://ho]st/", false},
      {"http://host:99999/", false},
      {"http://host:8o/", false},
      {"1http://host/", false},
      {"ht_tp://host/", false},
      {"://host/", false},
      {"/relative/path", false},
      {"relative/path", false},
  };
  for (const auto& [text, valid] : table) {
    EXPECT_EQ(URL::URLWithString(text).has_value(), valid) << "\"" << text << "\"";
  }
}

TEST(URL, Components) {
  auto u = URL::URLWithString("HTTP://Example.com:8080/dir/file%20name.zip?q=1#f");
  ASSERT_TRUE(u);
  // The scheme is lower-cased, but the host and absoluteString keep the case they were given.
  EXPECT_EQ(u->scheme(), "http");
  EXPECT_EQ(u->host(), "Example.com");
  EXPECT_EQ(u->port(), 8080);
  // %20 is decoded, and the query and fragment are not part of the path.
  EXPECT_EQ(u->path(), "/dir/file name.zip");
  EXPECT_EQ(u->lastPathComponent(), "file name.zip");
  EXPECT_EQ(u->absoluteString(), "HTTP://Example.com:8080/dir/file%20name.zip?q=1#f");
  EXPECT_FALSE(u->isFileURL());

  auto v6 = URL::URLWithString("http://[::1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "::1");
  // An absent port is an empty optional; the scheme's usual port is not filled in.
  EXPECT_FALSE(v6->port());
  EXPECT_EQ(URL::URLWithString("http://host")->path(), "");
  EXPECT_EQ(URL::URLWithString("http://host")->lastPathComponent(), "");
}

TEST(URL, FileURLs) {
  URL f = URL::fileURLWithPath("/tmp/a b/c.ini");
  EXPECT_TRUE(f.isFileURL());
  EXPECT_EQ(f.absoluteString(), "file:///tmp/a%20b/c.ini");
  EXPECT_EQ(f.path(), "/tmp/a b/c.ini");
  EXPECT_EQ(f.lastPathComponent(), "c.ini");
  // Parsing the escaped text must give back the path that fileURLWithPath started from.
  auto parsed = URL::URLWithString(f.absoluteString());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->path(), "/tmp/a b/c.ini");
  EXPECT_EQ(parsed->host(), "");
}

}  // namespace
