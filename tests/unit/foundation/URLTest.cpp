// URL validation and parsing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.h"

using foundation::URL;

namespace {

// One row per reading; where curl's parser and RFC 3986 differ, the row says which holds here.
TEST(URL, Validation) {
  const std::vector<std::pair<std::string, bool>> table = {
      // schemes
      {"http://127.0.0.1:8765/update_mac.ini", true},
      {"https://updates.norvale.example/corvane/update_mac.ini?channel=beta#top", true},
      {"HTTPS://Example.com", true},
      {"x-corvane+test.1://anything", true},
      {"ftp://host/f", true},  // a URL, though no transfer here takes it
      {"file:///tmp/x.ini", true},
      {"file:/tmp/x.ini", true},
      {"file://localhost/tmp/x.ini", true},
      {"file://elsewhere/tmp/x.ini", false},      // a file of another machine
      {"mailto:support@norvale.example", false},  // no authority: nothing fetches it
      {"http:no-host", false},
      {"http:/host/x", false},   // curl would guess the authority
      {"https:///path", false},  // curl would read "path" as the host
      {"http:////host/", false},
      {"1http://host/", false},  // curl takes a digit first
      {"ht_tp://host/", false},
      {"://host/", false},
      {"/relative/path", false},
      {"relative/path", false},
      {"", false},
      {"http://", false},
      {"http:///", false},
      // ports
      {"http://host:65535/", true},
      {"http://host:0/", true},
      {"http://host:/p", true},  // an empty port is no port
      {"http://host:65536/", false},
      {"http://host:99999/", false},
      {"http://host:8o/", false},
      {"http://host:-1/", false},
      // IPv6 hosts
      {"http://[::1]:8080/x", true},
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://[fe80::1%25eth0]/", true},
      {"http://[::1/x", false},
      {"http://[1::2::3]/", false},  // not an address
      {"http://[::1]x/", false},
      {"http://ho]st/", false},
      {"http://host/[x]", false},  // brackets outside the host
      {"http://[a]@host/", false},
      // user info
      {"http://user:pw@host/p", true},
      {"http://u%40x:p%3A@host/", true},
      {"http://a@b@host/", false},  // two "@": the host is unclear, curl refuses it
      // percent-encoding
      {"http://host/a%20b", true},
      {"http://host/%E2%82%AC", true},
      {"http://host/a%2Fb", true},
      {"http://host/%zz", false},
      {"http://host/%4", false},
      {"http://host/caf\xc3\xa9", false},
      // fragments
      {"http://host#f", true},
      {"http://host/?q#", true},
      {"http://host/a#b#c", false},
      // spaces and other characters a URL may not hold
      {"not a url", false},
      {"http://host/with space", false},
      {"http://ho st/", false},
      {"http://host/p?q=a b", false},
      {"http://host/#frag ment", false},
      {" http://host/", false},
      {"http://host/\t", false},
      {"http://host/a\"b", false},
      {"http://host/<x>", false},
      {"http://host/a{b}", false},
      {"http://host/a|b", false},
      {"http://host/a\\b", false},
      {"http://host/a^b", false},
      {"http://host/a`b", false},
  };
  for (const auto& [text, valid] : table) {
    EXPECT_EQ(URL::URLWithString(text).has_value(), valid) << "\"" << text << "\"";
  }
}

TEST(URL, Components) {
  struct Row {
    std::string text, scheme, host;
    std::optional<int> port;
    std::string path;
  };
  const std::vector<Row> table = {
      {"HTTP://Example.com:8080/dir/file%20name.zip?q=1#f", "http", "Example.com", 8080,
       "/dir/file name.zip"},
      {"http://[::1]/", "http", "::1", std::nullopt, "/"},
      {"http://[fe80::1%25eth0]:80/x", "http", "fe80::1", 80, "/x"},
      {"http://host", "http", "host", std::nullopt, ""},
      {"http://host?q=/x", "http", "host", std::nullopt, ""},
      {"http://host#/x", "http", "host", std::nullopt, ""},
      {"http://user:pw@host:1/p", "http", "host", 1, "/p"},
      {"http://host/a%2Fb/../c", "http", "host", std::nullopt, "/a/b/../c"},
      {"file:/tmp/x.ini", "file", "", std::nullopt, "/tmp/x.ini"},
      {"file://localhost/tmp/a%20b", "file", "", std::nullopt, "/tmp/a b"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.text);
    auto u = URL::URLWithString(row.text);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme(), row.scheme);
    EXPECT_EQ(u->host(), row.host);
    EXPECT_EQ(u->port(), row.port);
    EXPECT_EQ(u->path(), row.path);
    EXPECT_EQ(u->absoluteString(), row.text) << "the text as given";
    EXPECT_EQ(u->isFileURL(), row.scheme == "file");
  }
  EXPECT_EQ(URL::URLWithString("HTTP://Example.com/dir/file%20name.zip")->lastPathComponent(),
            "file name.zip");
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
