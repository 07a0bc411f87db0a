// The update manifest: an INI text of bracketed sections holding key=value lines.
//
// A plain value model with no knowledge of updating. Sections and items keep file order,
// duplicates included; lookups are linear scans where the first exact, case-sensitive match
// wins. Parsing never fails: text it cannot use gives a manifest with zero sections, which every
// consumer treats as "no usable manifest". Objects are not shared across threads while mutated.
//
// Memory: a parsed manifest keeps one copy of its text, and every name, key and value is a slice
// of it (offsets, no string of its own); the sections lie in one array that the manifest owns,
// and the section pointers it hands out share the manifest's ownership. So the whole model takes
// little more than its text, and parsing allocates a handful of blocks, not three per line.
// A section keeps the manifest's text alive for as long as anyone holds it. Texts of 4 GiB and
// more give zero sections.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Value.h"

namespace npini {

// One key=value line: the key at offset, the "=" after it, then the value.
struct ItemSlice {
  std::uint32_t offset;
  std::uint32_t keyLength;
  std::uint32_t valueLength;
};

// Text and item slices; a parsed manifest's, or a section's own once it was built or changed by
// hand.
struct Store {
  std::string text;
  std::vector<ItemSlice> items;

  std::uint32_t append(std::string_view bytes);
  void addItem(std::string_view key, std::string_view value);
};

}  // namespace npini

// One key=value line. The items a section lists are views into the manifest's text (valid while
// the section is held); an item made by initWithKey holds its own texts.
class NPINIItem {
 public:
  static std::shared_ptr<NPINIItem> initWithKey(std::string key, std::string value);
  NPINIItem(std::string_view key, std::string_view value) : key_(key), value_(value) {}

  std::string_view key() const { return key_; }
  std::string_view value() const { return value_; }
  std::string description() const;  // "key=value"

 private:
  std::string_view key_;
  std::string_view value_;
  std::shared_ptr<const std::string> owned_;  // the texts of an item made by initWithKey
};

class NPINISection : public foundation::Object {
 public:
  using Items = std::vector<std::shared_ptr<NPINIItem>>;

  // The section's items in file order, as NPINIItem values.
  class ItemRange {
   public:
    class iterator {
     public:
      using difference_type = std::ptrdiff_t;
      using value_type = NPINIItem;
      iterator() = default;
      iterator(const char* text, const npini::ItemSlice* at) : text_(text), at_(at) {}
      NPINIItem operator*() const;
      iterator& operator++() {
        ++at_;
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++at_;
        return before;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      const char* text_ = nullptr;
      const npini::ItemSlice* at_ = nullptr;
    };

    ItemRange(const char* text, const npini::ItemSlice* first, std::size_t count)
        : text_(text), first_(first), count_(count) {}
    iterator begin() const { return {text_, first_}; }
    iterator end() const { return {text_, first_ + count_}; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    NPINIItem operator[](std::size_t index) const { return *iterator(text_, first_ + index); }

   private:
    const char* text_;
    const npini::ItemSlice* first_;
    std::size_t count_;
  };

  // A section holding the name and its own copy of the list (null entries are dropped).
  static std::shared_ptr<NPINISection> initWithName(std::string name, const Items& items = {});
  // A section of a parsed manifest: a slice of store's text and a run of its items.
  NPINISection(const npini::Store* store, std::uint32_t nameOffset, std::uint32_t nameLength,
               std::uint32_t firstItem)
      : store_(store), nameOffset_(nameOffset), nameLength_(nameLength), firstItem_(firstItem) {}
  NPINISection(NPINISection&&) = default;
  NPINISection& operator=(NPINISection&&) = default;

  std::string name() const { return std::string(nameView()); }
  std::string_view nameView() const {
    return std::string_view(store_->text).substr(nameOffset_, nameLength_);
  }
  ItemRange items() const {
    return {store_->text.data(), store_->items.data() + firstItem_, itemCount_};
  }
  // The value of the first item whose key equals key exactly, or absent.
  std::optional<std::string> valueForKey(std::string_view key) const;
  void addItemWithKey(std::string key, std::string value);
  std::string description() const override;  // the name alone

 private:
  friend class NPINI;

  const npini::Store* store_;
  std::uint32_t nameOffset_;
  std::uint32_t nameLength_;
  std::uint32_t firstItem_;
  std::uint32_t itemCount_ = 0;
  std::unique_ptr<npini::Store> own_;  // set once the section has texts of its own
};

class NPINI : public foundation::Object {
 public:
  using Sections = std::vector<std::shared_ptr<NPINISection>>;

  NPINI();
  // Parses text; absent text gives zero sections.
  static std::shared_ptr<NPINI> initWithString(std::optional<std::string_view> text);
  // Reads the file as UTF-8; an unreadable file or text that is not valid UTF-8 gives zero
  // sections.
  static std::shared_ptr<NPINI> initWithContentOfFile(const std::string& path);

  const Sections& sections() const { return sections_; }
  // The first section whose name equals name exactly, or null.
  std::shared_ptr<NPINISection> sectionWithName(std::string_view name) const;
  const std::string& path() const { return path_; }
  void setPath(std::string path) { path_ = std::move(path); }
  std::string description() const override;

 private:
  struct Storage;
  static std::shared_ptr<NPINI> parse(std::string text);

  std::shared_ptr<Storage> storage_;
  Sections sections_;
  std::string path_;
};

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool NPIsValidUTF8(std::string_view bytes);
