// The logging facility: formats, flags and masks, ordering, the rolling file output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Log.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace {

using foundation::format;

// Checks how log text is built and where it goes: the conversions of format, short operation
// names, the text form of errors, and the outputs that Log hands lines to. A test adds an output
// with a mask, logs, and reads back what arrived. When an error call returns, its line and those
// before it have been written, so the tests can look at once; after other lines they may have to
// wait. Outputs belong to the whole process, so those added by hand are also removed.
struct Thing : foundation::Object {
  std::string description() const override { return "thing"; }
};

TEST(Format, Conversions) {
  std::shared_ptr<Thing> none;
  std::optional<std::string> absent;
  EXPECT_EQ(format("%@ and %@", "text", std::string("more")), "text and more");
  // An empty shared pointer, an empty optional and nullptr all print the same text.
  EXPECT_EQ(format("%@|%@|%@", none, absent, nullptr), "(null)|(null)|(null)");
  EXPECT_EQ(format("%@", std::make_shared<Thing>()), "thing");
  EXPECT_EQ(format("%d %ld %lu %s", 1, -2L, 3UL, "x"), "1 -2 3 x");
  EXPECT_EQ(format("%.2f%%", 12.345), "12.35%");
  EXPECT_EQ(format("%@ %@", 7, true), "7 YES");
  // Conversions without an argument turn into nothing, where printf would read values that are not
  // there.
  EXPECT_EQ(format("missing %@ and %d"), "missing  and ");
  EXPECT_EQ(format("%q stays"), "%q stays");
  // Only the item with a space gets quotes.
  EXPECT_EQ(format("%@", std::vector<std::string>{"/p", "two words"}),
            "(\n    /p,\n    \"two words\"\n)");
}

TEST(Format, OperationNames) {
  // The return type, parameters and trailing const are cut away. The spaces inside the template
  // return type must not be taken for the start of the name.
  EXPECT_EQ(foundation::operationName("std::optional<std::basic_string<char> > NPUpdateHelper::"
                                      "deploymentPathForSection(const NPINISection&) const"),
            "NPUpdateHelper::deploymentPathForSection");
  // Code in a lambda is named after the method around it.
  EXPECT_EQ(foundation::operationName("void NPUpdateHelper::checkUpdate(Handler)::<lambda()>"),
            "NPUpdateHelper::checkUpdate");
  EXPECT_EQ(foundation::operationName("int main(int, char**)"), "main");
  // The first pair of parentheses belongs to the operator's name and must not be read as its
  // parameter list.
  EXPECT_EQ(foundation::operationName("bool X::operator()(int) const"), "X::operator()");
}

TEST(Format, ErrorTextForm) {
  auto e = foundation::Error::make(
      "NPUpdateHelperErrorDomain", 2,
      foundation::Dictionary{{"NSLocalizedFailureReason", "update URL not found"}});
  // Without a localized description the quoted part is "(null)", even though a failure reason is
  // given. With no user info at all, the UserInfo part is left out.
  EXPECT_EQ(e->description(),
            "Error Domain=NPUpdateHelperErrorDomain Code=2 \"(null)\" "
            "UserInfo={NSLocalizedFailureReason=update URL "
            "not found}");
  auto d =
      foundation::Error::make("NSCocoaErrorDomain", 513,
                              foundation::Dictionary{{"NSLocalizedDescription", "No permission."}});
  EXPECT_EQ(d->localizedDescription(), "No permission.");
  EXPECT_EQ(d->description(),
            "Error Domain=NSCocoaErrorDomain Code=513 \"No permission.\" "
            "UserInfo={NSLocalizedDescription=No permission.}");
  EXPECT_EQ(foundation::Error::make("", -1)->description(), "Error Domain= Code=-1 \"(null)\"");
}

TEST(Log, MasksSelectFlagsAndOrderIsKept) {
  auto errorsOnly = std::make_shared<foundation::LogCapture>();
  foundation::Log::addOutput(errorsOnly, foundation::LogFlagError | foundation::LogFlagWarning);
  foundation::ScopedLogCapture all;
  // These lines take indexes 0 to 199, so "e" must be at 200 and "w" at 201.
  for (int i = 0; i < 200; ++i) NPLogVerbose("v%d", i);
  NPLogError("e");
  NPLogWarn("w");
  auto messages = all.messages();
  ASSERT_EQ(messages.size(), 202u);
  EXPECT_EQ(messages[199], "v199");
  EXPECT_EQ(messages[200], "e");  // the error waited for the lines before it
  // This output's mask has no verbose flag, so the 200 lines before never reach it.
  EXPECT_EQ(errorsOnly->messages(), (std::vector<std::string>{"e", "w"}));
  foundation::Log::removeOutput(errorsOnly);
  auto lines = all.lines();
  EXPECT_EQ(lines[200].file, "LoggingTest.cpp");
  EXPECT_EQ(lines[200].flag, foundation::LogFlagError);
}

TEST(Log, ErrorLinesAreWrittenBeforeTheCallReturns) {
  // A slow output: an error line must be there when NPLogError returns, without a flush.
  struct Slow : foundation::LogOutput {
    std::atomic<int> written{0};
    void write(const foundation::LogLine&) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Counted only after the sleep, so a call that did not wait for the output would still find
      // 0.
      ++written;
    }
  };
  auto slow = std::make_shared<Slow>();
  foundation::Log::addOutput(slow, foundation::LogMaskAll);
  NPLogError("now");
  EXPECT_EQ(slow->written, 1);
  foundation::Log::removeOutput(slow);
}

