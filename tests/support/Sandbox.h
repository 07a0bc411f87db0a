// Test sandbox: every test binary runs with HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, TMPDIR and the
// Applications folder inside a fresh folder of its own, so no test touches the real user's files.
// The test main (TestMain.cpp) sets it up before any test runs.
#pragma once

#include <string>

namespace testsupport {

// The sandbox root of this test binary.
const std::string& sandboxRoot();
// A fresh, empty folder inside the sandbox.
std::string makeTempDir(const std::string& hint = "t");
// Writes text to path (creating parent folders) and returns path.
std::string writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// The folder test results and renders go to (CORVANE_TEST_RESULTS, else the sandbox).
std::string resultsDir();
// Source tree root (CORVANE_SOURCE_DIR) and build tree root (CORVANE_BINARY_DIR).
std::string sourceDir();
std::string binaryDir();
// A TCP port on 127.0.0.1 that was free when asked (a server binds it right after).
int freeLoopbackPort();
// Whether something accepts connections on 127.0.0.1 at port.
bool loopbackPortAccepts(int port);
// A test name made of a case's description: every character that is not a letter or a digit
// becomes "_". For INSTANTIATE_TEST_SUITE_P: [](const auto& i) { return caseName(i.param.what); }
std::string caseName(const std::string& description);
// Runs a shell command, returns its exit status; output in *out when given.
int run(const std::string& command, std::string* out = nullptr);

}  // namespace testsupport
