#include "Platform/System/PrivilegeElevation.h"

#include <string_view>
#include <vector>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/Process.h"
#include "Platform/System/ShellQuote.h"

namespace sys {

namespace {

constexpr std::string_view kStartedMarker = PrivilegeElevation::StartedMarker;

// Removes the marker line; true when it was there, so the command itself has run.
bool takeMarker(std::string& errorOutput) {
  for (std::size_t at = errorOutput.find(kStartedMarker); at != std::string::npos;
       at = errorOutput.find(kStartedMarker, at + 1)) {
    // Counts only at the start of a line, so the same words in the middle of a message are passed
    // over. "note\n", marker, "text" becomes "note\ntext".
    if (at == 0 || errorOutput[at - 1] == '\n') {
      errorOutput.erase(at, kStartedMarker.size());
      return true;
    }
  }
  return false;
}

std::string trimmedLineBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void fill(ShellCommandError* error, std::optional<long> number, std::string message) {
  if (!error) return;
  error->number = number;
  error->message = std::move(message);
}

}  // namespace

std::string PrivilegeElevation::elevationProgram() {
  auto setting =
      foundation::UserDefaults::standardUserDefaults()->stringForKey(ElevationProgramKey);
  // An empty setting counts as none.
  return setting && !setting->empty() ? *setting : DefaultElevationProgram;
}

namespace {

// Runs program with arguments (through the elevation program when asked) and reads the outcome.
std::optional<std::string> runAndRead(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      bool withAdministratorPrivileges, ShellCommandError* error) {
  foundation::ErrorPtr startError;
  auto result = Process::run(program, arguments, {}, &startError);
  if (!result) {
    fill(error, std::nullopt, startError->localizedDescription());
    return std::nullopt;
  }
  bool commandRan = !withAdministratorPrivileges || takeMarker(result->standardError);
  if (result->succeeded()) return std::move(result->standardOutput);

  std::string errorOutput = trimmedLineBreaks(result->standardError);
  if (result->terminationSignal != 0) {
    fill(error, 128 + result->terminationSignal,
         "The command was ended by signal " + std::to_string(result->terminationSignal) + ".");
  } else if (!commandRan && result->exitStatus == 126) {
    fill(error, PrivilegeElevation::UserCanceledErrorNumber,
         PrivilegeElevation::UserCanceledMessage);
  } else if (!errorOutput.empty()) {
    fill(error, result->exitStatus, errorOutput);
  } else {
    fill(error, result->exitStatus,
         "The command exited with status " + std::to_string(result->exitStatus) + ".");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PrivilegeElevation::runShellCommand(const std::string& commandLine,
                                                               bool withAdministratorPrivileges,
                                                               ShellCommandError* error) {
  std::string program = "/bin/sh";
  std::vector<std::string> arguments = {"-c", commandLine};
  if (withAdministratorPrivileges) {
    program = elevationProgram();
    std::string wrapper = "printf '%s' " + shellQuote(kStartedMarker) + " >&2; exec /bin/sh -c " +
                          shellQuote(commandLine);
    arguments = {"/bin/sh", "-c", wrapper};
  }
  return runAndRead(program, arguments, withAdministratorPrivileges, error);
}

std::optional<std::string> PrivilegeElevation::runProgram(const std::string& program,
                                                          const std::vector<std::string>& arguments,
                                                          bool withAdministratorPrivileges,
                                                          ShellCommandError* error) {
  if (!withAdministratorPrivileges) return runAndRead(program, arguments, false, error);
  std::vector<std::string> elevated{program};
  elevated.insert(elevated.end(), arguments.begin(), arguments.end());
  return runAndRead(elevationProgram(), elevated, true, error);
}

}  // namespace sys
