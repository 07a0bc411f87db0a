/*
 * Parses INI text into sections and items that are slices of one stored text, and lets sections be
 * built or extended by hand. Both ways of loading hand their text to parse, which goes line by
 * line and records each item as an offset and two lengths. A section reads through store_, which
 * points at the manifest's storage or, once it has texts of its own, at own_. A section's items
 * form one unbroken run in its store, so adding to a parsed section first copies that section out.
 */
#include "App/Model/NPINI.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "Platform/Foundation/Log.h"

std::uint32_t npini::Store::append(std::string_view bytes) {
  const auto offset = static_cast<std::uint32_t>(text.size());
  text.append(bytes);
  return offset;
}

// Writes the layout the readers depend on, key, one "=" and value without gaps: "a" and "bc" give
// "a=bc" with lengths 1 and 2. key and value must not view this store's own text, which may move
// as it grows.
void npini::Store::addItem(std::string_view key, std::string_view value) {
  const std::uint32_t offset = append(key);
  text.push_back('=');
  text.append(value);
  items.push_back(
      {offset, static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(value.size())});
}

// A parsed manifest's storage: its text, the slices of all its items, and its sections.
struct NPINI::Storage : npini::Store {
  std::vector<NPINISection> sections;
};

std::shared_ptr<NPINIItem> NPINIItem::initWithKey(std::string key, std::string value) {
  // The views below point into this shared string, not into the parameters, so they stay valid
  // when the item is copied or returned.
  auto owned = std::make_shared<const std::string>(key + "=" + value);
  auto item = std::make_shared<NPINIItem>(std::string_view(*owned).substr(0, key.size()),
                                          std::string_view(*owned).substr(key.size() + 1));
  item->owned_ = std::move(owned);
  return item;
}

std::string NPINIItem::description() const {
  return foundation::format("%@=%@", std::string(key_), std::string(value_));
}

NPINIItem NPINISection::ItemRange::iterator::operator*() const {
  return NPINIItem(std::string_view(text_ + at_->offset, at_->keyLength),
                   std::string_view(text_ + at_->offset + at_->keyLength + 1, at_->valueLength));
}

std::shared_ptr<NPINISection> NPINISection::initWithName(std::string name, const Items& items) {
  auto own = std::make_unique<npini::Store>();
  const std::uint32_t nameOffset = own->append(name);
  // Takes the raw address before own moves into own_ below. Moving a unique_ptr leaves the Store
  // where it is, so store_ stays valid.
  auto section = std::make_shared<NPINISection>(own.get(), nameOffset,
                                                static_cast<std::uint32_t>(name.size()), 0);
  for (const auto& item : items) {
    if (!item) continue;
    own->addItem(item->key(), item->value());
    ++section->itemCount_;
  }
  section->own_ = std::move(own);
  return section;
}

std::optional<std::string> NPINISection::valueForKey(std::string_view key) const {
  for (const NPINIItem item : items()) {
    if (item.key() == key) return std::string(item.value());
  }
  return std::nullopt;
}

void NPINISection::addItemWithKey(std::string key, std::string value) {
  if (!own_) {
    // The first change of a parsed section: it takes its own copy of its texts.
    auto own = std::make_unique<npini::Store>();
    // nameView and items still read the manifest's text through store_ and firstItem_, so those
    // two change only after the copying is done. itemCount_ stays, as the same number of items is
    // copied.
    nameOffset_ = own->append(nameView());
    for (const NPINIItem item : items()) own->addItem(item.key(), item.value());
    firstItem_ = 0;
    own_ = std::move(own);
    store_ = own_.get();
  }
  own_->addItem(key, value);
  ++itemCount_;
}

std::string NPINISection::description() const {
  return name();
}

NPINI::NPINI() = default;

std::shared_ptr<NPINISection> NPINI::sectionWithName(std::string_view name) const {
  for (const auto& section : sections_) {
    if (section->nameView() == name) return section;
  }
  return nullptr;
}

std::string NPINI::description() const {
  std::string out;
  for (const auto& s : sections_) {
    out += "[";
    out += s->nameView();
    out += "]\n";
    for (const NPINIItem i : s->items()) out += i.description() + "\n";
  }
  return out;
}

namespace {

// Length in bytes of a line-ending character at text[i], or 0. Line ends are U+000A..U+000D,
// U+0085, U+2028 and U+2029; each ends a line on its own (so CR LF gives an empty line between).
std::size_t lineEndAt(std::string_view t, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(t[i]);
  if (c >= 0x0A && c <= 0x0D) return 1;
  if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80) {
    unsigned char d = static_cast<unsigned char>(t[i + 2]);
    if (d == 0xA8 || d == 0xA9) return 3;
  }
  return 0;
}

