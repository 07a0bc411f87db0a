// Unpacking a zip archive in-process, in place of the system's unzip program.
//
// unpackZipArchive() writes the entries of the archive below folder and nowhere else:
//  - an archive holding an entry that would leave the folder (an absolute path, a ".."
//    component, a path that passes through one of the archive's own symbolic links, a symbolic
//    link whose target is absolute or climbs out of the folder), a hard link or a special file
//    (device, fifo, socket) is refused whole, before anything is written;
//  - the "__MACOSX" folder at the top (resource forks of archives made on the Mac) is not
//    unpacked;
//  - files and folders keep their permission bits and modification times, without the
//    set-user-ID, set-group-ID and sticky bits; symbolic links that stay inside are kept as links;
//  - when the archive names a path twice, its later entry wins;
//  - an archive without entries unpacks to nothing and succeeds.
//
// Work: one pass over the archive's headers checks every name before anything is written; then
// several threads each read the archive on their own and claim files in archive order (a large
// file on one thread never holds up the rest), when the archive is large enough for that to pay;
// folders and links come last, on the calling thread. Every thread is joined before the function
// returns, and no child process is started: nothing outlives the caller if it is killed.
//
// Errors: a damaged, unreadable or refused archive gives NSCocoaErrorDomain
// NSFileReadCorruptFileError (NSFilePathErrorKey: the archive, NSLocalizedFailureReasonErrorKey:
// why); a write that fails gives the file error of its errno with the path (full disk, refused
// write). Whatever was written before a failure stays in folder: the caller removes it.
//
// Blocks the calling thread; may be called from any thread.
#pragma once

#include <string>

#include "Platform/Foundation/Error.h"

namespace sys {

struct ZipExtractionOptions {
  // Threads that write files at most; 0 takes the machine's processors, up to 8.
  unsigned maximumThreads = 0;
};

// Unpacks the zip archive at archivePath into folder, which must exist. Null on success.
foundation::ErrorPtr unpackZipArchive(const std::string& archivePath, const std::string& folder,
                                      ZipExtractionOptions options = {});

}  // namespace sys
