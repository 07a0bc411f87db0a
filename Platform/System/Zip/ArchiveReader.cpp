#include "Platform/System/Zip/ArchiveReader.h"

#include <cstdio>

namespace sys::zip {

using namespace foundation;

ErrorPtr corruptArchive(const std::string& archivePath, const std::string& reason) {
  return Error::make(
      NSCocoaErrorDomain, NSFileReadCorruptFileError,
      Dictionary{{NSFilePathErrorKey, archivePath}, {NSLocalizedFailureReasonErrorKey, reason}});
}

std::string libraryMessage(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

Reader openReader(const std::string& archivePath, std::size_t block, ErrorPtr* error,
                  const std::string& source) {
  Reader reader(archive_read_new());
  archive_read_support_format_zip_seekable(reader.get());
  const std::string& opened = source.empty() ? archivePath : source;
  if (archive_read_open_filename(reader.get(), opened.c_str(), block) != ARCHIVE_OK) {
    *error =
        corruptArchive(archivePath, "The archive cannot be read: " + libraryMessage(reader.get()));
    return nullptr;
  }
  return reader;
}


ErrorPtr wrongSize(const std::string& archivePath, const std::string& entry,
                   std::int64_t declared, bool longer) {
  return corruptArchive(archivePath, "The archive entry \"" + entry + "\" " +
                                         (longer ? "inflates to more than" : "holds less than") +
                                         " the " + std::to_string(declared) +
                                         " bytes it declares.");
}

ErrorPtr damagedArchive(const std::string& archivePath, archive* reader) {
  return corruptArchive(archivePath, "The archive is damaged: " + libraryMessage(reader));
}

bool isEmptyArchive(const std::string& archivePath) {
  std::FILE* file = std::fopen(archivePath.c_str(), "rb");
  if (!file) return false;
  unsigned char record[22];
  const bool whole = std::fread(record, 1, sizeof record, file) == sizeof record;
  std::fclose(file);
  return whole && record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6 &&
         record[8] == 0 && record[9] == 0 && record[10] == 0 && record[11] == 0;
}

const char* nameOf(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name ? name : archive_entry_pathname_utf8(entry);
}
const char* targetOf(archive_entry* entry) {
  const char* target = archive_entry_symlink(entry);
  return target ? target : archive_entry_symlink_utf8(entry);
}

}  // namespace sys::zip
