/*
 * Expands printf-style formats over typed arguments, and trims values and function names for log
 * lines. formatv walks the format once, takes the arguments in order and passes numeric
 * conversions to numberText, which builds a one-value format for snprintf. Since the arguments
 * carry their own kind, a mismatch with the conversion selects another stored form instead of
 * misreading memory. capLogValue and operationName are independent of that path and keep no state.
 */
#include "Platform/Foundation/Format.h"

#include <cstdio>

namespace foundation {

namespace {

std::string numberText(const FormatArg& a, char conv, const std::string& flags) {
  char buf[64];
  switch (conv) {
    case 'f':
    case 'g':
    case 'e': {
      // An integer given to a real conversion is converted first, so 3 under "%.1f" prints 3.0.
      double d = a.kind == FormatArg::Kind::Real ? a.real : static_cast<double>(a.integer);
      std::string f = "%" + flags + conv;
      std::snprintf(buf, sizeof buf, f.c_str(), d);
      return buf;
    }
    case 'x':
    case 'X': {
      // The stored integer has 64 bits, so "ll" goes in whatever length the caller's format named:
      // "%04x" and "%04lx" both become "%04llx".
      std::string f = "%" + flags + "ll" + conv;
      std::snprintf(buf, sizeof buf, f.c_str(), static_cast<unsigned long long>(a.integer));
      return buf;
    }
    case 'u': {
      std::string f = "%" + flags + "llu";
      std::snprintf(buf, sizeof buf, f.c_str(), static_cast<unsigned long long>(a.integer));
      return buf;
    }
    default: {
      std::string f = "%" + flags + "lld";
      std::snprintf(buf, sizeof buf, f.c_str(), static_cast<long long>(a.integer));
      return buf;
    }
  }
}

}  // namespace

std::string formatv(std::string_view fmt, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(fmt.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    std::size_t j = i + 1;
    std::string flags;
    while (j < fmt.size() &&
           std::string_view("-+ #0123456789.").find(fmt[j]) != std::string_view::npos)
      flags += fmt[j++];
    while (j < fmt.size() && std::string_view("hlLjzt").find(fmt[j]) != std::string_view::npos) ++j;
    // A format that ends inside a conversion keeps its tail as written: "50%" prints 50%.
    if (j >= fmt.size()) {
      out.append(fmt.substr(i));
      break;
    }
    char conv = fmt[j];
    i = j;
    // An unknown conversion is echoed and uses up no argument, so the later ones still match
    // theirs.
    if (std::string_view("@sdiufgexXc").find(conv) == std::string_view::npos) {
      out += '%';
      out += flags;
      out += conv;
      continue;
    }
    if (next >= args.size()) continue;  // a conversion without an argument prints nothing
    const FormatArg& a = args[next++];
    if (conv == '@' || conv == 's') {
      if (a.kind == FormatArg::Kind::Null) {
        out += "(null)";
      } else if (a.kind == FormatArg::Kind::Real && !a.text.empty()) {
        // The stored text of 1.5 is "1.500000"; %g gives the shorter 1.5.
        out += numberText(a, 'g', "");
      } else {
        out += a.text;
      }
      continue;
    }
    if (conv == 'c') {
      out += static_cast<char>(a.integer);
      continue;
    }
    if (a.kind == FormatArg::Kind::Text) {
      out += a.text;  // a text given for a number prints as itself
      continue;
    }
    out += numberText(a, conv, flags);
  }
  return out;
}

// The note comes on top of limit, so the result can be longer than limit. With limit 4, "abc€d" (7
// bytes) would be cut inside the three-byte euro sign; cut steps back to 3 and 4 bytes are
// reported as omitted.
void capLogValue(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t cut = limit;
  // Back to the start of a UTF-8 character, so the line stays valid text.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const std::size_t omitted = text.size() - cut;
  text.resize(cut);
  text += "\u2026 (" + std::to_string(omitted) + " more bytes)";
  text.shrink_to_fit();
}

std::string operationName(std::string_view pretty) {
  // Cut at the parameter list of the outermost function, then take its (qualified) name: the
  // last blank-separated token outside template brackets.
  int depth = 0;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    char c = pretty[i];
    if (c == '<') ++depth;
    // The depth test keeps the ">" of "operator->" from driving the count below zero.
    if (c == '>' && depth > 0) --depth;
    if (c == '(' && depth == 0) {
      // "operator()" is a name, not a parameter list.
      if (i >= 8 && pretty.substr(i - 8, 8) == "operator") continue;
      open = i;
      break;
    }
  }
  std::string_view head = pretty.substr(0, open);
  depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (c == '<') ++depth;
    if (c == '>' && depth > 0) --depth;
    // Counting "*" and "&" as separators drops a return type's mark: "Foo &ns::Foo::get() const"
    // gives "ns::Foo::get".
    if ((c == ' ' || c == '*' || c == '&') && depth == 0) start = i + 1;
  }
  return std::string(head.substr(start));
}

}  // namespace foundation
