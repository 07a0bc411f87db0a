// The archive reader of the in-process unpacking (internal to Platform/System): libarchive's
// seekable zip reader opened on a file, entry names and link targets as bytes, and the error of a
// damaged or refused archive. Any thread; each reader belongs to one thread.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Foundation/Error.h"

namespace sys::zip {

// Reads of the archive: the walks over headers and small files seek before every entry, and
// each seek reads a block afresh, so they read little at a time; the inflating of large files
// reads in large blocks.
constexpr std::size_t kWalkBlock = 16 * 1024;
constexpr std::size_t kLargeBlock = 256 * 1024;

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

// NSCocoaErrorDomain NSFileReadCorruptFileError for the archive, with the reason.
foundation::ErrorPtr corruptArchive(const std::string& archivePath, const std::string& reason);
// The same, the reason being what the library last reported for reader.
foundation::ErrorPtr damagedArchive(const std::string& archivePath, archive* reader);
std::string libraryMessage(archive* a);
// The same for an entry whose data is longer (or shorter) than the size its header declares.
foundation::ErrorPtr wrongSize(const std::string& archivePath, const std::string& entry,
                               std::int64_t declared, bool longer);

// A reader of the archive at archivePath reading block bytes at a time; null with *error when the
// archive cannot be opened. source, when given, is what is opened (the archive pinned as
// /proc/self/fd/N, so that every reader of one extraction reads the same file whatever is moved
// to archivePath meanwhile); errors still name archivePath.
Reader openReader(const std::string& archivePath, std::size_t block, foundation::ErrorPtr* error,
                  const std::string& source = {});

// An archive of no entries is its end record alone (22 bytes and perhaps a comment), which the
// library does not take for a zip archive at all.
bool isEmptyArchive(const std::string& archivePath);

// Names marked as UTF-8 are converted to the characters of the thread's locale; under the C
// locale (plain ASCII) that fails for every other letter. The threads that read names work in
// UTF-8 instead, which names on disk are here, without touching the rest of the process.
class UTF8Names {
 public:
  UTF8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_) previous_ = uselocale(locale_);
  }
  ~UTF8Names() {
    if (!locale_) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  UTF8Names(const UTF8Names&) = delete;
  UTF8Names& operator=(const UTF8Names&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

// The entry's name and link target as bytes. Names marked as UTF-8 cannot be given in the
// locale's characters when that is plain ASCII (the C locale); their UTF-8 bytes are the name
// then, as they are on every file system here.
const char* nameOf(archive_entry* entry);
const char* targetOf(archive_entry* entry);

}  // namespace sys::zip
