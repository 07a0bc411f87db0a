// The digest of a bundle's tree: what a delta must rebuild, stated so that the result of any
// delta can be checked against the full package's content.
//
// The canonical listing has one line per item of the tree, the tree's own folder first as ".",
// then every item below it in the byte order of its path ("/" between folders):
//
//   folder <mode> <path>
//   file <mode> <path> <sha256 of the content>
//   link <path> <target>
//
// <mode> is the permission bits as four octal digits (a link has none of its own); <path> and
// <target> have every byte below "!", "%" and every byte from 0x7f up written as "%XX" (upper
// case), so a line always splits at its spaces. The tree digest ("TreeSHA256") is the SHA-256
// of the whole listing, as 64 lower-case hexadecimal digits. Times, owners and extended
// attributes are not part of it: the installer keeps none of them from a package either.
//
// Any thread; each call blocks the caller while it reads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace sys::delta {

enum class EntryType { Folder, File, Link };

struct TreeEntry {
  std::string path;  // "." for the tree's own folder, else relative without "." or ".."
  EntryType type = EntryType::File;
  mode_t mode = 0;     // permission bits (folders and files)
  std::string target;  // links
  std::string sha256;  // files: 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
};

// Byte order of the paths, "." before every other: the order of the listing and of a delta.
bool precedes(const std::string& a, const std::string& b);

// The canonical listing of entries, which must be in the order of precedes().
std::string canonicalListing(const std::vector<TreeEntry>& entries);
std::string treeDigest(const std::vector<TreeEntry>& entries);

// The items of the tree at root (a folder), in listing order, each file's content digested
// unless digests is false (sha256 then stays empty; the size is the file's). The files are
// digested on several threads (the processors the process may run on, up to 8), each joined
// before it returns. Absent with the error (NSCocoaErrorDomain, the path) when an item cannot be
// read or is neither a folder, a plain file nor a symbolic link. Links are read, never followed.
std::optional<std::vector<TreeEntry>> listTree(const std::string& root, foundation::ErrorPtr* error,
                                               bool digests = true);

// treeDigest(listTree(root)).
std::optional<std::string> treeDigestOfFolder(const std::string& root, foundation::ErrorPtr* error);

}  // namespace sys::delta
