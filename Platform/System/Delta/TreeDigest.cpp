#include "Platform/System/Delta/TreeDigest.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Platform/Foundation/Digest.h"
#include "Platform/System/Delta/Processors.h"
#include "Platform/System/FileDescriptor.h"

namespace sys::delta {

namespace {

std::string escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c <= 0x20 || c == '%' || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "." ? name : folder + "/" + name;
}

struct Walker {
  std::string root;
  std::vector<TreeEntry> entries;
  foundation::ErrorPtr error;
  std::vector<std::size_t> files;  // entries to digest

  bool fail(int err, const std::string& relative) {
    error =
        foundation::Error::fromErrno(err, relative == "." ? root : root + "/" + relative, false);
    return false;
  }

  // The digest of the file at root/entry.path, opened below root with no link followed; the
  // errno of a failure.
  static int digestFile(int rootFd, TreeEntry& entry, std::vector<char>& buffer) {
    FileDescriptor fd(::openat(rootFd, entry.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return errno;
    foundation::SHA256Digest digest;
    std::uint64_t size = 0;
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      digest.update(buffer.data(), static_cast<std::size_t>(n));
      size += static_cast<std::uint64_t>(n);
    }
    entry.sha256 = foundation::SHA256Digest::hexString(digest.finish());
    entry.size = size;
    return 0;
  }

  // Every listed file digested, on up to threads threads; false with the first failure.
  bool digestAll(int rootFd, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failureMutex;
    std::size_t failedAt = files.size();
    int failedErrno = 0;
    auto work = [&] {
      std::vector<char> buffer(1 << 20);
      for (;;) {
        const std::size_t n = next.fetch_add(1);
        if (n >= files.size() || stop.load()) return;
        if (int err = digestFile(rootFd, entries[files[n]], buffer)) {
          std::lock_guard lock(failureMutex);
          if (n < failedAt) {
            failedAt = n;
            failedErrno = err;
          }
          stop = true;
          return;
        }
      }
    };
    std::uint64_t bytes = 0;
    for (auto i : files) bytes += entries[i].size;
    if (bytes < (4 << 20)) threads = 1;
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && t < files.size(); ++t) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();
    return failedAt == files.size() || fail(failedErrno, entries[files[failedAt]].path);
  }

  // Lists the folder open as fd (at relative) and everything below it.
  bool walk(int fd, const std::string& relative) {
    int copy = ::dup(fd);
    if (copy < 0) return fail(errno, relative);
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
      ::close(copy);
      return fail(errno, relative);
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* item = ::readdir(dir)) {
      std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError) return fail(readError, relative);
    for (const auto& name : names) {
      const std::string path = joinPath(relative, name);
      struct stat st;
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno, path);
      TreeEntry entry;
      entry.path = path;
      entry.mode = st.st_mode & 07777;
      if (S_ISDIR(st.st_mode)) {
        entry.type = EntryType::Folder;
        entries.push_back(entry);
        FileDescriptor child(
            ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.valid()) return fail(errno, path);
        if (!walk(child.get(), path)) return false;
      } else if (S_ISREG(st.st_mode)) {
        entry.type = EntryType::File;
        entry.size = static_cast<std::uint64_t>(st.st_size);
        files.push_back(entries.size());
        entries.push_back(entry);
      } else if (S_ISLNK(st.st_mode)) {
        entry.type = EntryType::Link;
        entry.mode = 0;
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlinkat(fd, name.c_str(), target.data(), target.size());
        if (n < 0) return fail(errno, path);
        if (static_cast<std::size_t>(n) >= target.size()) return fail(EIO, path);
        target.resize(static_cast<std::size_t>(n));
        entry.target = std::move(target);
        entries.push_back(entry);
      } else {
        return fail(EINVAL, path);
      }
    }
    return true;
  }
};

}  // namespace

bool precedes(const std::string& a, const std::string& b) {
  if (a == b) return false;
  if (a == ".") return true;
  if (b == ".") return false;
  return a < b;  // std::string compares char_traits<char>, which orders as unsigned bytes
}

std::string canonicalListing(const std::vector<TreeEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    switch (entry.type) {
      case EntryType::Folder:
        out += "folder " + modeText(entry.mode) + " " + escaped(entry.path) + "\n";
        break;
      case EntryType::File:
        out +=
            "file " + modeText(entry.mode) + " " + escaped(entry.path) + " " + entry.sha256 + "\n";
        break;
      case EntryType::Link:
        out += "link " + escaped(entry.path) + " " + escaped(entry.target) + "\n";
        break;
    }
  }
  return out;
}

std::string treeDigest(const std::vector<TreeEntry>& entries) {
  const std::string listing = canonicalListing(entries);
  foundation::SHA256Digest digest;
  digest.update(listing.data(), listing.size());
  return foundation::SHA256Digest::hexString(digest.finish());
}

std::optional<std::vector<TreeEntry>> listTree(const std::string& root, foundation::ErrorPtr* error,
                                               bool digests) {
  Walker walker{root, {}, nullptr, {}};
  FileDescriptor fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    foundation::setError(error, foundation::Error::fromErrno(errno, root, false));
    return std::nullopt;
  }
  walker.entries.push_back({".", EntryType::Folder, st.st_mode & 07777, {}, {}, 0});
  if (!walker.walk(fd.get(), ".") || (digests && !walker.digestAll(fd.get(), usableProcessors()))) {
    foundation::setError(error, walker.error);
    return std::nullopt;
  }
  std::sort(walker.entries.begin(), walker.entries.end(),
            [](const TreeEntry& a, const TreeEntry& b) { return precedes(a.path, b.path); });
  return walker.entries;
}

std::optional<std::string> treeDigestOfFolder(const std::string& root,
                                              foundation::ErrorPtr* error) {
  auto entries = listTree(root, error);
  if (!entries) return std::nullopt;
  return treeDigest(*entries);
}

}  // namespace sys::delta
