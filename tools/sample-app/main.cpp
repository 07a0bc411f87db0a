// The sample Corvane application. Each start appends one line to
// <Support>/Corvane/launch-arguments.txt with its arguments (the program path left out)
// separated by tabs, so a test or the demo can see what the installer handed over. Then it runs
// until it is ended by a signal.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/SearchPaths.h"

int main(int argc, char** argv) {
  namespace path = foundation::path;
  const std::string folder =
      path::join(foundation::SearchPaths::applicationSupportDirectory(), "Corvane");
  foundation::FileManager::defaultManager().createDirectoryAtPath(folder, true);

  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += '\t';
    line += argv[i];
  }
  line += '\n';
  // One write of an O_APPEND file, so lines of instances started together never interleave.
  const std::string record = path::join(folder, "launch-arguments.txt");
  int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::perror(record.c_str());
    return 1;
  }
  ::close(fd);

  while (true) ::pause();
}
