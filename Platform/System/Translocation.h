// Whether a bundle runs translocated (from a randomized read-only copy the system made of a
// freshly downloaded application) and, if so, where it really lies.
//
// The answer comes from the system's security framework, opened lazily for each query and
// closed again, its two functions looked up by name. When the framework cannot be opened or a
// function is missing, the bundle is not translocated; on Linux no such framework exists, so
// that is the answer here unless a test points the query at a stand-in library.
//
// The stand-in's functions take and give file-system path texts where the system's take URLs:
//   bool  SecTranslocateIsTranslocatedURL(const char* path, bool* isTranslocated, void** error);
//   char* SecTranslocateCreateOriginalPathForURL(const char* path, void** error);  // malloc'd
//
// Callers make the query only on systems that translocate (the window layer's version number
// above 1404). Any thread.
#pragma once

#include <optional>
#include <string>

namespace sys {

inline constexpr const char* SecurityFrameworkPath =
    "/System/Library/Frameworks/Security.framework/Security";

// true, with *originalPath (when given) set to the real location, only when the bundle at path
// runs translocated and its real location is known.
bool isTranslocated(const std::string& path, std::string* originalPath = nullptr);

// The library the query opens; absent restores SecurityFrameworkPath. For tests.
void setSecurityFrameworkPath(std::optional<std::string> path);

}  // namespace sys
