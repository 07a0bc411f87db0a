#include "App/Model/NPPrivilegeHelper.h"

#include "Platform/System/PrivilegeElevation.h"
#include "Platform/System/ShellQuote.h"

std::string NPPrivilegeHelper::commandLine(const std::string& programPath,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> words{programPath};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return sys::shellQuoteWords(words);
}

bool NPPrivilegeHelper::runProcessAsAdministrator(const std::string& programPath,
                                                  const std::vector<std::string>& arguments,
                                                  std::string* output,
                                                  std::optional<std::string>* errorDescription) {
  return runProcess(programPath, true, arguments, output, errorDescription);
}

bool NPPrivilegeHelper::runProcess(const std::string& programPath, bool asAdministrator,
                                   const std::vector<std::string>& arguments, std::string* output,
                                   std::optional<std::string>* errorDescription) {
  return run(programPath, asAdministrator, arguments, output, errorDescription, nullptr);
}

bool NPPrivilegeHelper::runProcessAsAdministrator(const std::string& programPath,
                                                  const std::vector<std::string>& arguments,
                                                  std::string* output,
                                                  std::optional<std::string>* errorDescription,
                                                  std::optional<long>* exitStatus) {
  return run(programPath, true, arguments, output, errorDescription, exitStatus);
}

bool NPPrivilegeHelper::run(const std::string& programPath, bool asAdministrator,
                            const std::vector<std::string>& arguments, std::string* output,
                            std::optional<std::string>* errorDescription,
                            std::optional<long>* exitStatus) {
  sys::ShellCommandError failure;
  // As root no shell runs: the elevation program starts the program itself, so what it
  // authorizes (the polkit action of the installer's helper) is that program.
  auto result = asAdministrator
                    ? sys::PrivilegeElevation::runProgram(programPath, arguments, true, &failure)
                    : sys::PrivilegeElevation::runShellCommand(commandLine(programPath, arguments),
                                                               false, &failure);
  if (result) {
    if (output) *output = std::move(*result);
    return true;
  }
  if (exitStatus) {
    // The program's own status: 1-125 once it ran (126 and 127 are the elevation program's,
    // 128 and above a signal), never the dialog's code.
    exitStatus->reset();
    if (failure.number && *failure.number > 0 && *failure.number < 126) *exitStatus = *failure.number;
  }
  if (errorDescription) {
    errorDescription->reset();
    if (failure.number && *failure.number == sys::PrivilegeElevation::UserCanceledErrorNumber)
      *errorDescription = kAdministratorPasswordRequired;
    else if (failure.message)
      *errorDescription = failure.message;
  }
  return false;
}
