// Shell command lines with and without administrator rights, the elevation program replaced
// by stand-in scripts that play pkexec's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/PrivilegeElevation.h"
#include "Platform/System/ShellQuote.h"
#include "tests/support/Sandbox.h"

namespace {

using sys::PrivilegeElevation;
using sys::ShellCommandError;

// pkexec after the user has agreed: it runs its arguments.
constexpr const char* kGranting = "exec \"$@\"";
// pkexec when the user dismisses its dialog.
constexpr const char* kDismissed =
    "echo 'Error executing command as another user: Request dismissed' >&2\nexit 126";
// pkexec when authorization fails.
constexpr const char* kRefused =
    "echo 'Error executing command as another user: Not authorized' >&2\nexit 127";

// Runs shell commands through a replaceable elevation program and checks the output or the error
// record that comes back. standIn writes a small script and stores its path in the standard user
// defaults, where runShellCommand finds it when administrator rights are asked for. That setting
// is shared by the whole process, so TearDown removes it after each test; the check of the default
// program depends on this.
class Elevation : public ::testing::Test {
 protected:
  void TearDown() override {
    foundation::UserDefaults::standardUserDefaults()->removeObjectForKey(
        PrivilegeElevation::ElevationProgramKey);
  }

  // Installs a stand-in elevation program with this body; returns its path.
  std::string standIn(const std::string& body) {
    // The folder name contains a blank, so the program's path must be handed on as one word.
    std::string path = testsupport::makeTempDir("elevation program") + "/pkexec";
    // The body runs under /bin/sh and sees the command to elevate as its own arguments, which is
    // why a granting body only needs to exec "$@".
    testsupport::writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    foundation::UserDefaults::standardUserDefaults()->setObject(
        PrivilegeElevation::ElevationProgramKey, path);
    return path;
  }
};

struct Case {
  const char* name;
  const char* elevation;  // stand-in body
  std::string command;
  // Whether this is set, not what it holds, picks the branch in the test: a command that prints
  // nothing still succeeds. When it is set, number and message are not looked at.
  std::optional<std::string> output;  // on success
  std::optional<long> number;         // on failure
  std::string message;
};

// Elevation is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class ElevatedCommand : public Elevation, public ::testing::WithParamInterface<Case> {};

TEST_P(ElevatedCommand, GivesOutputOrTheErrorRecord) {
  const auto& c = GetParam();
  standIn(c.elevation);
  ShellCommandError error;
  // A value no call would produce, so the success branch can show that the error record is left
  // alone.
  error.message = "untouched";
  auto output = PrivilegeElevation::runShellCommand(c.command, true, &error);
  if (c.output) {
    // The assertion must come before the dereference below, and it prints the reported message if
    // the command failed unexpectedly.
    ASSERT_TRUE(output) << error.message.value_or("");
    EXPECT_EQ(*output, *c.output);
    EXPECT_FALSE(error.number);
    EXPECT_EQ(error.message, "untouched");
  } else {
    EXPECT_FALSE(output);
    EXPECT_EQ(error.number, c.number);
    EXPECT_EQ(error.message, c.message);
  }
}

// The failure cases fix where number and message come from. Text on standard error becomes the
// message without its final newline, and output written before the failure is dropped: "echo
// partial; echo oops >&2; exit 3" gives 3 and "oops". With nothing on standard error the message
// is made from the status. A signal counts as 128 plus its number, so SIGKILL gives 128 + 9 = 137.
// The case names become test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElevatedCommand,
    ::testing::Values(
        Case{"OutputAsWritten", kGranting, "printf 'hello\\nworld\\n'", "hello\nworld\n", {}, ""},
        Case{"NoOutput", kGranting, "true", "", {}, ""},
        // The command line is quoted once more inside the elevation wrapper.
        Case{
            "HostileWordsSurviveTheWrapper",
            kGranting,
            "printf '[%s]' " + sys::shellQuoteWords({"it's", "$HOME", "`id`", "a\\b", "\"q\"", ""}),
            "[it's][$HOME][`id`][a\\b][\"q\"][]",
            {},
            ""},
        Case{"Dismissed",
             kDismissed,
             "true",
             {},
             PrivilegeElevation::UserCanceledErrorNumber,
             PrivilegeElevation::UserCanceledMessage},
        Case{"NotAuthorized",
             kRefused,
             "true",
             {},
             127,
             "Error executing command as another user: Not authorized"},
        Case{"CommandFails", kGranting, "echo partial; echo oops >&2; exit 3", {}, 3, "oops"},
        Case{"CommandFailsSilently",
             kGranting,
             "exit 1",
             {},
             1,
             "The command exited with status 1."},
        // The command's own 126 and 127 are not the elevation program's refusal.
        Case{"CommandNotExecutable",
             kGranting,
             "exit 126",
             {},
             126,
             "The command exited with status 126."},
        Case{"ScriptMissing",
             kGranting,
             "'/nonexistent/Install.sh' a",
             {},
             127,
             "/bin/sh: 1: /nonexistent/Install.sh: not found"},
        Case{"CommandKilled",
             kGranting,
             "kill -KILL $$",
             {},
             137,
             "The command was ended by signal 9."}),
    [](const auto& info) { return info.param.name; });

