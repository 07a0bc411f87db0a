// Values of the property-list world: the dynamically typed objects that dictionaries, settings,
// property lists, error user information and callback records hold.
//
// A Value is immutable once built and cheap to copy (containers are shared). Every value has a
// description(), the text "%@" prints for it in log lines, shaped like the platform's own
// descriptions: texts plainly, arrays as "(\n    a,\n    b\n)", dictionaries as
// "{\n    key = value;\n}".
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace foundation {

class Error;
class Value;

// Base of objects that are not plain values but may travel in a dictionary (a manifest section
// in a result record, say). Only its description is needed by the platform layer.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string description() const = 0;
};

// A point in time, seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  static Date now();
  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;
};

using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;

// Text-keyed dictionary; keys are kept sorted, as property lists write them.
class Dictionary {
 public:
  Dictionary() = default;
  Dictionary(std::initializer_list<std::pair<const std::string, Value>> entries);

  // The value for key, or null when absent.
  const Value* get(const std::string& key) const;
  bool contains(const std::string& key) const { return get(key) != nullptr; }
  void set(const std::string& key, Value value);
  void remove(const std::string& key);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Typed reads: absent when the key is missing or holds another type.
  std::optional<std::string> string(const std::string& key) const;
  std::optional<std::int64_t> integer(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;

  const std::map<std::string, Value>& entries() const { return entries_; }
  std::string description() const;
  bool operator==(const Dictionary& other) const;

 private:
  std::map<std::string, Value> entries_;
};

class Value {
 public:
  enum class Type {
    Null,
    Boolean,
    Integer,
    Real,
    String,
    Date,
    Data,
    Array,
    Dictionary,
    Error,
    Object
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Date d) : v_(d) {}
  Value(Data d) : v_(std::make_shared<const Data>(std::move(d))) {}
  Value(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
  Value(Dictionary d) : v_(std::make_shared<const Dictionary>(std::move(d))) {}
  Value(std::shared_ptr<const Error> e);
  Value(std::shared_ptr<const Object> o);

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }

  // Typed access: null when the value has another type.
  const bool* asBoolean() const { return std::get_if<bool>(&v_); }
  const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&v_); }
  const double* asReal() const { return std::get_if<double>(&v_); }
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const Date* asDate() const { return std::get_if<Date>(&v_); }
  const Data* asData() const;
  const Array* asArray() const;
  const Dictionary* asDictionary() const;
  std::shared_ptr<const Error> asError() const;
  std::shared_ptr<const Object> asObject() const;

  std::string description() const;
  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Date,
               std::shared_ptr<const Data>, std::shared_ptr<const Array>,
               std::shared_ptr<const Dictionary>, std::shared_ptr<const Error>,
               std::shared_ptr<const Object>>
      v_;
};

}  // namespace foundation
