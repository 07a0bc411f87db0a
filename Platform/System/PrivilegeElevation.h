// Running a shell command line or a program, as the current user or with administrator rights.
//
// The command line runs under /bin/sh -c. With administrator rights it runs through the
// elevation program, "/usr/bin/pkexec" unless the setting "ElevationProgram" of the standard
// settings store names another (tests put a stand-in there). The elevation program is started
// as: <program> /bin/sh -c <wrapper>, where the wrapper first writes a marker line to standard
// error and then runs the command line in a fresh /bin/sh. The marker tells a refusal by the
// elevation program (pkexec exits 126 when the user dismisses its dialog, 127 when
// authorization fails) apart from a command that itself ends with 126 or 127 (a script that is
// not executable or not found); the marker is removed from what the caller sees. A stand-in
// that runs its arguments (exec "$@") behaves exactly like pkexec after a granted request.
//
// A program run with administrator rights (runProgram) is started as <program> PROGRAM ARGS...,
// with no shell in between, so the elevation program (pkexec) sees the very program it
// authorizes and its polkit action applies. Such a program tells that it ran by writing the
// marker line "corvane-elevation: started" first on its standard error (the installer's
// privileged helper does); without the marker, exit status 126 reads as the dismissed dialog
// and any other failure as a refusal by the elevation program.
//
// Blocks the calling thread until the command has ended, including the time the user spends in
// the authorization dialog: never call it on the main thread. Holds no state; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sys {

// Why a command line failed, in the manner of a script runner's error record.
struct ShellCommandError {
  std::optional<long> number;
  std::optional<std::string> message;
};

class PrivilegeElevation {
 public:
  static constexpr const char* ElevationProgramKey = "ElevationProgram";
  static constexpr const char* DefaultElevationProgram = "/usr/bin/pkexec";
  // The user dismissed the authorization dialog.
  static constexpr long UserCanceledErrorNumber = -128;
  static constexpr const char* UserCanceledMessage =
      "The administrator password is required to do this.";

  // Runs commandLine. On success returns the command's standard output exactly as written and
  // leaves *error untouched. On failure returns absent and fills *error:
  //   dismissed authorization dialog   number -128, UserCanceledMessage
  //   other refusal by the elevation   number = its exit status, message = its error output
  //   program
  //   command ended with status N      number N, message = the command's error output (trailing
  //                                    line breaks removed), or a sentence naming N when empty
  //   command ended by signal S        number 128 + S, a sentence naming S
  //   program could not be started     no number, the reason as message
  static std::optional<std::string> runShellCommand(const std::string& commandLine,
                                                    bool withAdministratorPrivileges,
                                                    ShellCommandError* error);

  // The same for one program and its arguments, each reaching it unchanged, without a shell;
  // with administrator rights through the elevation program as described above.
  static std::optional<std::string> runProgram(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               bool withAdministratorPrivileges,
                                               ShellCommandError* error);

  // The marker line a program run with administrator rights writes first on standard error.
  static constexpr const char* StartedMarker = "corvane-elevation: started\n";

  static std::string elevationProgram();
};

}  // namespace sys
