#include "Platform/Foundation/BinaryPropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <pugixml.hpp>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/PropertyList.h"

namespace foundation::detail {

namespace {

constexpr std::size_t kMaxDepth = PropertyList::kMaxDepth;
constexpr std::uint64_t kMaxObjects = PropertyList::kMaxObjects;
constexpr double kSecondsFrom1970To2001 = 978307200.0;

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::uint64_t bigEndian(const std::uint8_t* p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// --- Shape check ----------------------------------------------------------------------------

// Why libplist must not be given these binary bytes, or empty when it may.
std::string binaryProblem(const std::uint8_t* d, std::size_t n) {
  if (n < 8 + 32) return "binary property list too short";
  const std::uint8_t* trailer = d + n - 32;
  const unsigned offsetSize = trailer[6], refSize = trailer[7];
  const std::uint64_t count = bigEndian(trailer + 8, 8), root = bigEndian(trailer + 16, 8),
                      table = bigEndian(trailer + 24, 8);
  auto validSize = [](unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; };
  if (!validSize(offsetSize) || !validSize(refSize)) return "bad integer sizes in trailer";
  if (count == 0 || root >= count) return "bad object count or root";
  if (table < 8 || table >= n - 32 || count > (n - 32 - table) / offsetSize)
    return "bad offset table";

  // The references of the container object at index (none for other objects); false when the
  // object cannot be read.
  auto references = [&](std::uint64_t index, std::vector<std::uint64_t>& out) {
    out.clear();
    std::uint64_t off = bigEndian(d + table + index * offsetSize, offsetSize);
    if (off < 8 || off >= table) return false;
    const unsigned type = d[off] >> 4;
    std::uint64_t size = d[off] & 0x0F, pos = off + 1;
    if (type != 0xA && type != 0xC && type != 0xD) return true;  // array, set, dict
    if (size == 0x0F) {
      if (pos >= table || (d[pos] >> 4) != 0x1 || (d[pos] & 0x0F) > 3) return false;
      unsigned bytes = 1u << (d[pos] & 0x0F);
      if (++pos + bytes > table) return false;
      size = bigEndian(d + pos, bytes);
      pos += bytes;
    }
    std::uint64_t room = (table - pos) / refSize;
    if (size > room || (type == 0xD && size > room / 2)) return false;
    std::uint64_t refs = type == 0xD ? size * 2 : size;
    for (std::uint64_t i = 0; i < refs; ++i) {
      std::uint64_t r = bigEndian(d + pos + i * refSize, refSize);
      if (r >= count) return false;
      out.push_back(r);
    }
    return true;
  };

  // libplist reads binary dates into 32-bit seconds: one it cannot hold is refused rather than
  // read as another date.
  for (std::uint64_t index = 0; index < count; ++index) {
    std::uint64_t off = bigEndian(d + table + index * offsetSize, offsetSize);
    if (off < 8 || off + 9 > table || d[off] != 0x33) continue;
    std::uint64_t bits = bigEndian(d + off + 1, 8);
    double since2001;
    std::memcpy(&since2001, &bits, sizeof since2001);
    if (!(since2001 >= std::numeric_limits<std::int32_t>::min() &&
          since2001 <= std::numeric_limits<std::int32_t>::max()))
      return "a binary date outside the years 1933 to 2069";
  }

  // Depth-first over the object graph with an explicit stack: height and expanded size of each
  // object are computed once, so shared objects cost nothing extra to check.
  struct Info {
    bool done = false;
    std::uint32_t height = 0;
    std::uint64_t nodes = 0;
  };
  struct Frame {
    std::uint64_t index;
    std::vector<std::uint64_t> refs;
    std::size_t next = 0;
  };
  std::unordered_map<std::uint64_t, Info> info;
  std::vector<Frame> stack;
  auto push = [&](std::uint64_t index) {
    Frame f{index, {}, 0};
    if (!references(index, f.refs)) return false;
    info[index];  // on the stack, not done
    stack.push_back(std::move(f));
    return true;
  };
  if (!push(root)) return "unreadable object";
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.refs.size()) {
      std::uint64_t child = top.refs[top.next++];
      auto it = info.find(child);
      if (it == info.end()) {
        if (stack.size() >= kMaxDepth) return "nested too deeply";
        if (!push(child)) return "unreadable object";
        continue;
      }
      if (!it->second.done) return "reference cycle";
      if (stack.size() + it->second.height > kMaxDepth) return "nested too deeply";
      continue;
    }
    Info result{true, 1, 1};
    for (std::uint64_t r : top.refs) {
      const Info& c = info[r];
      result.height = std::max(result.height, c.height + 1);
      result.nodes += c.nodes;
      if (result.nodes > kMaxObjects) return "too many objects";
    }
    info[top.index] = result;
    stack.pop_back();
  }
  return "";
}

// --- libplist tree to Value -----------------------------------------------------------------

// The text of a dictionary key. libplist 2.2's key getters abort on a key that holds a NUL
// character (binary lists can carry one), and so would plist_copy's (it truncates the text but
// keeps its length), so the node itself is written as XML and the key read from that.
std::optional<std::string> keyText(plist_t keyNode) {
  if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) return std::nullopt;
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(keyNode, &xml, &length);
  if (!xml) return std::nullopt;
  pugi::xml_document document;
  const unsigned asWritten = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
  const bool parsed = document.load_buffer(xml, length, asWritten, pugi::encoding_utf8);
  plist_to_xml_free(xml);
  const pugi::xml_node key = document.child("plist").child("key");
  if (!parsed || !key) return std::nullopt;
  return std::string(key.child_value());
}

std::optional<Value> toValue(plist_t node, std::size_t depth) {
  if (!node || depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      // libplist keeps every integer in 64 unsigned bits; negative ones come back by the cast.
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<long long>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return Value(s ? std::string(s, length) : std::string());
    }
    case PLIST_KEY: {
      auto k = keyText(node);
      if (!k) return std::nullopt;
      return Value(*k);
    }
    case PLIST_DATE: {
      std::int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value(Date{sec + usec / 1e6 + kSecondsFrom1970To2001});
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      auto bytes = reinterpret_cast<const std::uint8_t*>(p);
      return Value(p ? Data(bytes, bytes + length) : Data());
    }
    case PLIST_UID: {
      // Keyed-archive references: shown the way their XML form writes them.
      std::uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(Dictionary{{"CF$UID", Value(static_cast<long long>(u))}});
    }
    case PLIST_ARRAY: {
      Array items;
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, it, &item);
        if (!item) break;
        auto v = toValue(item, depth + 1);
        if (!v) {
          std::free(it);
          return std::nullopt;
        }
        items.push_back(std::move(*v));
      }
      std::free(it);
      return Value(std::move(items));
    }
    case PLIST_DICT: {
      Dictionary entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        plist_t item = nullptr;
        plist_dict_next_item(node, it, nullptr, &item);
        if (!item) break;
        auto key = keyText(plist_dict_item_get_key(item));
        auto v = key ? toValue(item, depth + 1) : std::nullopt;
        if (!v) {
          std::free(it);
          return std::nullopt;
        }
        entries.set(*key, std::move(*v));
      }
      std::free(it);
      return Value(std::move(entries));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Value> readBinaryPropertyList(const Data& bytes, std::string* problem) {
  *problem = binaryProblem(bytes.data(), bytes.size());
  if (!problem->empty()) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root) {
    *problem = "not a binary property list";
    return std::nullopt;
  }
  auto value = toValue(root.get(), 0);
  if (!value) *problem = "unreadable value in property list";
  return value;
}

}  // namespace foundation::detail