TEST_F(Elevation, ElevationProgramRunsTheCommandUnderShell) {
  std::string folder = testsupport::makeTempDir("seen");
  standIn("printf '%s\\n' \"$1\" \"$2\" >" + sys::shellQuote(folder + "/args") + "\nexec \"$@\"");
  ASSERT_TRUE(PrivilegeElevation::runShellCommand("true", true, nullptr));
  EXPECT_EQ(testsupport::readFile(folder + "/args"), "/bin/sh\n-c\n");
}

TEST_F(Elevation, WithoutAdministratorRightsTheElevationProgramIsNotAsked) {
  standIn(kDismissed);
  ShellCommandError error;
  EXPECT_EQ(PrivilegeElevation::runShellCommand("printf '%s' \"$0\"", false, &error), "/bin/sh");

  auto failed = PrivilegeElevation::runShellCommand("exit 126", false, &error);
  EXPECT_FALSE(failed);
  // Had the status been read as a dismissed dialog, the number would be UserCanceledErrorNumber
  // instead.
  EXPECT_EQ(error.number, 126);
}

TEST_F(Elevation, MissingElevationProgramIsAFailureWithItsReason) {
  // Sets the key directly, since standIn would create the very file that has to be absent.
  foundation::UserDefaults::standardUserDefaults()->setObject(
      PrivilegeElevation::ElevationProgramKey, "/nonexistent/pkexec");
  ShellCommandError error;
  EXPECT_FALSE(PrivilegeElevation::runShellCommand("true", true, &error));
  // Nothing ran, so there is no exit status to report; the message alone carries the reason and
  // must name the program.
  EXPECT_FALSE(error.number);
  ASSERT_TRUE(error.message);
  EXPECT_NE(error.message->find("/nonexistent/pkexec"), std::string::npos) << *error.message;
}

// A program run with administrator rights is started by the elevation program itself, with its
// arguments as they are: no shell runs as root, and pkexec sees the program it authorizes.
TEST_F(Elevation, AProgramRunsDirectlyUnderTheElevationProgram) {
  const std::string folder = testsupport::makeTempDir("direct");
  const std::string seen = folder + "/seen";
  standIn("for a in \"$@\"; do printf '[%s]' \"$a\"; done >" + sys::shellQuote(seen) +
          "\nexec \"$@\"");
  auto program = [&](const std::string& body) {
    const std::string path = testsupport::writeFile(folder + "/it's a program", "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  };
  const std::string announce = "printf 'corvane-elevation: started\\n' >&2\n";
  struct Row {
    const char* what;
    std::string body;
    std::optional<std::string> output;
    std::optional<long> number;
    std::string message;
  } rows[] = {
      {"output", announce + "printf '%s|' \"$@\"\n", "a b|$HOME|'|", {}, ""},
      {"its own 126, announced", announce + "echo no >&2\nexit 126\n", {}, 126, "no"},
      {"126 without the marker: the dialog was dismissed", "exit 126\n", {},
       PrivilegeElevation::UserCanceledErrorNumber, PrivilegeElevation::UserCanceledMessage},
      {"a failure", announce + "echo 'cannot do it' >&2\nexit 1\n", {}, 1, "cannot do it"},
  };
  for (const auto& r : rows) {
    const std::string path = program(r.body);
    ShellCommandError error;
    auto output = PrivilegeElevation::runProgram(path, {"a b", "$HOME", "'"}, true, &error);
    EXPECT_EQ(output, r.output) << r.what;
    if (!r.output) {
      EXPECT_EQ(error.number, r.number) << r.what;
      EXPECT_EQ(error.message, r.message) << r.what;
    }
    EXPECT_EQ(testsupport::readFile(seen), "[" + path + "][a b][$HOME][']") << r.what;
  }
}

TEST_F(Elevation, DefaultsToPkexec) {
  EXPECT_EQ(PrivilegeElevation::elevationProgram(), "/usr/bin/pkexec");
}

}  // namespace