// Length of a trimmed character (tab or a Unicode space separator, category Zs) starting at i.
std::size_t blankAt(std::string_view t, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[i + k]); };
  std::size_t left = t.size() - i;
  if (b(0) == 0x09 || b(0) == 0x20) return 1;
  if (left >= 2 && b(0) == 0xC2 && b(1) == 0xA0) return 2;                  // U+00A0
  if (left >= 3 && b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (left >= 3 && b(0) == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xAF))
    return 3;                                                               // U+2000..200A, U+202F
  if (left >= 3 && b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (left >= 3 && b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of a blank that ends exactly at end (exclusive), or 0.
std::size_t blankEndingAt(std::string_view t, std::size_t begin, std::size_t end) {
  // The blank must fill exactly the last len bytes. The letter U+00E0 (C3 A0) ends in the same
  // byte as the blank U+00A0 (C2 A0), but neither A0 alone nor C3 A0 matches, so the letter is
  // kept.
  for (std::size_t len : {1u, 2u, 3u}) {
    if (end - begin >= len && blankAt(t, end - len) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view t, std::size_t begin, std::size_t end) {
  while (begin < end) {
    std::size_t n = blankAt(t.substr(0, end), begin);
    if (!n) break;
    begin += n;
  }
  while (end > begin) {
    std::size_t n = blankEndingAt(t, begin, end);
    if (!n) break;
    end -= n;
  }
  return t.substr(begin, end - begin);
}

}  // namespace

std::shared_ptr<NPINI> NPINI::initWithString(std::optional<std::string_view> text) {
  if (!text) return std::make_shared<NPINI>();
  return parse(std::string(*text));
}

std::shared_ptr<NPINI> NPINI::parse(std::string bytes) {
  auto ini = std::make_shared<NPINI>();
  if (bytes.size() >= UINT32_MAX) return ini;  // offsets are 32 bits
  auto storage = std::make_shared<Storage>();
  storage->text = std::move(bytes);
  std::string_view t = storage->text;
  // A byte-order mark is not part of the first line (editors on some systems add one).
  const std::size_t first = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  // Enough for every line and every header: no growth while parsing.
  storage->items.reserve(static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')) + 1);
  storage->sections.reserve(static_cast<std::size_t>(std::count(t.begin(), t.end(), '[')));

  NPINISection* current = nullptr;
  // Counts from 0 and goes up at each line end, so CR LF advances it by two: the third line of
  // such a file is logged as 4.
  long lineNumber = 0;
  std::size_t start = first;
  for (std::size_t i = first;; ++i) {
    // The loop runs one step past the last byte. There endLen is 1, which closes a last line that
    // has no line end of its own.
    std::size_t endLen = i < t.size() ? lineEndAt(t, i) : 1;
    if (!endLen) continue;
    std::string_view line = trim(t, start, i);
    if (!line.empty()) {
      const auto offset = static_cast<std::uint32_t>(line.data() - t.data());
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        // A "[Feed]" at offset 40 gives name offset 41 and length 4. Its items start at the
        // present end of items and run up to the next header; "[]" opens a section with an empty
        // name.
        storage->sections.emplace_back(storage.get(), offset + 1,
                                       static_cast<std::uint32_t>(line.size() - 2),
                                       static_cast<std::uint32_t>(storage->items.size()));
        current = &storage->sections.back();
      } else if (current) {
        // Only the first "=" splits: "url=a?b=c" gives the key "url" and the value "a?b=c". Blanks
        // beside the "=" stay in the key or value, as only the ends of the line were trimmed.
        auto eq = line.find('=');
        if (eq != std::string_view::npos) {
          storage->items.push_back({offset, static_cast<std::uint32_t>(eq),
                                    static_cast<std::uint32_t>(line.size() - eq - 1)});
          ++current->itemCount_;
        } else {
          NPLogError("invalid line in update ini file. line number: %d, content: %@", lineNumber,
                     std::string(line));
        }
      }
    }
    if (i >= t.size()) break;
    ++lineNumber;
    // The loop's own ++i adds the last step: a three-byte line end at 10 moves i to 12 and start
    // to 13, where scanning resumes.
    i += endLen - 1;
    start = i + 1;
  }
  // The array is complete: its elements stay where they are from here on.
  ini->sections_.reserve(storage->sections.size());
  // Each pointer addresses one section but shares ownership of the whole Storage, so this must
  // come before storage is moved away. Sections point back with plain pointers, so no ownership
  // cycle arises.
  for (auto& section : storage->sections)
    ini->sections_.push_back(std::shared_ptr<NPINISection>(storage, &section));
  ini->storage_ = std::move(storage);
  return ini;
}

std::shared_ptr<NPINI> NPINI::initWithContentOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::make_shared<NPINI>();
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // initWithString makes no such UTF-8 check; it parses the bytes it is given.
  if (in.bad() || !NPIsValidUTF8(bytes)) return std::make_shared<NPINI>();
  return parse(std::move(bytes));
}

bool NPIsValidUTF8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2 and the range check
    // below needs no two-byte case.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The lead byte alone lets some bad values through: E0 9F BF decodes to 0x7FF, which fits in
    // two bytes, and F4 90 80 80 to 0x110000, past the last code point.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}
