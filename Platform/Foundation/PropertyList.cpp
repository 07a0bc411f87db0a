#include "Platform/Foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/FileManager.h"

namespace foundation {

namespace {

// libplist 2.2 recurses while parsing binary lists and while freeing any tree, and it parses a
// shared binary object once per reference. So before it sees the bytes, they are checked for
// nesting depth, reference cycles and expanded size; property lists of this system are tiny.
constexpr std::size_t kMaxBytes = 64u << 20;
constexpr std::size_t kMaxDepth = 512;
constexpr std::uint64_t kMaxNodes = 1u << 20;

constexpr double kSecondsFrom1970To2001 = 978307200.0;

constexpr long kPropertyListReadCorruptError = 3840;
constexpr long kPropertyListWriteInvalidError = 3852;

struct PlistDeleter {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

ErrorPtr corrupt(const std::string& detail) {
  return Error::make(
      NSCocoaErrorDomain, kPropertyListReadCorruptError,
      {{NSLocalizedDescriptionKey,
        Value("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
       {"NSDebugDescription", Value(detail)}});
}

ErrorPtr notWritable(const std::string& detail) {
  return Error::make(
      NSCocoaErrorDomain, kPropertyListWriteInvalidError,
      {{NSLocalizedDescriptionKey,
        Value("The data couldn\u2019t be written because it isn\u2019t in the correct format.")},
       {"NSDebugDescription", Value(detail)}});
}

std::uint64_t bigEndian(const std::uint8_t* p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// --- Binary shape check ---------------------------------------------------------------------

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
      if (result.nodes > kMaxNodes) return "too many objects";
    }
    info[top.index] = result;
    stack.pop_back();
  }
  return "";
}

// --- XML shape check ------------------------------------------------------------------------

// Why libplist must not be given this XML text, or empty when it may: the depth of array and
// dict elements, read the way libplist reads tags (comments, processing instructions, CDATA and
// the document type are skipped; quoted attribute values may hold '>').
std::string xmlProblem(std::string_view x) {
  std::size_t depth = 0, i = 0;
  auto skipPast = [&](std::string_view end) {
    std::size_t pos = x.find(end, i);
    i = pos == std::string_view::npos ? x.size() : pos + end.size();
  };
  auto tagEnd = [&](std::size_t from) {
    char quote = 0;
    for (std::size_t j = from; j < x.size(); ++j) {
      if (quote) {
        if (x[j] == quote) quote = 0;
      } else if (x[j] == '"' || x[j] == '\'') {
        quote = x[j];
      } else if (x[j] == '>') {
        return j;
      }
    }
    return x.size();
  };
  auto nameIs = [&](std::size_t at, std::string_view name) {
    if (x.compare(at, name.size(), name) != 0) return false;
    std::size_t after = at + name.size();
    return after >= x.size() || std::strchr(" \t\r\n/>", x[after]) != nullptr;
  };
  while ((i = x.find('<', i)) != std::string_view::npos) {
    std::string_view rest = x.substr(i);
    if (rest.starts_with("<!--")) {
      i += 4;
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      std::size_t end = tagEnd(i);
      if (x.substr(i, end - i).find('[') != std::string_view::npos) {  // an internal subset
        skipPast("]");
        end = tagEnd(i);
      }
      i = end + 1;
    } else if (rest.starts_with("</")) {
      if ((nameIs(i + 2, "array") || nameIs(i + 2, "dict")) && depth > 0) --depth;
      i = tagEnd(i) + 1;
    } else {
      std::size_t end = tagEnd(i);
      bool selfClosing = end < x.size() && end > i && x[end - 1] == '/';
      if (!selfClosing && (nameIs(i + 1, "array") || nameIs(i + 1, "dict")) &&
          ++depth > kMaxDepth) {
        return "nested too deeply";
      }
      i = end + 1;
    }
    if (i >= x.size()) break;
  }
  return "";
}

// --- libplist tree to Value -----------------------------------------------------------------

std::string unescapeXml(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos) {
      out += s.substr(i);
      break;
    }
    std::string_view entity = s.substr(i + 1, semi - i - 1);
    if (entity == "amp")
      out += '&';
    else if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else
      out += s.substr(i, semi - i + 1);
    i = semi;
  }
  return out;
}

// The text of a dictionary key. libplist 2.2's key getters abort on a key that holds a NUL
// character (binary and XML lists can carry one), and so would plist_copy's (it truncates the
// text but keeps its length), so the node itself is written as XML and the key read from that.
std::optional<std::string> keyText(plist_t keyNode) {
  if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) return std::nullopt;
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(keyNode, &xml, &length);
  if (!xml) return std::nullopt;
  std::string_view text(xml, length);
  std::optional<std::string> key;
  std::size_t open = text.find("<key>"), close = text.rfind("</key>");
  if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 5) {
    key = unescapeXml(text.substr(open + 5, close - open - 5));
  } else if (text.find("<key/>") != std::string_view::npos) {
    key = std::string();
  }
  plist_to_xml_free(xml);
  return key;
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

// --- Value to libplist tree -----------------------------------------------------------------

