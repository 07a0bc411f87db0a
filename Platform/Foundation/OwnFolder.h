// Folders that hold the user's own files (logs, modules, data files) in places others may be
// able to change: the folder must be a real folder, not a symbolic link to one, owned by this
// user. Otherwise a link planted in its place (to another user's folder, or one that user can
// read and write) would receive the log, or hand the module to someone else. Any thread.
#pragma once

#include <string>

#include "Platform/Foundation/Error.h"

namespace foundation {

// Why the folder at path cannot hold this user's files ("is a symbolic link", "is not a folder",
// "belongs to user N", "cannot be examined"), or empty when it can.
std::string ownFolderProblem(const std::string& path);

// The refusal of such a folder as a file error: NSCocoaErrorDomain 513 with the path and the
// problem (EPERM beneath).
ErrorPtr ownFolderError(const std::string& path, const std::string& problem);

}  // namespace foundation
