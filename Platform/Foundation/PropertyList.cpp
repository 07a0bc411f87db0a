#include "Platform/Foundation/PropertyList.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/BinaryPropertyList.h"
#include "Platform/Foundation/FileManager.h"

namespace foundation {

namespace {

// Property lists of this system are tiny; these bounds keep hostile ones from costing more than
// a moment (binary lists are checked in BinaryPropertyList.cpp).
constexpr std::size_t kMaxBytes = 64u << 20;
constexpr std::size_t kMaxDepth = PropertyList::kMaxDepth;
constexpr std::uint64_t kMaxObjects = PropertyList::kMaxObjects;

// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z, in seconds since 1970.
constexpr double kFirstWritableDate = -62167219200.0;
// Exclusive: the last second that can be written is 253402300799, which is 9999-12-31T23:59:59Z.
constexpr double kEndOfWritableDates = 253402300800.0;

constexpr long kPropertyListReadCorruptError = 3840;
constexpr long kPropertyListWriteInvalidError = 3852;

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

// --- Dates ---------------------------------------------------------------------------------

// Days since 1970-01-01 (H. Hinnant's civil calendar algorithms), so that no year range of the
// C library applies.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::tuple<std::int64_t, unsigned, unsigned> civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Reads n decimal digits at text[at]; false when there are not n of them.
bool digits(std::string_view text, std::size_t at, std::size_t n, int& out) {
  if (at + n > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DDTHH:MM:SS", optionally with a fraction of a second, then "Z" or an offset
// "+HH:MM" / "-HH:MM" from UTC: seconds since 1970, when it is a real moment of the years 0 to
// 9999 (UTC).
std::optional<double> parseDate(std::string_view t) {
  int y, mo, d, h, mi, s;
  if (!digits(t, 0, 4, y) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
      !digits(t, 8, 2, d) || t[10] != 'T' || !digits(t, 11, 2, h) || t[13] != ':' ||
      !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
    return std::nullopt;
  static const int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  if (mo < 1 || mo > 12 || d < 1 || d > kDaysInMonth[mo - 1] || (mo == 2 && d == 29 && !leap) ||
      h > 23 || mi > 59 || s > 60)
    return std::nullopt;
  std::size_t at = 19;
  double fraction = 0;
  if (at < t.size() && t[at] == '.') {
    std::size_t end = at + 1;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    if (end == at + 1) return std::nullopt;
    fraction = std::strtod(std::string(t.substr(at, end - at)).c_str(), nullptr);
    at = end;
  }
  int offset = 0;
  if (t.substr(at) == "Z") {
    ++at;
  } else if (int oh, om; at < t.size() && (t[at] == '+' || t[at] == '-') &&
                         digits(t, at + 1, 2, oh) && at + 3 < t.size() && t[at + 3] == ':' &&
                         digits(t, at + 4, 2, om) && oh <= 23 && om <= 59) {
    offset = (t[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    at += 6;
  }
  if (at != t.size() || at == 19) return std::nullopt;
  const double seconds = static_cast<double>(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 +
                         mi * 60.0 + s + fraction - offset;
  if (!(seconds >= kFirstWritableDate && seconds < kEndOfWritableDates)) return std::nullopt;
  return seconds;
}

std::string formatDate(double secondsSince1970) {
  const auto total = static_cast<std::int64_t>(std::floor(secondsSince1970));
  std::int64_t days = total / 86400, rest = total % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  auto [y, m, d] = civilFromDays(days);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m,
                d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

// --- Values that cannot be read -------------------------------------------------------------

// An element whose text is no value of its type (a date of the year 10000, an integer of 70
// bits): no date or number to anyone who asks, and written back as it was read, so rewriting a
// file never changes what it could not understand.
class UnreadElement : public Object {
 public:
  UnreadElement(std::string name, std::string text)
      : name_(std::move(name)), text_(std::move(text)) {}
  const std::string& name() const { return name_; }
  const std::string& text() const { return text_; }
  std::string description() const override {
    return "<" + name_ + ">" + text_ + "</" + name_ + ">";
  }

 private:
  std::string name_, text_;
};

// --- XML reading -----------------------------------------------------------------------------

std::string_view trimmed(std::string_view t) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

// Texts are kept as they stand: blanks (a text of spaces is a value) and line ends (a CR LF in
// a text stays one). Comments, processing instructions and the document type are skipped.
constexpr unsigned kXmlParsing = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;

bool isText(const pugi::xml_node& n) {
  return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The text of a leaf element: its text and CDATA parts, comments left out; absent when an
// element lies inside.
std::optional<std::string> textOf(const pugi::xml_node& node) {
  std::string out;
  for (const auto& child : node.children()) {
    if (isText(child)) {
      out += child.value();
    } else if (child.type() == pugi::node_element) {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::int64_t> parseInteger(std::string_view t) {
  t = trimmed(t);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> parseReal(std::string_view t) {
  t = trimmed(t);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<Data> parseData(std::string_view t) {
  std::string compact;
  for (char c : t)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  auto bytes = base64DecodedBytes(compact);
  if (!bytes) return std::nullopt;
  return Data(bytes->begin(), bytes->end());
}

class XmlReader {
 public:
  std::optional<Value> value(const pugi::xml_node& node, std::size_t depth) {
    if (!count()) return std::nullopt;
    const std::string_view name = node.name();
    if (name == "array" || name == "dict") {
      if (depth >= kMaxDepth) return fail("nested too deeply");
      return name == "array" ? array(node, depth) : dict(node, depth);
    }
    if (name == "true" || name == "false") return Value(name == "true");
    auto content = text(node);
    if (!content) return std::nullopt;
    if (name == "string") return Value(std::move(*content));
    std::optional<Value> v;
    if (name == "integer") {
      if (auto i = parseInteger(*content)) v = Value(static_cast<long long>(*i));
    } else if (name == "real") {
      if (auto r = parseReal(*content)) v = Value(*r);
    } else if (name == "date") {
      if (auto d = parseDate(trimmed(*content))) v = Value(Date{*d});
    } else if (name == "data") {
      if (auto d = parseData(*content)) v = Value(std::move(*d));
    } else {
      return fail("unknown element <" + std::string(name) + ">");
    }
    if (!v) v = Value(std::make_shared<const UnreadElement>(std::string(name), *content));
    return v;
  }

  std::string problem;

 private:
  std::nullopt_t fail(std::string why) {
    if (problem.empty()) problem = std::move(why);
    return std::nullopt;
  }
  bool count() {
    if (++objects_ <= kMaxObjects) return true;
    fail("too many objects");
    return false;
  }

  // The element children of a container in order; false on text between them.
  bool elements(const pugi::xml_node& node, std::vector<pugi::xml_node>& out) {
    for (const auto& child : node.children()) {
      if (child.type() == pugi::node_element) {
        out.push_back(child);
      } else if (isText(child) && !trimmed(child.value()).empty()) {
        fail("text between the values of <" + std::string(node.name()) + ">");
        return false;
      }
    }
    return true;
  }

  std::optional<std::string> text(const pugi::xml_node& node) {
    auto out = textOf(node);
    if (!out) fail("an element inside <" + std::string(node.name()) + ">");
    return out;
  }

  std::optional<Value> array(const pugi::xml_node& node, std::size_t depth) {
    std::vector<pugi::xml_node> children;
    if (!elements(node, children)) return std::nullopt;
    Array items;
    items.reserve(children.size());
    for (const auto& child : children) {
      auto v = value(child, depth + 1);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
    return Value(std::move(items));
  }

  std::optional<Value> dict(const pugi::xml_node& node, std::size_t depth) {
    std::vector<pugi::xml_node> children;
    if (!elements(node, children)) return std::nullopt;
    if (children.size() % 2 != 0) return fail("a key without a value");
    Dictionary entries;
    for (std::size_t i = 0; i < children.size(); i += 2) {
      if (std::string_view(children[i].name()) != "key") return fail("a value without a key");
      if (!count()) return std::nullopt;
      auto key = text(children[i]);
      auto v = key ? value(children[i + 1], depth + 1) : std::nullopt;
      if (!v) return std::nullopt;
      entries.set(*key, std::move(*v));
    }
    return Value(std::move(entries));
  }

  std::uint64_t objects_ = 0;
};

std::optional<Value> readXml(std::string_view text, std::string* problem) {
  if (text.find('\0') != std::string_view::npos) {
    *problem = "a NUL character in XML";
    return std::nullopt;
  }
  pugi::xml_document document;
  const auto parsed =
      document.load_buffer(text.data(), text.size(), kXmlParsing, pugi::encoding_utf8);
  if (!parsed) {
    *problem = std::string("not an XML property list: ") + parsed.description();
    return std::nullopt;
  }
  pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) == "plist") {
    pugi::xml_node only;
    for (const auto& child : root.children()) {
      if (child.type() == pugi::node_element) {
        if (only) {
          *problem = "more than one value in <plist>";
          return std::nullopt;
        }
        only = child;
      } else if (isText(child) && !trimmed(child.value()).empty()) {
        *problem = "text in <plist>";
        return std::nullopt;
      }
    }
    root = only;
  }
  if (!root) {
    *problem = "no value in the property list";
    return std::nullopt;
  }
  XmlReader reader;
  auto value = reader.value(root, 0);
  if (!value) *problem = reader.problem;
  return value;
}

// --- XML writing -----------------------------------------------------------------------------

bool appendValue(pugi::xml_node parent, const Value& v, std::size_t depth, std::string* problem);

void appendLeaf(pugi::xml_node parent, const char* name, const std::string& text) {
  auto element = parent.append_child(name);
  element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

bool appendValue(pugi::xml_node parent, const Value& v, std::size_t depth, std::string* problem) {
  // No deeper than what is read back.
  const bool container = v.type() == Value::Type::Array || v.type() == Value::Type::Dictionary;
  if (container && depth >= kMaxDepth) {
    *problem = "nested too deeply";
    return false;
  }
  switch (v.type()) {
    case Value::Type::Boolean:
      parent.append_child(*v.asBoolean() ? "true" : "false");
      return true;
    case Value::Type::Integer:
      appendLeaf(parent, "integer", std::to_string(*v.asInteger()));
      return true;
    case Value::Type::Real: {
      char text[64];
      auto [end, ec] = std::to_chars(text, text + sizeof text, *v.asReal());
      appendLeaf(parent, "real", std::string(text, ec == std::errc() ? end : text));
      return true;
    }
    case Value::Type::String:
      if (v.asString()->find('\0') != std::string::npos) {
        *problem = "a text holds a NUL character";
        return false;
      }
      appendLeaf(parent, "string", *v.asString());
      return true;
    case Value::Type::Date: {
      // XML property lists keep whole seconds, of the years 0 to 9999.
      const double seconds = std::floor(v.asDate()->secondsSince1970);
      if (!(seconds >= kFirstWritableDate && seconds < kEndOfWritableDates)) {
        *problem = "a date lies outside the years 0 to 9999";
        return false;
      }
      appendLeaf(parent, "date", formatDate(seconds));
      return true;
    }
    case Value::Type::Data: {
      const Data& d = *v.asData();
      appendLeaf(
          parent, "data",
          base64EncodedString(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())));
      return true;
    }
    case Value::Type::Array: {
      auto array = parent.append_child("array");
      for (const Value& item : *v.asArray())
        if (!appendValue(array, item, depth + 1, problem)) return false;
      return true;
    }
    case Value::Type::Dictionary: {
      auto dict = parent.append_child("dict");
      for (const auto& [key, item] : v.asDictionary()->entries()) {
        if (key.find('\0') != std::string::npos) {
          *problem = "a key holds a NUL character";
          return false;
        }
        appendLeaf(dict, "key", key);
        if (!appendValue(dict, item, depth + 1, problem)) return false;
      }
      return true;
    }
    case Value::Type::Object:
      if (auto unread = std::dynamic_pointer_cast<const UnreadElement>(v.asObject())) {
        appendLeaf(parent, unread->name().c_str(), unread->text());
        return true;
      }
      [[fallthrough]];
    case Value::Type::Error:
      *problem = "an object that is not a property-list value: " + v.description();
      return false;
    case Value::Type::Null:
      *problem = "a null value";
      return false;
  }
  *problem = "an unknown value";
  return false;
}

std::optional<std::string> xmlTextOf(const Value& value, std::string* problem) {
  pugi::xml_document document;
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto plist = document.append_child("plist");
  plist.append_attribute("version") = "1.0";
  if (!appendValue(plist, value, 0, problem)) return std::nullopt;
  std::ostringstream out;
  document.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
  return out.str();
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
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string problem;
  std::optional<Value> value;
  if (text.starts_with("bplist")) {
    value = detail::readBinaryPropertyList(bytes, &problem);
  } else {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a UTF-8 byte order mark
    value = readXml(text, &problem);
  }
  if (!value) setError(error, corrupt(problem));
  return value;
}

namespace {

// Shared end of both file readers. A read error is passed on unchanged, while a parse error is
// wrapped in one that names the file and keeps the original as its underlying error.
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
  // The file parsed, but its root is something else, such as an array; callers get the same error
  // code as for a corrupt file.
  setError(error, Error::make(NSCocoaErrorDomain, NSFileReadCorruptFileError,
                              {{NSFilePathErrorKey, Value(path)},
                               {"NSDebugDescription",
                                Value("the root of the property list is not a dictionary")}}));
  return std::nullopt;
}

bool PropertyList::writeFile(const Value& value, const std::string& path, ErrorPtr* error) {
  std::string problem;
  // The whole text is made before the file is touched, so a value that cannot be written leaves an
  // existing file as it was.
  auto text = xmlTextOf(value, &problem);
  if (!text) {
    setError(error, notWritable(problem));
    return false;
  }
  return FileManager::defaultManager().writeAtomically(path, *text, error);
}

// Gives nullopt for a value that writeFile would refuse, without the reason.
std::optional<std::string> PropertyList::xmlText(const Value& value) {
  std::string problem;
  return xmlTextOf(value, &problem);
}

}  // namespace foundation
