// Runs argv[1] with the arguments after it through Process::run and waits for it: a parent a
// test can kill while its child runs.
#include "Platform/System/Process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> arguments(argv + 2, argv + argc);
  auto result = sys::Process::run(argv[1], arguments);
  return result ? result->exitStatus : 127;
}
