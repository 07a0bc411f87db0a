#include "App/Model/NPINI.h"

#include <fstream>
#include <iterator>

#include "Platform/Foundation/Log.h"

std::shared_ptr<NPINIItem> NPINIItem::initWithKey(std::string key, std::string value) {
  return std::make_shared<NPINIItem>(std::move(key), std::move(value));
}

std::string NPINIItem::description() const {
  return foundation::format("%@=%@", key_, value_);
}

std::shared_ptr<NPINISection> NPINISection::initWithName(std::string name, const Items& items) {
  Items copy;
  copy.reserve(items.size());
  for (const auto& item : items) {
    if (item) copy.push_back(item);
  }
  return std::make_shared<NPINISection>(std::move(name), std::move(copy));
}

std::optional<std::string> NPINISection::valueForKey(std::string_view key) const {
  for (const auto& item : items_) {
    if (item->key() == key) return item->value();
  }
  return std::nullopt;
}

void NPINISection::addItemWithKey(std::string key, std::string value) {
  items_.push_back(NPINIItem::initWithKey(std::move(key), std::move(value)));
}

std::string NPINISection::description() const {
  return name_;
}

std::shared_ptr<NPINISection> NPINI::sectionWithName(std::string_view name) const {
  for (const auto& section : sections_) {
    if (section->name() == name) return section;
  }
  return nullptr;
}

std::string NPINI::description() const {
  std::string out;
  for (const auto& s : sections_) {
    out += "[" + s->name() + "]\n";
    for (const auto& i : s->items()) out += i->description() + "\n";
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
  auto ini = std::make_shared<NPINI>();
  if (!text) return ini;
  std::string_view t = *text;
  // A byte-order mark is not part of the first line (editors on some systems add one).
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);

  NPINISection* current = nullptr;
  long lineNumber = 0;
  std::size_t start = 0;
  for (std::size_t i = 0;; ++i) {
    std::size_t endLen = i < t.size() ? lineEndAt(t, i) : 1;
    if (!endLen) continue;
    std::string_view line = trim(t, start, i);
    if (!line.empty()) {
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        ini->sections_.push_back(std::make_shared<NPINISection>(
            std::string(line.substr(1, line.size() - 2)), NPINISection::Items{}));
        current = ini->sections_.back().get();
      } else if (current) {
        auto eq = line.find('=');
        if (eq != std::string_view::npos) {
          current->addItemWithKey(std::string(line.substr(0, eq)),
                                  std::string(line.substr(eq + 1)));
        } else {
          NPLogError("invalid line in update ini file. line number: %d, content: %@", lineNumber,
                     line);
        }
      }
    }
    if (i >= t.size()) break;
    ++lineNumber;
    i += endLen - 1;
    start = i + 1;
  }
  return ini;
}

std::shared_ptr<NPINI> NPINI::initWithContentOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::make_shared<NPINI>();
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !NPIsValidUTF8(bytes)) return std::make_shared<NPINI>();
  return initWithString(bytes);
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
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}
