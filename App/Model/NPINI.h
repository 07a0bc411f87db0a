// The update manifest: an INI text of bracketed sections holding key=value lines.
//
// A plain value model with no knowledge of updating. Sections and items keep file order,
// duplicates included; lookups are linear scans where the first exact, case-sensitive match
// wins. Parsing never fails: text it cannot use gives a manifest with zero sections, which every
// consumer treats as "no usable manifest". Objects are not shared across threads while mutated.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Value.h"

class NPINIItem : public foundation::Object {
 public:
  static std::shared_ptr<NPINIItem> initWithKey(std::string key, std::string value);
  NPINIItem(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}

  const std::string& key() const { return key_; }
  const std::string& value() const { return value_; }
  std::string description() const override;  // "key=value"

 private:
  std::string key_;
  std::string value_;
};

class NPINISection : public foundation::Object {
 public:
  using Items = std::vector<std::shared_ptr<NPINIItem>>;

  // A section holding the name and its own copy of the list (null entries are dropped).
  static std::shared_ptr<NPINISection> initWithName(std::string name, const Items& items = {});
  NPINISection(std::string name, Items items) : name_(std::move(name)), items_(std::move(items)) {}

  const std::string& name() const { return name_; }
  const Items& items() const { return items_; }
  // The value of the first item whose key equals key exactly, or absent.
  std::optional<std::string> valueForKey(std::string_view key) const;
  void addItemWithKey(std::string key, std::string value);
  std::string description() const override;  // the name alone

 private:
  std::string name_;
  Items items_;
};

class NPINI : public foundation::Object {
 public:
  using Sections = std::vector<std::shared_ptr<NPINISection>>;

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
  Sections sections_;
  std::string path_;
};

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
bool NPIsValidUTF8(std::string_view bytes);
