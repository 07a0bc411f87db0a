// The one formatter behind every log line and every formatted user text.
//
// It reads printf-style formats with the conversions the system's texts use: "%@" (an object's
// description; "(null)" when absent), "%s", "%d", "%ld", "%lu", "%f", "%.Nf" and "%%". Arguments
// are typed at compile time, so a wrong argument prints its best text form instead of crashing;
// a conversion without an argument prints nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace foundation {

struct FormatArg {
  enum class Kind { Text, Integer, Real, Null };
  Kind kind = Kind::Null;
  std::string text;
  std::int64_t integer = 0;
  double real = 0;
};

namespace detail {
template <class T>
FormatArg toFormatArg(const T& v);

inline FormatArg textArg(std::string s) {
  return {FormatArg::Kind::Text, std::move(s), 0, 0};
}
inline FormatArg nullArg() {
  return {};
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
FormatArg toFormatArg(const T& v) {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return nullArg();
  } else if constexpr (std::is_same_v<U, bool>) {
    return {FormatArg::Kind::Integer, v ? "YES" : "NO", v ? 1 : 0, 0};
  } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    auto i = static_cast<std::int64_t>(v);
    return {FormatArg::Kind::Integer, std::to_string(i), i, static_cast<double>(i)};
  } else if constexpr (std::is_floating_point_v<U>) {
    return {FormatArg::Kind::Real, std::to_string(v), static_cast<std::int64_t>(v),
            static_cast<double>(v)};
  } else if constexpr (std::is_convertible_v<U, std::string_view>) {
    if constexpr (std::is_pointer_v<T>) {  // arrays (string literals) are never null
      if (v == nullptr) return nullArg();
    }
    return textArg(std::string(std::string_view(v)));
  } else if constexpr (IsOptional<U>::value) {
    if (!v) return nullArg();
    return toFormatArg(*v);
  } else if constexpr (IsSharedPtr<U>::value) {
    if (!v) return nullArg();
    return toFormatArg(*v);
  } else if constexpr (std::is_pointer_v<U>) {
    if (!v) return nullArg();
    return toFormatArg(*v);
  } else if constexpr (std::is_same_v<U, std::vector<std::string>>) {
    Array a;
    for (const auto& s : v) a.emplace_back(s);
    return textArg(Value(std::move(a)).description());
  } else if constexpr (IsVector<U>::value) {
    // Lists of objects print like the platform's arrays.
    std::string out = "(\n";
    for (std::size_t i = 0; i < v.size(); ++i) {
      FormatArg item = toFormatArg(v[i]);
      out += "    " + (item.kind == FormatArg::Kind::Null ? std::string("(null)") : item.text);
      out += i + 1 < v.size() ? ",\n" : "\n";
    }
    return textArg(out + ")");
  } else if constexpr (std::is_same_v<U, Value>) {
    if (v.isNull()) return nullArg();
    if (auto i = v.asInteger())
      return {FormatArg::Kind::Integer, v.description(), *i, static_cast<double>(*i)};
    return textArg(v.description());
  } else {
    // Anything with a description(): Error, Dictionary, Object subclasses and our model types.
    return textArg(v.description());
  }
}
}  // namespace detail

std::string formatv(std::string_view format, const std::vector<FormatArg>& args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return formatv(fmt, std::vector<FormatArg>{detail::toFormatArg(args)...});
}

// Log lines carry each value cut to this many bytes (at a character boundary, with a note of
// how much was left out), so no line can carry megabytes whatever a server sent.
inline constexpr std::size_t kLogValueLimit = 4096;
void capLogValue(std::string& text, std::size_t limit = kLogValueLimit);

template <class... Args>
std::string formatLogMessage(std::string_view fmt, const Args&... args) {
  std::vector<FormatArg> list{detail::toFormatArg(args)...};
  for (auto& a : list) capLogValue(a.text);
  return formatv(fmt, list);
}

// "Class::operation" from the compiler's pretty function name: the operation name that "%s"
// prints in log lines.
std::string operationName(std::string_view prettyFunction);

}  // namespace foundation
