/*
 * Turns JSON text into Values and Values into compact JSON text, with nlohmann::json handling the
 * grammar both ways. Reading is event driven: the parser calls the builder, which keeps a frame
 * for each open object or array and hands a finished container to the frame beneath it, or to
 * result when none is left. A callback that returns false stops the parse, and the recorded reason
 * goes into the caller's error. Writing first builds a json tree recursively; types that JSON
 * lacks become strings, so reading the text back does not restore them.
 */
#include "Platform/Foundation/JSON.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "Platform/Foundation/Base64.h"

namespace foundation {

namespace {

using json = nlohmann::json;

// Counts containers open at the same time: the 513th nested bracket is refused, while siblings add
// nothing.
constexpr std::size_t kMaxDepth = 512;
constexpr long kPropertyListReadCorruptError = 3840;  // the platform's code for bad JSON too

// Builds Values straight from the parser's events: no intermediate tree, and a nesting limit,
// so no text can exhaust the stack.
class ValueBuilder {
 public:
  std::optional<Value> result;
  std::string failure;

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(json::number_integer_t i) { return add(Value(static_cast<long long>(i))); }
  bool number_unsigned(json::number_unsigned_t u) {
    // Integers above 9223372036854775807 do not fit a long long, so they become Real and may lose
    // their last digits.
    if (u > static_cast<json::number_unsigned_t>(std::numeric_limits<long long>::max())) {
      return add(Value(static_cast<double>(u)));
    }
    return add(Value(static_cast<long long>(u)));
  }
  bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(d)); }
  bool string(json::string_t& s) { return add(Value(std::move(s))); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(true); }
  // The key waits in the object's own frame until its value is complete; a nested container works
  // in a new frame and leaves it untouched.
  bool key(json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(e.what());
  }

 private:
  struct Frame {
    bool isObject;
    Array array;
    Dictionary dictionary;
    std::string key;
  };

  // Keeps the first reason; the false it returns is what tells the parser to stop.
  bool fail(std::string why) {
    if (failure.empty()) failure = std::move(why);
    return false;
  }
  bool add(Value v) {
    if (stack_.empty()) {
      result = std::move(v);
    } else if (stack_.back().isObject) {
      stack_.back().dictionary.set(stack_.back().key, std::move(v));
    } else {
      stack_.back().array.push_back(std::move(v));
    }
    return true;
  }
  bool open(bool isObject) {
    if (stack_.size() >= kMaxDepth) return fail("JSON text nested too deeply");
    stack_.push_back(Frame{isObject, {}, {}, {}});
    return true;
  }
  // The frame must be popped before add, which files the value in whatever is then on top. For
  // {"a":[1]}, "]" pops the array and stores it under "a", then "}" pops the object and, with the
  // stack empty, sets result.
  bool close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return add(f.isObject ? Value(std::move(f.dictionary)) : Value(std::move(f.array)));
  }

  std::vector<Frame> stack_;
};

json toJSON(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      return nullptr;
    case Value::Type::Boolean:
      return *v.asBoolean();
    case Value::Type::Integer:
      return *v.asInteger();
    case Value::Type::Real:
      // JSON has no spelling for NaN or infinity, so they are written as null.
      return std::isfinite(*v.asReal()) ? json(*v.asReal()) : json(nullptr);
    case Value::Type::String:
      return *v.asString();
    case Value::Type::Data:
      return base64EncodedString(
          std::string_view(reinterpret_cast<const char*>(v.asData()->data()), v.asData()->size()));
    case Value::Type::Array: {
      json a = json::array();
      for (const auto& item : *v.asArray()) a.push_back(toJSON(item));
      return a;
    }
    case Value::Type::Dictionary: {
      json o = json::object();
      for (const auto& [k, item] : v.asDictionary()->entries()) o[k] = toJSON(item);
      return o;
    }
    default:  // dates, errors and objects travel as their descriptions
      return v.description();
  }
}

}  // namespace

std::optional<Value> JSON::parse(std::string_view text, ErrorPtr* error) {
  ValueBuilder builder;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    builder.failure = e.what();
  }
  // Both tests count: for "1 2" the builder already holds 1 as result when the parser rejects the
  // trailing text.
  if (ok && builder.result) return std::move(builder.result);
  setError(
      error,
      Error::make(
          NSCocoaErrorDomain, kPropertyListReadCorruptError,
          {{NSLocalizedDescriptionKey,
            Value("The data couldn\u2019t be read because it isn\u2019t in the correct format.")},
           {"NSDebugDescription", Value(builder.failure.empty() ? "not JSON" : builder.failure)}}));
  return std::nullopt;
}

std::string JSON::serialize(const Value& value) {
  try {
    // Invalid UTF-8 in a text is replaced rather than refused.
    return toJSON(value).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception&) {
    // The caller gets valid JSON text even when the conversion throws.
    return "null";
  }
}

}  // namespace foundation
