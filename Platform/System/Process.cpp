// Process::run: posix_spawn (a vfork-style clone in glibc, safe in a threaded process) with the
// output collected through pipes read by poll, so neither stream can fill up and stall the child.
#include "Platform/System/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/System/ExecImage.h"
#include "Platform/System/FileDescriptor.h"

namespace sys {

namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// Reads both pipes until each has reached its end.
void collect(int out, int err, std::string& outText, std::string& errText) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&outText, &errText};
  int open = err >= 0 ? 2 : 1;
  char buffer[16384];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::optional<ProcessResult> Process::run(const std::string& program,
                                          const std::vector<std::string>& arguments,
                                          const ProcessOptions& options,
                                          foundation::ErrorPtr* error) {
  int err = 0;
  auto image = detail::ExecImage::prepare(program, arguments, options, &err);
  Pipe out, errPipe;
  if (image && (!out.open() || (!options.combineOutput && !errPipe.open()))) err = errno;
  if (!image || err != 0) {
    foundation::setError(error, detail::startError(program, err));
    return std::nullopt;
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(
      &setup.actions, options.combineOutput ? out.write.get() : errPipe.write.get(), 2);
  if (options.workingDirectory) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory->c_str());
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);

  pid_t pid = -1;
  err = ::posix_spawn(&pid, image->path(), &setup.actions, &setup.attributes, image->argv(),
                      image->envp());
  out.write.reset();
  errPipe.write.reset();
  if (err != 0) {
    foundation::setError(error, detail::startError(program, err));
    return std::nullopt;
  }

  ProcessResult result;
  collect(out.read.get(), options.combineOutput ? -1 : errPipe.read.get(), result.standardOutput,
          result.standardError);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // Only a SIGCHLD set to be ignored by someone else gets here; the status is then lost and
    // must not pass for success.
    if (errno != EINTR) {
      foundation::setError(error, foundation::Error::make(foundation::NSPOSIXErrorDomain, errno,
                                                          {{foundation::NSLocalizedDescriptionKey,
                                                            "The exit status of the program \"" +
                                                                program + "\" was lost."}}));
      return std::nullopt;
    }
  }
  if (WIFSIGNALED(status)) {
    result.terminationSignal = WTERMSIG(status);
  } else {
    result.exitStatus = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace sys
