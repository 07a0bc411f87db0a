// Unpacking a zip archive in-process, in place of the system's unzip program.
//
// unpackZipArchive() writes the entries of the archive below folder and nowhere else:
//  - an archive holding an entry that would leave the folder (an absolute path, a ".."
//    component, a path that passes through one of the archive's own symbolic links), a symbolic
//    link that does not resolve inside its bundle (the top-level item its path begins with: its
//    target absolute, or climbing above that item; a top-level link is in no bundle), a hard link, a device, a file that declares
//    no size or a name of PATH_MAX bytes or more is refused whole, before anything is written
//    (the library reads a fifo entry as an empty plain file: no special file is ever made);
//  - an archive whose declared sizes (each file rounded up to whole blocks, a block for each
//    folder and link) and a margin of 8 MiB do not fit in the space free on the folder's file
//    system, or whose items outnumber its free inodes, is refused before anything is written,
//    with NSCocoaErrorDomain NSFileWriteOutOfSpaceError naming folder;
//  - every file is held to the size its header declares: it is streamed, never held whole
//    beyond 1 MiB, and the moment it inflates past that size (or ends short of it) the archive
//    is refused as damaged; nothing past the declared size is ever written, so the sum of the
//    declared sizes bounds what lands on the disk;
//  - the "__MACOSX" folder at the top (resource forks of archives made on the Mac) is not
//    unpacked;
//  - files and folders keep their permission bits and modification times, without group and
//    other write and without the set-user-ID, set-group-ID and sticky bits, whatever the archive
//    and the umask say (nothing unpacked is writable by another user); symbolic links that
//    resolve inside their bundle are kept as links;
//  - when the archive names a path twice, its later entry wins;
//  - an archive without entries unpacks to nothing and succeeds.
//
// Work: libarchive reads and inflates (zip parsing, checksums, name encodings); the files are
// written here (the archive reader, the header pass, the free-space check and the safe writer
// are in Platform/System/Zip, the worker pool in ZipExtraction.cpp). One pass over the archive's
// headers checks every name and the free space before anything is written and makes the folders. Then, when the archive is large enough for threads to pay, one
// walk reads the small files and hands them to writer threads, while threads with readers of
// their own inflate the large files, each claiming the next unclaimed one; links, then the modes
// and times of folders, come last. Every file is opened with openat2 below the folder, resolved
// by the kernel with no symbolic link followed and nothing above the folder reachable, and
// created exclusively (never over an existing item). Every thread is joined before the function
// returns, and no child process is started: nothing outlives the caller if it is killed. Memory
// stays bounded: at most 4 MiB of small files wait for their writers, and no file is held whole
// beyond 1 MiB whatever it inflates to.
//
// Errors: a damaged, unreadable or refused archive (an entry past its size included) gives
// NSCocoaErrorDomain NSFileReadCorruptFileError (NSFilePathErrorKey: the archive,
// NSLocalizedFailureReasonErrorKey: why); one that does not fit gives NSFileWriteOutOfSpaceError
// (NSFilePathErrorKey: folder, NSLocalizedFailureReasonErrorKey: the sizes); a write that fails gives the file error of its errno with the path (full disk, refused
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
