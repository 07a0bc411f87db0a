// NPPrivilegeHelper: runs one program with arguments, as the current user or with administrator
// rights, and gives back its output or why it failed.
//
// As the current user the command line is the program path and each argument quoted as exactly
// one shell word, so blanks, quotes, "$", backslashes and every other character reach the
// program unchanged and can never end a word or start another command. With administrator
// rights no shell runs at all: the platform's elevation program (see sys::PrivilegeElevation:
// pkexec, or the "ElevationProgram" setting), which asks for them every time, starts the program
// with its arguments as they are. A program run so writes the elevation marker first on its
// standard error (the installer's helper does), so its own exit statuses are not taken for the
// elevation program's refusal.
//
// Holds no state. Both operations block the calling thread until the command has ended,
// including the time the user spends in the authorization dialog: call them from the engine's
// queue, never from the main thread. Nothing is logged here; callers log and wrap failures.
#pragma once

#include <optional>
#include <string>
#include <vector>

class NPPrivilegeHelper {
 public:
  // The description of a dismissed authorization dialog (error number -128).
  static constexpr const char* kAdministratorPasswordRequired =
      "The administrator password is required to do this.";

  // Always with administrator rights. True when the command ran and exited with status 0; then
  // *output holds its standard output. On failure *errorDescription is set: the text above for a
  // dismissed dialog, else the runner's message (its error output for a failed command), or
  // absent when the runner gave none. Each out-argument is left untouched in the other case.
  static bool runProcessAsAdministrator(const std::string& programPath,
                                        const std::vector<std::string>& arguments,
                                        std::string* output,
                                        std::optional<std::string>* errorDescription);

  // The same; asAdministrator false runs the command with the current user's rights and asks
  // for nothing.
  static bool runProcess(const std::string& programPath, bool asAdministrator,
                         const std::vector<std::string>& arguments, std::string* output,
                         std::optional<std::string>* errorDescription);
  // runProcessAsAdministrator(); on failure *exitStatus is the program's exit status when it ran
  // and exited (absent otherwise: not started, a signal, the dialog dismissed or refused).
  static bool runProcessAsAdministrator(const std::string& programPath,
                                        const std::vector<std::string>& arguments,
                                        std::string* output,
                                        std::optional<std::string>* errorDescription,
                                        std::optional<long>* exitStatus);

  // The shell command line for a program and its arguments, as run.
  static std::string commandLine(const std::string& programPath,
                                 const std::vector<std::string>& arguments);

 private:
  static bool run(const std::string& programPath, bool asAdministrator,
                  const std::vector<std::string>& arguments, std::string* output,
                  std::optional<std::string>* errorDescription, std::optional<long>* exitStatus);
};
