// Any byte string, taken for a downloaded package, is unpacked into a scratch folder under the
// installer's own bounds, and whatever comes out keeps the rules: nothing is written outside the
// folder, nothing past the sizes the archive declares, no special file, no link that leaves its
// top-level item, nothing group- or other-writable or set-user-ID; and the folder can always be
// removed again, however deep the tree.
//
// The scratch folder lives in a private folder of this process ($TMPDIR or /tmp); when the
// process may make a mount namespace of its own (root), the unpack folder is a 64 MiB tmpfs, so
// the free-space check meets a small file system on every run.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/FileManager.h"
#include "Platform/System/ZipExtraction.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  std::string root;     // private folder of this process
  std::string archive;  // root/in.zip
  std::string out;      // root/out: the unpack folder
  std::string canary;   // root/canary: must never change
};

const Scratch& scratch() {
  static const Scratch s = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp ? tmp : "/tmp");
    std::string root = base + "/corvane-fuzz-unpack-XXXXXX";
    if (!::mkdtemp(root.data())) std::abort();
    Scratch made{root, root + "/in.zip", root + "/out", root + "/canary"};
    // Names read here as the unpacking reads them: in UTF-8.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::ofstream(made.canary) << "canary";
    fs::create_directory(made.out);
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      ::mount("tmpfs", made.out.c_str(), "tmpfs", 0, "size=64m,mode=0700");
    return made;
  }();
  return s;
}

// What the archive's headers declare for each name (its last entry wins, as in the unpacking);
// empty when libarchive cannot list it at all.
std::map<std::string, std::int64_t> declaredSizes(const std::string& archivePath) {
  std::map<std::string, std::int64_t> sizes;
  archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  if (archive_read_open_filename(a, archivePath.c_str(), 16384) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) >= ARCHIVE_WARN) {
      const char* name = archive_entry_pathname(entry);
      if (!name) name = archive_entry_pathname_utf8(entry);
      if (!name) continue;
      // The same normal form the unpacking writes ("a/./b//c" is "a/b/c").
      std::string normal;
      std::string_view rest(name);
      while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (!normal.empty()) normal += '/';
        normal += part;
      }
      sizes[normal] = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    }
  }
  archive_read_free(a);
  return sizes;
}

// Whether target, read from the folder of the link at linkPath (relative to the unpack folder),
// names something inside the link's top-level item, by plain text: no link is followed.
bool resolvesInsideItsItem(const std::string& linkPath, const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string> parts;
  for (const auto& p : fs::path(linkPath).parent_path()) parts.push_back(p.string());
  if (parts.empty()) return false;  // a top-level link has no item to stay in but itself
  const std::string top = parts.front();
  for (const auto& p : fs::path(target)) {
    const std::string part = p.string();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  return !parts.empty() && parts.front() == top;
}

[[noreturn]] void finding(const char* what, const std::string& path) {
  std::fprintf(stderr, "finding: %s: %s\n", what, path.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& s = scratch();
  {
    std::ofstream file(s.archive, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  sys::ZipExtractionOptions options;
  options.maximumThreads = 2;
  const foundation::ErrorPtr error = sys::unpackZipArchive(s.archive, s.out, options);

  // Nothing outside the folder: the private folder holds what it held, the canary unchanged.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.root)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  if (names != std::vector<std::string>{"canary", "in.zip", "out"}) finding("outside", s.root);
  {
    std::ifstream canary(s.canary);
    std::string text((std::istreambuf_iterator<char>(canary)), std::istreambuf_iterator<char>());
    if (text != "canary") finding("canary changed", s.canary);
  }

  // Inside: only files, folders and links that keep the rules; no file past its declared size.
  const auto declared = declaredSizes(s.archive);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(s.out, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string full = it->path();
    const std::string relative = it->path().lexically_relative(s.out).string();
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) finding("vanished", full);
    if (S_ISLNK(st.st_mode)) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(it->path(), linkError).string();
      if (!resolvesInsideItsItem(relative, target))
        finding("link leaves its item", full + " -> " + target);
      continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) finding("special file", full);
    if (st.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH)) finding("mode", full);
    if (S_ISREG(st.st_mode)) {
      auto found = declared.find(relative);
      if (found == declared.end()) finding("file the archive does not name", full);
      if (found->second < 0 || st.st_size > found->second) finding("past its declared size", full);
      if (!error && st.st_size != found->second) finding("not its declared size", full);
    }
  }
  // The folder always empties again, whatever the tree's depth.
  for (const auto& e : fs::directory_iterator(s.out)) {
    foundation::ErrorPtr removal;
    if (!foundation::FileManager::defaultManager().removeItemAtPath(e.path(), &removal))
      finding("cannot remove", e.path());
  }
  return 0;
}
