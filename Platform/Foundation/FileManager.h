// File-system operations with the platform's error objects.
//
// Failures come back as NSCocoaErrorDomain errors carrying the path (NSFilePathErrorKey), a
// sentence in NSLocalizedDescriptionKey, and the underlying POSIX error (NSUnderlyingErrorKey,
// NSPOSIXErrorDomain with the errno): a refused write (EACCES, EPERM, EROFS) is code 513
// (NSFileWriteNoPermissionError), a missing item 4, an existing destination 516, a refused read
// 257, other failures 512 (writing) or 256 (reading). Any thread; no state of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace foundation {

class FileManager {
 public:
  static FileManager& defaultManager();

  bool fileExistsAtPath(const std::string& path) const;
  bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;
  bool isRegularFile(const std::string& path) const;

  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                             ErrorPtr* error = nullptr);
  // Names of the folder's entries (no "." or ".."), sorted.
  std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path,
                                                                    ErrorPtr* error = nullptr);
  // Fails with 516 when something is already at dst. Works across file systems (copy, then remove).
  bool moveItemAtPath(const std::string& src, const std::string& dst, ErrorPtr* error = nullptr);
  // Copies a file or a whole tree; fails with 516 when something is at dst. Modes (the executable
  // bits of a bundle), times and symbolic links (as links) are kept; a failed copy leaves nothing.
  bool copyItemAtPath(const std::string& src, const std::string& dst, ErrorPtr* error = nullptr);
  // Removes a file or a whole folder tree (symbolic links are removed, never followed).
  bool removeItemAtPath(const std::string& path, ErrorPtr* error = nullptr);

  // Puts the item at newItem in place of the item at original, keeping original's name:
  // the two are exchanged atomically (renameat2 RENAME_EXCHANGE) and the old item removed.
  // When the two lie on different file systems, newItem is first copied beside original under
  // a hidden name. When original does not exist, newItem is moved there. At no moment is
  // original missing or partial. On success newItem no longer exists and *resultingPath (when
  // asked) is original. (A file system that cannot exchange at all falls back to two renames,
  // the only case with a moment between them; a failure to delete the old item afterwards is a
  // warning, not a failure, since original is complete.) On failure original is untouched.
  bool replaceItemAtPath(const std::string& original, const std::string& newItem,
                         std::string* resultingPath = nullptr, ErrorPtr* error = nullptr);

  std::optional<Data> contentsAtPath(const std::string& path, ErrorPtr* error = nullptr) const;
  // For the user's own files in folders others may be able to write (logs, history, cached
  // manifest, settings): a symbolic link in the last component is never followed, and anything
  // but a regular file that this user owns is refused (257 for reading, 513 for writing, with
  // the POSIX error ELOOP or EPERM beneath).
  std::optional<Data> contentsOfOwnFileAtPath(const std::string& path,
                                              ErrorPtr* error = nullptr) const;
  // The descriptor of such a file opened with flags (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, …;
  // created with mode 0600), close-on-exec; -1 with *error when refused.
  static int openOwnFile(const std::string& path, int flags, ErrorPtr* error = nullptr);
  // Atomic write (temporary file beside path, fsync, rename).
  bool writeAtomically(const std::string& path, const Data& bytes, ErrorPtr* error = nullptr);
  bool writeAtomically(const std::string& path, const std::string& text, ErrorPtr* error = nullptr);
  std::optional<std::uint64_t> fileSizeAtPath(const std::string& path) const;
  bool isWritableFileAtPath(const std::string& path) const;
};

// Path text helpers in the platform's manner.
namespace path {
std::string join(const std::string& a, const std::string& b);
std::string lastComponent(const std::string& p);
std::string deletingLastComponent(const std::string& p);
std::string extension(const std::string& p);  // without the dot
std::string appendingExtension(const std::string& p, const std::string& ext);
std::string deletingExtension(const std::string& p);
// "~" or "~/..." at the start becomes the home folder.
std::string expandTilde(const std::string& p);
}  // namespace path

}  // namespace foundation
