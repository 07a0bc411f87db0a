// shellQuote: hostile texts become one literal word for /bin/sh and bash.
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/System/Process.h"
#include "Platform/System/ShellQuote.h"
#include "tests/support/Sandbox.h"

namespace {

const std::vector<std::string>& hostileTexts() {
  static const std::vector<std::string> texts = {
      "",
      "plain",
      "two words",
      "  leading and trailing  ",
      "tab\there",
      "it's",
      "'",
      "''",
      "'\\''",
      "\"double\"",
      "$HOME",
      "${PATH}",
      "$(touch pwned)",
      "`touch pwned`",
      "back\\slash",
      "trailing backslash\\",
      "line\nbreak",
      "\n",
      "a;b",
      "x; touch pwned",
      "&& touch pwned || true",
      "| > pwned < *",
      "*?[a-z]~#!{a,b}%",
      "-n",
      "--args",
      "\xc3\xbcnic\xc3\xb6"
      "de",
  };
  return texts;
}

class ShellQuoteThroughShell : public ::testing::TestWithParam<std::string> {};

// Every text, quoted alone and all of them as a list of words, comes back unchanged from the
// shell, and nothing it holds is run (no "pwned" file appears in the working folder).
TEST_P(ShellQuoteThroughShell, RoundTripsEveryText) {
  const std::string shell = GetParam();
  sys::ProcessOptions options;
  options.workingDirectory = testsupport::makeTempDir("quote");
  for (const auto& text : hostileTexts()) {
    auto one = sys::Process::run(shell, {"-c", "printf '%s' " + sys::shellQuote(text)}, options);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->standardOutput, text) << "quoted as " << sys::shellQuote(text);
    EXPECT_EQ(one->standardError, "");
  }

  std::string expected;
  for (const auto& text : hostileTexts()) expected += "[" + text + "]";
  auto all = sys::Process::run(
      shell, {"-c", "printf '[%s]' " + sys::shellQuoteWords(hostileTexts())}, options);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->standardOutput, expected);
  EXPECT_FALSE(std::filesystem::exists(*options.workingDirectory + "/pwned"));
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellQuoteThroughShell, ::testing::Values("/bin/sh", "/bin/bash"),
                         [](const auto& info) {
                           return std::filesystem::path(info.param).filename().string();
                         });

}  // namespace