TEST(Log, RollingFileKeepsEightAndRolls) {
  std::string dir = testsupport::makeTempDir("logs");
  // Ten old files, the newest two days old.
  for (int day = 10; day <= 19; ++day)
    std::ofstream(dir + "/app 2026-11-" + std::to_string(day) + "--10-00-00.log") << "old\n";
  // Files roll after 86400 seconds, one day, and eight are kept. Ten old files and the fresh one
  // make eleven, so those of the 10th, 11th and 12th go.
  auto out = foundation::Log::makeRollingFileOutput(dir, 86400, 8, "app");
  foundation::Log::addOutput(out, foundation::LogMaskAll);
  NPLogError("fresh line");
  foundation::Log::removeOutput(out);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // The folder is listed in no set order. The names put the year first, so sorting them as text
  // also sorts them by date.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names.front(), "app 2026-11-13--10-00-00.log");  // the three oldest are gone
  EXPECT_NE(testsupport::readFile(dir + "/" + names.back()).find("fresh line"), std::string::npos);
  EXPECT_EQ(testsupport::readFile(dir + "/app 2026-11-19--10-00-00.log"),
            "old\n");  // too old to go on with

  // A young newest file is continued, not replaced.
  auto again = foundation::Log::makeRollingFileOutput(dir, 86400, 8, "app");
  foundation::Log::addOutput(again, foundation::LogMaskAll);
  NPLogError("second line");
  foundation::Log::removeOutput(again);
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++count;
  EXPECT_EQ(count, 8u);
  std::string newest = testsupport::readFile(dir + "/" + names.back());
  EXPECT_NE(newest.find("fresh line"), std::string::npos);
  EXPECT_NE(newest.find("second line"), std::string::npos);
}

// A killed installer keeps every line it wrote: info and verbose lines reach the file without
// an error line, a flush or the end of the process.
TEST(Log, EveryLineReachesTheFileWithoutAFlush) {
  std::string dir = testsupport::makeTempDir("prompt-logs");
  auto out = foundation::Log::makeRollingFileOutput(dir, 604800, 8, "app");
  foundation::Log::addOutput(out, foundation::LogMaskAll);
  // No error line is logged here, because one would force the earlier lines out and hide a delay.
  NPLogInfo("an info line");
  NPLogVerbose("a verbose line");
  // The folder is new and holds at most one log, so the first entry is the right one. Until the
  // file exists the text is empty.
  auto fileText = [&] {
    for (const auto& e : fs::directory_iterator(dir)) return testsupport::readFile(e.path());
    return std::string();
  };
  std::string text;
  // Waits at most 500 times 10 ms, about five seconds. The verbose line was logged last, so once
  // it is there the info line should be too.
  for (int i = 0; i < 500; ++i) {
    text = fileText();
    if (text.find("a verbose line") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(text.find("an info line"), std::string::npos) << text;
  EXPECT_NE(text.find("a verbose line"), std::string::npos) << text;
  foundation::Log::removeOutput(out);
}

// Whatever a server sends, no line carries megabytes: each value and the whole line are cut.
TEST(Log, ValuesAndLinesAreCapped) {
  foundation::ScopedLogCapture log;
  NPLogError("content: %@", std::string(10 << 20, 'x'));
  std::string many;
  for (int i = 0; i < 8; ++i) many += "%@ ";
  // Each value is exactly at the limit and is not cut by itself, so the cut in this message can
  // come only from the limit on the whole line.
  const std::string value(foundation::kLogValueLimit, 'v');
  NPLogError(many.c_str(), value, value, value, value, value, value, value, value);
  // The value is three bytes over the limit, and a cut exactly at the limit would split its first
  // two-byte character. The one in the format text does not count towards the value.
  NPLogError("\u00e9%@", std::string(foundation::kLogValueLimit - 1, 'a') + "\u00e9\u00e9");
  auto messages = log.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].substr(0, 9 + 16), "content: " + std::string(16, 'x'));
  // The extra 64 bytes leave room for the "content: " prefix and the note on how much was cut.
  EXPECT_LE(messages[0].size(), foundation::kLogValueLimit + 64);
  // 10 << 20 is 10485760 bytes; less the 10481664 reported as cut, 4096 are kept.
  EXPECT_NE(messages[0].find("(10481664 more bytes)"), std::string::npos)
      << messages[0].substr(4090);
  EXPECT_LE(messages[1].size(), foundation::kLogLineLimit + 64);
  EXPECT_NE(messages[1].find("more bytes)"), std::string::npos);
  // Cut at a character boundary: the two-byte character that would be split goes whole.
  EXPECT_NE(messages[2].find(std::string(foundation::kLogValueLimit - 1, 'a') + "\u2026 ("),
            std::string::npos);
}

TEST(Log, MissingFolderLosesFileLinesQuietly) {
  auto out = foundation::Log::makeRollingFileOutput("/nonexistent/logs", 604800, 8, "app");
  foundation::Log::addOutput(out, foundation::LogMaskAll);
  NPLogError("goes nowhere");
  foundation::Log::removeOutput(out);
  // There is no output to compare: the test passes if adding, logging and removing neither throw
  // nor crash.
  SUCCEED();
}

}  // namespace
