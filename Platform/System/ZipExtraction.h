// Unpacking a zip archive in-process, in place of the system's unzip program.
//
// unpackZipArchive() writes the entries of the archive below folder and nowhere else:
//  - an archive holding an entry that would leave the folder (an absolute path, a ".."
//    component, a path that passes through one of the archive's own symbolic links, a symbolic
//    link whose target is absolute or climbs out of the folder), a hard link or a device is
//    refused whole, before anything is written (the library reads a fifo entry as an empty
//    plain file: no special file is ever made);
//  - the "__MACOSX" folder at the top (resource forks of archives made on the Mac) is not
//    unpacked;
//  - files and folders keep their permission bits and modification times, without the
//    set-user-ID, set-group-ID and sticky bits; symbolic links that stay inside are kept as links;
//  - when the archive names a path twice, its later entry wins;
//  - an archive without entries unpacks to nothing and succeeds.
//
// Work: libarchive reads and inflates (zip parsing, checksums, name encodings); the files are
// written here. One pass over the archive's headers checks every name before anything is
// written and makes the folders. Then, when the archive is large enough for threads to pay, one
// walk reads the small files and hands them to writer threads, while threads with readers of
// their own inflate the large files, each claiming the next unclaimed one; links, then the modes
// and times of folders, come last. Every file is opened with openat2 below the folder, resolved
// by the kernel with no symbolic link followed and nothing above the folder reachable, and
// created exclusively (never over an existing item). Every thread is joined before the function
// returns, and no child process is started: nothing outlives the caller if it is killed. Memory
// stays bounded: at most 4 MiB of small files wait for their writers.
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
