// Process::run: fork and execve with the output collected through pipes read by poll, so neither
// stream can fill up and stall the child. The child is bound to us (PR_SET_PDEATHSIG): when we
// die, even by SIGKILL, it is killed too instead of running on as an orphan. Between fork and
// execve it makes only async-signal-safe calls; everything it needs is prepared before.
#include "Platform/System/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/System/ExecImage.h"
#include "Platform/System/FileDescriptor.h"

namespace sys {

namespace {

// Starts the image with stdin on /dev/null, stdout on out, stderr on err, no other descriptor,
// an empty signal mask and default handlers. The errno of a failed start, or 0 with *pid set.
int spawnBound(const detail::ExecImage& image, int out, int err, const char* workingDirectory,
               pid_t* pid) {
  Pipe report;  // close-on-exec: it stays empty when execve succeeds
  if (!report.open()) return errno;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    auto fail = [&](int e) {
      ssize_t ignored = ::write(report.write.get(), &e, sizeof e);
      (void)ignored;
      ::_exit(127);
    };
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // we died before the binding took hold
    int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail(errno);
    if (workingDirectory && ::chdir(workingDirectory) != 0) fail(errno);
    const int keep = report.write.get();
    // Everything above 2 goes, except the report pipe, which closes itself at execve.
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &standard, nullptr);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(image.path(), image.argv(), image.envp());
    fail(errno);
  }
  report.write.reset();
  int childErrno = 0;
  ssize_t n;
  while ((n = ::read(report.read.get(), &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof childErrno)) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return childErrno;
  }
  *pid = child;
  return 0;
}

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

  pid_t pid = -1;
  err = spawnBound(*image, out.write.get(),
                   options.combineOutput ? out.write.get() : errPipe.write.get(),
                   options.workingDirectory ? options.workingDirectory->c_str() : nullptr, &pid);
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