PlistPtr fromValue(const Value& v, std::size_t depth, std::string* problem) {
  if (depth > kMaxDepth) {
    *problem = "nested too deeply";
    return nullptr;
  }
  switch (v.type()) {
    case Value::Type::Boolean:
      return PlistPtr(plist_new_bool(*v.asBoolean() ? 1 : 0));
    case Value::Type::Integer:
      return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(*v.asInteger())));
    case Value::Type::Real:
      return PlistPtr(plist_new_real(*v.asReal()));
    case Value::Type::String:
      if (v.asString()->find('\0') != std::string::npos) {
        *problem = "a text holds a NUL character";
        return nullptr;
      }
      return PlistPtr(plist_new_string(v.asString()->c_str()));
    case Value::Type::Date: {
      // XML property lists keep whole seconds.
      double since2001 = std::floor(v.asDate()->secondsSince1970 - kSecondsFrom1970To2001);
      if (!(since2001 >= std::numeric_limits<std::int32_t>::min() &&
            since2001 <= std::numeric_limits<std::int32_t>::max())) {
        *problem = "a date lies outside the years 1933 to 2069";
        return nullptr;
      }
      return PlistPtr(plist_new_date(static_cast<std::int32_t>(since2001), 0));
    }
    case Value::Type::Data: {
      const Data& d = *v.asData();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Type::Array: {
      PlistPtr array(plist_new_array());
      for (const Value& item : *v.asArray()) {
        PlistPtr child = fromValue(item, depth + 1, problem);
        if (!child) return nullptr;
        plist_array_append_item(array.get(), child.release());
      }
      return array;
    }
    case Value::Type::Dictionary: {
      PlistPtr dict(plist_new_dict());
      for (const auto& [key, item] : v.asDictionary()->entries()) {
        if (key.find('\0') != std::string::npos) {
          *problem = "a key holds a NUL character";
          return nullptr;
        }
        PlistPtr child = fromValue(item, depth + 1, problem);
        if (!child) return nullptr;
        plist_dict_set_item(dict.get(), key.c_str(), child.release());
      }
      return dict;
    }
    case Value::Type::Null:
      *problem = "a null value";
      return nullptr;
    case Value::Type::Error:
    case Value::Type::Object:
      *problem = "an object that is not a property-list value: " + v.description();
      return nullptr;
  }
  *problem = "an unknown value";
  return nullptr;
}

std::optional<std::string> xmlTextOf(const Value& value, std::string* problem) {
  PlistPtr root = fromValue(value, 0, problem);
  if (!root) return std::nullopt;
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  if (!xml) {
    *problem = "the XML writer failed";
    return std::nullopt;
  }
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

}  // namespace

std::optional<Value> PropertyList::readData(const Data& bytes, ErrorPtr* error) {
  if (bytes.empty()) {
    setError(error, corrupt("no data"));
    return std::nullopt;
  }
  if (bytes.size() > kMaxBytes) {
    setError(error, corrupt("property list larger than 64 MB"));
    return std::nullopt;
  }
  const char* p = reinterpret_cast<const char*>(bytes.data());
  std::size_t size = bytes.size();
  const bool binary = size >= 6 && std::memcmp(p, "bplist", 6) == 0;
  if (!binary && size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
    p += 3;  // a UTF-8 byte order mark, which libplist does not expect
    size -= 3;
  }
  std::string problem =
      binary ? binaryProblem(bytes.data(), size) : xmlProblem(std::string_view(p, size));
  if (!problem.empty()) {
    setError(error, corrupt(problem));
    return std::nullopt;
  }
  plist_t raw = nullptr;
  if (binary) {
    plist_from_bin(p, static_cast<std::uint32_t>(size), &raw);
  } else {
    plist_from_xml(p, static_cast<std::uint32_t>(size), &raw);
  }
  PlistPtr root(raw);
  if (!root) {
    setError(error, corrupt(binary ? "not a binary property list" : "not an XML property list"));
    return std::nullopt;
  }
  auto value = toValue(root.get(), 0);
  if (!value) setError(error, corrupt("unreadable value in property list"));
  return value;
}

namespace {

std::optional<Value> parseFile(const std::string& path, const std::optional<Data>& bytes,
                               const ErrorPtr& readError, ErrorPtr* error) {
  if (!bytes) {
    setError(error, readError);
    return std::nullopt;
  }
  ErrorPtr parseError;
  auto value = PropertyList::readData(*bytes, &parseError);
  if (!value) {
    setError(
        error,
        Error::make(
            NSCocoaErrorDomain, NSFileReadCorruptFileError,
            {{NSFilePathErrorKey, Value(path)},
             {NSLocalizedDescriptionKey,
              Value("The file \u201c" + path::lastComponent(path) +
                    "\u201d couldn\u2019t be opened because it isn\u2019t in the correct format.")},
             {NSUnderlyingErrorKey, Value(parseError)}}));
  }
  return value;
}

}  // namespace

std::optional<Value> PropertyList::readFile(const std::string& path, ErrorPtr* error) {
  ErrorPtr readError;
  auto bytes = FileManager::defaultManager().contentsAtPath(path, &readError);
  return parseFile(path, bytes, readError, error);
}

std::optional<Value> PropertyList::readOwnFile(const std::string& path, ErrorPtr* error) {
  ErrorPtr readError;
  auto bytes = FileManager::defaultManager().contentsOfOwnFileAtPath(path, &readError);
  return parseFile(path, bytes, readError, error);
}

std::optional<Dictionary> PropertyList::readDictionary(const std::string& path, ErrorPtr* error) {
  auto value = readFile(path, error);
  if (!value) return std::nullopt;
  if (auto d = value->asDictionary()) return *d;
  setError(error, Error::make(NSCocoaErrorDomain, NSFileReadCorruptFileError,
                              {{NSFilePathErrorKey, Value(path)},
                               {"NSDebugDescription",
                                Value("the root of the property list is not a dictionary")}}));
  return std::nullopt;
}

bool PropertyList::writeFile(const Value& value, const std::string& path, ErrorPtr* error) {
  std::string problem;
  auto text = xmlTextOf(value, &problem);
  if (!text) {
    setError(error, notWritable(problem));
    return false;
  }
  return FileManager::defaultManager().writeAtomically(path, *text, error);
}

std::optional<std::string> PropertyList::xmlText(const Value& value) {
  std::string problem;
  return xmlTextOf(value, &problem);
}

}  // namespace foundation
