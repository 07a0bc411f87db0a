// The privileged command runner: what reaches the program, and how each failure reads.
#include <sys/stat.h>

#include "App/Model/NPPrivilegeHelper.h"
#include "tests/integration/update/UpdateFixture.h"
#include "tests/support/Sandbox.h"

namespace updatetest {
namespace {

// Texts that a shell would split, expand or run if they were not quoted.
const std::vector<std::string> kHostile = {
    "plain",
    "with blank",
    "two  blanks ",
    "single ' quote",
    "double \" quote",
    "$HOME",
    "$(touch pwned)",
    "`touch pwned`",
    "back\\slash",
    "double\\\\back",
    "semi; touch pwned",
    "new\nline",
    "tab\tchar",
    "*",
    "?[a]",
    "-n",
    "--",
    "",
    "'",
    "'\\''",
    "\\\"",
    "!1",
    "a\\'b",
    "ünïcødé",
    "~",
};

// Returns the pieces that end with a NUL and drops text after the last one. The bytes a, NUL, NUL
// give "a" and "", so an empty argument is told from a missing one.
std::vector<std::string> splitNul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

class PrivilegeHelper : public UpdateTest {
 protected:
  // A program that prints each of its arguments followed by a NUL, at a path that needs quoting.
  std::string recorder() {
    // The script uses printf because echo may take -n as an option or expand backslashes. NUL
    // serves as the end mark because no program argument can contain it.
    const std::string program =
        testsupport::writeFile(work() + "/it's a \"dir\" $HOME \\ `x`/record args",
                               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n");
    ::chmod(program.c_str(), 0755);
    return program;
  }
};

TEST_F(PrivilegeHelper, EveryArgumentReachesTheProgramUnchanged) {
  const std::string program = recorder();
  useElevationStandIn("exec \"$@\"");
  for (bool admin : {false, true}) {
    std::string output;
    std::optional<std::string> description;
    ASSERT_TRUE(NPPrivilegeHelper::runProcess(program, admin, kHostile, &output, &description))
        << description.value_or("(no description)");
    // Comparing the whole lists also catches an argument that was split, joined or lost, not just
    // one that was changed.
    EXPECT_EQ(splitNul(output), kHostile) << (admin ? "as administrator" : "as the user");
    EXPECT_EQ(description, std::nullopt);
  }
  // The file would appear if one of the "touch pwned" texts had been run by a shell. The relative
  // path covers the test's own current folder.
  EXPECT_FALSE(exists(work() + "/pwned"));
  EXPECT_FALSE(exists("pwned"));
}

TEST_F(PrivilegeHelper, NoArgumentsAndNoOutput) {
  const std::string program = recorder();
  useElevationStandIn("exec \"$@\"");
  // Starts non-empty, so the check shows that a successful run without output still stores an
  // empty string.
  std::string output = "untouched";
  EXPECT_TRUE(NPPrivilegeHelper::runProcessAsAdministrator(program, {}, &output, nullptr));
  EXPECT_EQ(output, "");
  EXPECT_TRUE(NPPrivilegeHelper::runProcessAsAdministrator("/bin/true", {}, &output, nullptr));
  EXPECT_EQ(output, "");
}

TEST_F(PrivilegeHelper, FailuresGiveTheRunnersDescription) {
  const std::string failing =
      testsupport::writeFile(work() + "/fail", "#!/bin/sh\necho 'it broke' >&2\nexit 1\n");
  ::chmod(failing.c_str(), 0755);
  const std::string refusing =
      testsupport::writeFile(work() + "/refuse", "#!/bin/sh\necho 'not this one' >&2\nexit 3\n");
  ::chmod(refusing.c_str(), 0755);
  struct Case {
    const char* what;
    std::string standIn;
    std::string program;
    std::optional<std::string> description;
    std::optional<long> status;  // the program's own exit status
  } cases[] = {
      {"command exits 1", "exec \"$@\"", failing, "it broke", 1},
      {"command exits 3", "exec \"$@\"", refusing, "not this one", 3},
      {"dialog dismissed", "exit 126", "/bin/true",
       "The administrator password is required to do this.", std::nullopt},
      {"authorization failed", "echo 'Not authorized' >&2; exit 127", "/bin/true",
       "Not authorized", std::nullopt},
      {"command killed", "kill -9 $$", "/bin/true", "The command was ended by signal 9.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    useElevationStandIn(c.standIn);
    std::string output = "untouched";
    std::optional<std::string> description = "stale";
    EXPECT_FALSE(NPPrivilegeHelper::runProcessAsAdministrator(c.program, {}, &output, &description))
        << c.what;
    EXPECT_EQ(description, c.description) << c.what;
    EXPECT_EQ(output, "untouched") << c.what;
    std::optional<long> status = 99;
    EXPECT_FALSE(
        NPPrivilegeHelper::runProcessAsAdministrator(c.program, {}, &output, &description, &status))
        << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
}

}  // namespace
}  // namespace updatetest
