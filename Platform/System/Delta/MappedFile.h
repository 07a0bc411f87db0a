// A file mapped for reading (internal to Platform/System/Delta): patches read their old file
// and the publisher both files through the page cache, never copied into the heap.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <utility>

namespace sys::delta {

class MappedFile {
 public:
  MappedFile() = default;
  // Maps size bytes of fd; size 0 maps nothing and succeeds. valid() says whether it worked.
  MappedFile(int fd, std::size_t size) : size_(size) {
    if (size == 0) return;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) data_ = static_cast<const char*>(p);
  }
  MappedFile(MappedFile&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  MappedFile& operator=(MappedFile&& o) noexcept {
    if (this != &o) {
      unmap();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { unmap(); }

  bool valid() const { return size_ == 0 || data_ != nullptr; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Lets the kernel take back the pages read so far; they come back from the page cache on
  // the next touch, so only the pages in use count against the process.
  void release() const { release(0, size_); }
  // The same for the whole pages within [offset, offset + length).
  void release(std::size_t offset, std::size_t length) const {
    if (!data_ || length == 0) return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t begin = (offset + page - 1) / page * page;
    const std::size_t end = (offset + length == size_) ? size_ : (offset + length) / page * page;
    if (end > begin) ::madvise(const_cast<char*>(data_) + begin, end - begin, MADV_DONTNEED);
  }

 private:
  void unmap() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sys::delta
