/*
 * Implements the dynamic Value and its Dictionary: typed reads, equality and the text form.
 * Value's type is the index of the variant's active member, so the Type enum and the variant must
 * list their members in the same order. Descriptions recurse: containers call nested() for each
 * item, which calls description() again and indents the result, so each level only lays out its
 * own lines.
 */
#include "Platform/Foundation/Value.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "Platform/Foundation/Error.h"

namespace foundation {

Date Date::now() {
  auto t = std::chrono::system_clock::now().time_since_epoch();
  return Date{std::chrono::duration<double>(t).count()};
}

Dictionary::Dictionary(std::initializer_list<std::pair<const std::string, Value>> entries)
    : entries_(entries) {}

// The pointer refers into the map: it lasts until the key is removed or the dictionary goes, and
// set() on the same key changes what it points to.
const Value* Dictionary::get(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void Dictionary::set(const std::string& key, Value value) {
  // Replaces an existing value. A null Value is stored like any other, so contains() is then true.
  entries_[key] = std::move(value);
}
void Dictionary::remove(const std::string& key) {
  entries_.erase(key);
}

std::optional<std::string> Dictionary::string(const std::string& key) const {
  const Value* v = get(key);
  if (!v || !v->asString()) return std::nullopt;
  return *v->asString();
}

std::optional<std::int64_t> Dictionary::integer(const std::string& key) const {
  const Value* v = get(key);
  if (!v) return std::nullopt;
  if (auto i = v->asInteger()) return *i;
  // A boolean is read as 1 or 0, but a real is not converted and gives absent.
  if (auto b = v->asBoolean()) return *b ? 1 : 0;
  return std::nullopt;
}

std::optional<bool> Dictionary::boolean(const std::string& key) const {
  const Value* v = get(key);
  if (!v) return std::nullopt;
  if (auto b = v->asBoolean()) return *b;
  // The counterpart of integer(): any number but 0 reads as true, while reals and texts give
  // absent.
  if (auto i = v->asInteger()) return *i != 0;
  return std::nullopt;
}

bool Dictionary::operator==(const Dictionary& other) const {
  return entries_ == other.entries_;
}

Value::Value(std::shared_ptr<const Error> e) {
  // A null pointer leaves the variant in its first state, so the value is of type Null.
  // description() relies on this when it dereferences asError() and asObject().
  if (e) v_ = std::move(e);
}
Value::Value(std::shared_ptr<const Object> o) {
  if (o) v_ = std::move(o);
}

const Data* Value::asData() const {
  // get_if gives a pointer to the shared pointer, or null for another type. The result borrows
  // from this Value, so it must not outlive the last copy sharing the contents.
  auto p = std::get_if<std::shared_ptr<const Data>>(&v_);
  return p ? p->get() : nullptr;
}
const Array* Value::asArray() const {
  auto p = std::get_if<std::shared_ptr<const Array>>(&v_);
  return p ? p->get() : nullptr;
}
const Dictionary* Value::asDictionary() const {
  auto p = std::get_if<std::shared_ptr<const Dictionary>>(&v_);
  return p ? p->get() : nullptr;
}
std::shared_ptr<const Error> Value::asError() const {
  auto p = std::get_if<std::shared_ptr<const Error>>(&v_);
  return p ? *p : nullptr;
}
std::shared_ptr<const Object> Value::asObject() const {
  auto p = std::get_if<std::shared_ptr<const Object>>(&v_);
  return p ? *p : nullptr;
}

namespace {

// An empty text needs quotes to be visible at all; a blank or any punctuation outside this list
// needs them to keep the item's limits clear.
bool needsQuotes(const std::string& s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '_' || c == '$' || c == '+' || c == '/' || c == ':' || c == '.' ||
          c == '-'))
      return true;
  }
  return false;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // A line break is written as backslash and n, which keeps a quoted text on one line and out of
    // reach of the indenting.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string indentLines(const std::string& text) {
  // Nested containers indent their inner lines by one more level.
  std::string out;
  for (char c : text) {
    out += c;
    // The first line is not indented, as it follows "key = " or the container's own indent. An
    // inner "{\n    k = 1;\n}" becomes "{\n        k = 1;\n    }".
    if (c == '\n') out += "    ";
  }
  return out;
}

std::string nested(const Value& v) {
  // Quoting applies to texts inside containers; a text described on its own is printed plainly.
  if (auto s = v.asString()) return needsQuotes(*s) ? quoted(*s) : *s;
  return indentLines(v.description());
}

std::string formatReal(double d) {
  // Whole numbers below 1e15 print without point or exponent: 3.0 gives "3". The rest, infinities
  // and NaN included, take up to 15 significant digits: 0.1 gives "0.1" and 1e15 gives "1e+15".
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

std::string formatDate(const Date& d) {
  // floor, where a plain cast would cut towards zero: -0.5 becomes -1, which prints as 1969-12-31
  // 23:59:59 +0000.
  std::time_t t = static_cast<std::time_t>(std::floor(d.secondsSince1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return buf;
}

}  // namespace

std::string Dictionary::description() const {
  if (entries_.empty()) return "{\n}";
  std::string out = "{\n";
  for (const auto& [k, v] : entries_) {
    out += "    " + (needsQuotes(k) ? quoted(k) : k) + " = " + nested(v) + ";\n";
  }
  return out + "}";
}

std::string Value::description() const {
  switch (type()) {
    case Type::Null:
      return "(null)";
    case Type::Boolean:
      return *asBoolean() ? "1" : "0";
    case Type::Integer:
      return std::to_string(*asInteger());
    case Type::Real:
      return formatReal(*asReal());
    case Type::String:
      return *asString();
    case Type::Date:
      return formatDate(*asDate());
    case Type::Data: {
      const Data& d = *asData();
      static const char* hex = "0123456789abcdef";
      std::string out = "{length = " + std::to_string(d.size()) + ", bytes = 0x";
      // Shows at most the first 24 bytes, while length gives the full count. The two bytes 0A FF
      // print as "{length = 2, bytes = 0x0aff}".
      for (std::size_t i = 0; i < d.size() && i < 24; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
      }
      return out + (d.size() > 24 ? "...}" : "}");
    }
    case Type::Array: {
      const Array& a = *asArray();
      if (a.empty()) return "(\n)";
      std::string out = "(\n";
      for (std::size_t i = 0; i < a.size(); ++i) {
        out += "    " + nested(a[i]) + (i + 1 < a.size() ? ",\n" : "\n");
      }
      return out + ")";
    }
    case Type::Dictionary:
      return asDictionary()->description();
    case Type::Error:
      return asError()->description();
    case Type::Object:
      return asObject()->description();
  }
  return {};
}

bool Value::operator==(const Value& other) const {
  // Types must match first, so integer 1 and real 1.0 are unequal. This also makes the
  // dereferences below valid on both sides.
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::Null:
      return true;
    case Type::Data:
      // Containers are compared by content; comparing v_ would compare the shared pointers and
      // call equal copies different.
      return *asData() == *other.asData();
    case Type::Array:
      return *asArray() == *other.asArray();
    case Type::Dictionary:
      return *asDictionary() == *other.asDictionary();
    case Type::Error:
    case Type::Object:
      return v_ == other.v_;  // identity
    default:
      return v_ == other.v_;
  }
}

}  // namespace foundation
