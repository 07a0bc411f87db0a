// Process::startDetached: the classic double fork. The intermediate child starts a new session
// and forks the real child, reports its pid and exits at once; we reap the intermediate, so the
// real child is adopted by the system and is never a zombie of ours. Between fork and exec only
// async-signal-safe calls are made (everything is prepared in ExecImage beforehand).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "Platform/System/ExecImage.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/Process.h"

namespace sys {

namespace {

// One report from a child process on the report pipe; small enough to be written atomically.
struct Report {
  enum Kind : std::int32_t { ChildStarted, Failed };
  Kind kind;
  std::int32_t value;  // the child's pid, or the errno of the failed step
};

[[noreturn]] void fail(int reportFd, int err) {
  Report r{Report::Failed, err};
  (void)!::write(reportFd, &r, sizeof r);
  ::_exit(127);
}

// In the real child: the state a freshly started program expects, then the program.
[[noreturn]] void becomeProgram(const detail::ExecImage& image, const char* workingDirectory,
                                int reportFd) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);

  int devNull = ::open("/dev/null", O_RDWR);
  if (devNull < 0) fail(reportFd, errno);
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(devNull, fd) < 0) fail(reportFd, errno);
  }
  if (::chdir(workingDirectory) != 0) fail(reportFd, errno);
  // Everything else of ours stays behind; the report pipe closes itself at exec.
  if (reportFd > 3) ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
  ::close_range(static_cast<unsigned>(reportFd) + 1, UINT_MAX, 0);
  ::execve(image.path(), image.argv(), image.envp());
  fail(reportFd, errno);
}

}  // namespace

std::optional<pid_t> Process::startDetached(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            const ProcessOptions& options,
                                            foundation::ErrorPtr* error) {
  int err = 0;
  auto image = detail::ExecImage::prepare(program, arguments, options, &err);
  const std::string workingDirectory = options.workingDirectory.value_or("/");
  Pipe report;
  if (image && !report.open()) err = errno;
  if (!image || err != 0) {
    foundation::setError(error, detail::startError(program, err));
    return std::nullopt;
  }

  pid_t intermediate = ::fork();
  if (intermediate < 0) {
    foundation::setError(error, detail::startError(program, errno));
    return std::nullopt;
  }
  if (intermediate == 0) {
    report.read.reset();
    if (::setsid() < 0) fail(report.write.get(), errno);
    pid_t child = ::fork();
    if (child < 0) fail(report.write.get(), errno);
    if (child == 0) becomeProgram(*image, workingDirectory.c_str(), report.write.get());
    Report started{Report::ChildStarted, static_cast<std::int32_t>(child)};
    (void)!::write(report.write.get(), &started, sizeof started);
    ::_exit(0);
  }
  report.write.reset();

  // The pipe ends when the intermediate has exited and the child has either exec'd or failed.
  std::optional<pid_t> child;
  int failure = 0;
  Report r{};
  ssize_t n;
  while ((n = ::read(report.read.get(), &r, sizeof r)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n != sizeof r) continue;
    if (r.kind == Report::ChildStarted) child = r.value;
    if (r.kind == Report::Failed) failure = r.value;
  }
  while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (failure != 0 || !child) {
    foundation::setError(error, detail::startError(program, failure != 0 ? failure : ECHILD));
    return std::nullopt;
  }
  return child;
}

}  // namespace sys
