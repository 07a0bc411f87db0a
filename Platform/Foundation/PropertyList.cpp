/*
 * Reads XML and binary property lists into Value trees and writes Value trees as XML, leaving the
 * parsing and printing to libplist. A read goes through fixed stages: XML dates are swapped for
 * marked strings, the resulting bytes are checked for shape, libplist parses them, and toValue
 * converts the tree, turning the marked strings back into dates. A write runs the other way,
 * through fromValue, libplist's printer and a last pass that restores the date elements. One
 * DateStandIns object has to live through a whole read or write, because it holds the dates its
 * strings stand for. Failures come back as an empty result with an Error.
 */
#include "Platform/Foundation/PropertyList.h"

#include <plist/plist.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/FileManager.h"

namespace foundation {

namespace {

// libplist 2.2 recurses while parsing binary lists and while freeing any tree, and it parses a
// shared binary object once per reference. So before it sees the bytes, they are checked for
// nesting depth, reference cycles and expanded size; property lists of this system are tiny.
constexpr std::size_t kMaxBytes = 64u << 20;
// One limit for both shape checks and for both conversions, so the recursion of toValue and
// fromValue is bounded as well. Their root has depth 0: a number inside 512 nested arrays sits at
// depth 512 and still passes.
constexpr std::size_t kMaxDepth = 512;
// Counts objects as they are after expansion: one that is referenced twice counts twice.
constexpr std::uint64_t kMaxNodes = 1u << 20;

constexpr double kSecondsFrom1970To2001 = 978307200.0;
// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z, in seconds since 1970.
constexpr double kFirstWritableDate = -62167219200.0;
// Exclusive: the last second that can be written is 253402300799, which is 9999-12-31T23:59:59Z.
constexpr double kEndOfWritableDates = 253402300800.0;

constexpr long kPropertyListReadCorruptError = 3840;
constexpr long kPropertyListWriteInvalidError = 3852;

// Freeing a node frees its whole subtree, so a PlistPtr may only hold a root. A node handed to a
// parent has to be released from its PlistPtr first.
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

// Takes at most 8 bytes, most significant first: 01 02 gives 258.
std::uint64_t bigEndian(const std::uint8_t* p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// --- Binary shape check ---------------------------------------------------------------------

// Why libplist must not be given these binary bytes, or empty when it may.
std::string binaryProblem(const std::uint8_t* d, std::size_t n) {
  // The shortest input has the 8-byte header and the 32-byte trailer; the trailer reads below rely
  // on this.
  if (n < 8 + 32) return "binary property list too short";
  const std::uint8_t* trailer = d + n - 32;
  const unsigned offsetSize = trailer[6], refSize = trailer[7];
  const std::uint64_t count = bigEndian(trailer + 8, 8), root = bigEndian(trailer + 16, 8),
                      table = bigEndian(trailer + 24, 8);
  auto validSize = [](unsigned s) { return s == 1 || s == 2 || s == 4 || s == 8; };
  if (!validSize(offsetSize) || !validSize(refSize)) return "bad integer sizes in trailer";
  if (count == 0 || root >= count) return "bad object count or root";
  // The table has to start after the header and end before the trailer. Dividing the room by
  // offsetSize, instead of multiplying count by it, keeps a huge count from overflowing; the
  // subtraction cannot wrap because table < n - 32 is tested first.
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
    // A low nibble of 15 means that the size follows as an integer object, whose own low nibble
    // gives its byte count as a power of two. AF 10 14 is thus an array of 20: 10 announces one
    // byte, and 14 is 20.
    if (size == 0x0F) {
      if (pos >= table || (d[pos] >> 4) != 0x1 || (d[pos] & 0x0F) > 3) return false;
      unsigned bytes = 1u << (d[pos] & 0x0F);
      if (++pos + bytes > table) return false;
      size = bigEndian(d + pos, bytes);
      pos += bytes;
    }
    // room is the number of references that fit before the offset table. A dictionary needs two
    // per entry, for its key and its value, so its size is compared with half the room; this also
    // keeps size * 2 from overflowing.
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
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(since2001 >= std::numeric_limits<std::int32_t>::min() &&
          since2001 <= std::numeric_limits<std::int32_t>::max()))
      return "a binary date outside the years 1933 to 2069";
  }

  // Depth-first over the object graph with an explicit stack: height and expanded size of each
  // object are computed once, so shared objects cost nothing extra to check.
  struct Info {
    // Stays false while the object is on the stack; this is how a cycle is told from an object
    // that is merely shared.
    bool done = false;
    // Longest chain of objects downwards, counting this one: 1 for a string, 2 for an array of
    // strings.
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
  // Enters an object: reads its references and records it as unfinished. It may reallocate the
  // stack, so a reference to a frame must not be used after a call.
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
        // The stack holds the path from the root, so its size is the depth of the current object.
        // Testing before the push keeps it at 512 frames or fewer.
        if (stack.size() >= kMaxDepth) return "nested too deeply";
        if (!push(child)) return "unreadable object";
        continue;
      }
      // An unfinished object is still on the stack, hence an ancestor of the current one, and
      // following it would never end.
      if (!it->second.done) return "reference cycle";
      // A finished object is not walked again, but it may now hang deeper than before. With 500
      // frames on the stack, a shared child of height 12 fits and one of height 13 is refused.
      if (stack.size() + it->second.height > kMaxDepth) return "nested too deeply";
      continue;
    }
    // All children are finished now, so the totals can be summed; an object without references
    // keeps height 1 and one node.
    Info result{true, 1, 1};
    for (std::uint64_t r : top.refs) {
      const Info& c = info[r];
      result.height = std::max(result.height, c.height + 1);
      result.nodes += c.nodes;
      // Tested after every addition, so the sum stays far from overflow. Repeated sharing doubles
      // quickly: a string under arrays that each refer twice to the level below makes 3, 7, 15
      // nodes and so on, and the 20th array, with 2097151, is refused.
      if (result.nodes > kMaxNodes) return "too many objects";
    }
    // Has to come before the pop, which destroys the frame that top refers to.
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
  // Index of the '>' that ends the tag, ignoring those within quotes. An unended tag gives
  // x.size(), so callers that add 1 can land one past the end, which the test at the foot of the
  // loop catches.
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
  // Compares the whole name, so that "<dictionary>" is not counted as a dict.
  auto nameIs = [&](std::size_t at, std::string_view name) {
    if (x.compare(at, name.size(), name) != 0) return false;
    std::size_t after = at + name.size();
    return after >= x.size() || std::strchr(" \t\r\n/>", x[after]) != nullptr;
  };
  while ((i = x.find('<', i)) != std::string_view::npos) {
    std::string_view rest = x.substr(i);
    if (rest.starts_with("<!--")) {
      // Steps over the opening first, so that its own dashes cannot serve as the end: "<!-->" does
      // not close itself.
      i += 4;
      skipPast("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipPast("]]>");
    } else if (rest.starts_with("<?")) {
      skipPast("?>");
    } else if (rest.starts_with("<!")) {
      // With an internal subset the first '>' may belong to a declaration inside the brackets. In
      // <!DOCTYPE plist [<!ENTITY a "b">]> it ends the ENTITY; the '[' found before it shows this,
      // and the search for the real end starts again after the ']'.
      std::size_t end = tagEnd(i);
      if (x.substr(i, end - i).find('[') != std::string_view::npos) {  // an internal subset
        skipPast("]");
        end = tagEnd(i);
      }
      i = end + 1;
    } else if (rest.starts_with("</")) {
      // A closing tag without an opening one must not take the unsigned depth below zero, where it
      // would wrap to a huge number.
      if ((nameIs(i + 2, "array") || nameIs(i + 2, "dict")) && depth > 0) --depth;
      i = tagEnd(i) + 1;
    } else {
      std::size_t end = tagEnd(i);
      // An element such as <array/> has no closing tag to lower the depth again, so it must not
      // raise it.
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

// --- Dates ---------------------------------------------------------------------------------

// libplist 2.2 keeps a date in 32-bit seconds from 2001, so a date outside about 1933 to 2069
// would come back as another one. XML dates are therefore read and written here: before
// libplist parses a text, each <date> element becomes a <string> holding a stand-in that no
// other text can hold (a random token), which turns back into the exact date afterwards; when
// writing, dates go out as such stand-ins and the XML gets the <date> elements back.
// Most lists hold no date: the token is drawn with the first one, and a text without a <date>
// element is handed to libplist as it is.
class DateStandIns {
 public:
  // A <string> stand-in for the date, in the form libplist writes it.
  std::string add(double secondsSince1970) {
    if (token_.empty()) {
      std::random_device random;
      char text[40];
      std::snprintf(text, sizeof text, "corvane-date-%08x%08x-", random(), random());
      token_ = text;
    }
    dates_.push_back(secondsSince1970);
    // The index into dates_ follows the token, so the first date ends in "-0".
    return token_ + std::to_string(dates_.size() - 1);
  }
  // Only the token followed by a valid index and nothing else counts as a date. Other text, even
  // text that begins with the token, gives nullopt and stays a string.
  std::optional<double> dateFor(std::string_view text) const {
    if (dates_.empty() || !text.starts_with(token_)) return std::nullopt;
    std::size_t index = 0;
    auto digits = text.substr(token_.size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec != std::errc() || end != digits.data() + digits.size() || index >= dates_.size())
      return std::nullopt;
    return dates_[index];
  }

  // The XML text with every <date> element outside comments and CDATA made a stand-in.
  std::string hide(std::string_view x) {
    std::string out;
    out.reserve(x.size());
    std::size_t i = 0;
    while (i < x.size()) {
      std::size_t lt = x.find('<', i);
      if (lt == std::string_view::npos) break;
      std::string_view rest = x.substr(lt);
      std::size_t skipTo = std::string_view::npos;
      if (rest.starts_with("<!--")) skipTo = x.find("-->", lt + 4);
      if (rest.starts_with("<![CDATA[")) skipTo = x.find("]]>", lt);
      // Comments and CDATA sections are copied unchanged, as a <date> inside them is plain text.
      // One that never ends takes the rest of the input with it.
      if (skipTo != std::string_view::npos || rest.starts_with("<!--") ||
          rest.starts_with("<![CDATA[")) {
        std::size_t end = skipTo == std::string_view::npos ? x.size() : skipTo + 3;
        out.append(x.substr(i, end - i));
        i = end;
        continue;
      }
      // Finds a value only for a <date> tag without attributes whose trimmed content parseDate
      // accepts. Other tags, and dates it refuses, are left in the text for libplist to judge.
      std::size_t close = rest.starts_with("<date>") ? x.find("</date>", lt) : std::string::npos;
      auto date = close == std::string_view::npos
                      ? std::nullopt
                      : parseDate(trimmed(x.substr(lt + 6, close - lt - 6)));
      out.append(x.substr(i, lt - i));
      if (date) {
        out += "<string>" + add(*date) + "</string>";
        i = close + 7;
      } else {
        // Copies just the '<' and goes on behind it, so the rest of the tag is passed along as
        // ordinary text up to the next '<'.
        out += '<';
        i = lt + 1;
      }
    }
    if (i < x.size()) out.append(x.substr(i));
    return out;
  }

  // Written XML with the stand-ins back as <date> elements.
  std::string reveal(std::string xml) const {
    if (dates_.empty()) return xml;
    // The token consists of letters, digits and hyphens, which XML does not escape, so it appears
    // in the written text exactly as it was added.
    const std::string open = "<string>" + token_;
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
      std::size_t end = xml.find("</string>", at);
      if (end == std::string::npos) break;
      // 8 is the length of "<string>", and the 9 below that of "</string>".
      auto date = dateFor(std::string_view(xml).substr(at + 8, end - at - 8));
      if (!date) {
        at = end;
        continue;
      }
      std::string element = "<date>" + formatDate(*date) + "</date>";
      xml.replace(at, end + 9 - at, element);
      // Goes on behind the new element; its length differs from that of the string it replaced, so
      // the old end no longer applies.
      at += element.size();
    }
    return xml;
  }

  // "YYYY-MM-DDTHH:MM:SSZ" (years 0 to 9999 of the proleptic Gregorian calendar) to seconds
  // since 1970, computed by hand so that no year range of the C library applies.
  static std::optional<double> parseDate(std::string_view t) {
    int y, mo, d, h, mi, sec;
    char tail = 0;
    std::string text(t);
    // The seventh conversion has to yield the 'Z', and the length of 20 rules out anything after
    // it as well as shortened fields. A second of 60 is accepted and counts as the first second of
    // the next minute. "1970-01-02T00:00:10Z" gives 86410.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &tail) !=
            7 ||
        tail != 'Z' || text.size() != 20 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
        mi > 59 || sec > 60 || y < 0 || h < 0 || mi < 0 || sec < 0)
      return std::nullopt;
    return static_cast<double>(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + sec;
  }
  static std::string formatDate(double secondsSince1970) {
    const auto total = static_cast<std::int64_t>(std::floor(secondsSince1970));
    std::int64_t days = total / 86400, rest = total % 86400;
    // Division rounds towards zero, so times before 1970 leave a negative rest, which is moved to
    // the day before. For -1, day 0 and rest -1 become day -1 and rest 86399:
    // 1969-12-31T23:59:59Z.
    if (rest < 0) {
      rest += 86400;
      --days;
    }
    auto [y, m, d] = civilFromDays(days);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y),
                  m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
  }

 private:
  static std::string_view trimmed(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
  }
  // Days since 1970-01-01 (H. Hinnant's civil calendar algorithms).
  static std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last in its year.
    y -= m <= 2;
    // Rounds down for negative years too: January of year 0 has y = -1 here, which gives era -1
    // and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to
    // 1970-01-01. For 1970-01-01, era is 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 -
    // 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
  }
  // The inverse of daysFromCivil. Day 0 becomes 719468, hence era 4, doe 135080, yoe 369 and doy
  // 306; mp 10 is January, and the year moves from 1969 to 1970 because m <= 2.
  static std::tuple<std::int64_t, unsigned, unsigned> civilFromDays(std::int64_t z) {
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

  std::string token_;
  std::vector<double> dates_;
};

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
  // The written text has a header and a plist element around the key, so only the part between the
  // tags is taken. An empty key may be written as <key/>, which is a valid empty text and not a
  // failure.
  std::size_t open = text.find("<key>"), close = text.rfind("</key>");
  if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 5) {
    key = unescapeXml(text.substr(open + 5, close - open - 5));
  } else if (text.find("<key/>") != std::string_view::npos) {
    key = std::string();
  }
  plist_to_xml_free(xml);
  return key;
}

// Converts a node and everything below it. One unreadable node makes the whole result nullopt, so
// no partial tree gets out. dates is null for binary lists, whose strings are then never taken for
// dates.
std::optional<Value> toValue(plist_t node, std::size_t depth, const DateStandIns* dates) {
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
      // The pointer belongs to the node, so the text is copied; using the length keeps any NUL
      // characters inside it.
      const char* s = plist_get_string_ptr(node, &length);
      if (s && dates) {
        if (auto date = dates->dateFor(std::string_view(s, length))) return Value(Date{*date});
      }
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
      // The node counts from 2001 while Date counts from 1970, so a stored 0 becomes 978307200.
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
      // The iterator is allocated by libplist and owned here, so each way out of the loop has to
      // free it.
      plist_array_new_iter(node, &it);
      for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, it, &item);
        if (!item) break;
        auto v = toValue(item, depth + 1, dates);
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
        // The key is not requested here, because keyText has to read it from the key node.
        plist_dict_next_item(node, it, nullptr, &item);
        if (!item) break;
        auto key = keyText(plist_dict_item_get_key(item));
        auto v = key ? toValue(item, depth + 1, dates) : std::nullopt;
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

PlistPtr fromValue(const Value& v, std::size_t depth, std::string* problem, DateStandIns& dates) {
  if (depth > kMaxDepth) {
    *problem = "nested too deeply";
    return nullptr;
  }
  switch (v.type()) {
    case Value::Type::Boolean:
      return PlistPtr(plist_new_bool(*v.asBoolean() ? 1 : 0));
    case Value::Type::Integer:
      // Keeps the 64 bits of a negative number, the counterpart of the cast in toValue.
      return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(*v.asInteger())));
    case Value::Type::Real:
      return PlistPtr(plist_new_real(*v.asReal()));
    case Value::Type::String:
      // The text goes to libplist as a C string, which would end at the first NUL and silently
      // lose the rest.
      if (v.asString()->find('\0') != std::string::npos) {
        *problem = "a text holds a NUL character";
        return nullptr;
      }
      return PlistPtr(plist_new_string(v.asString()->c_str()));
    case Value::Type::Date: {
      // XML property lists keep whole seconds, of the years 0 to 9999.
      const double seconds = std::floor(v.asDate()->secondsSince1970);
      // The fraction is dropped before the test, so half a second before the year 10000 still
      // passes as 253402300799. The negated form refuses NaN as well.
      if (!(seconds >= kFirstWritableDate && seconds < kEndOfWritableDates)) {
        *problem = "a date lies outside the years 0 to 9999";
        return nullptr;
      }
      return PlistPtr(plist_new_string(dates.add(seconds).c_str()));
    }
    case Value::Type::Data: {
      const Data& d = *v.asData();
      return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Type::Array: {
      PlistPtr array(plist_new_array());
      for (const Value& item : *v.asArray()) {
        PlistPtr child = fromValue(item, depth + 1, problem, dates);
        if (!child) return nullptr;
        // The array now owns the child, so it has to be released or it would be freed twice.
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
        PlistPtr child = fromValue(item, depth + 1, problem, dates);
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
  DateStandIns dates;
  PlistPtr root = fromValue(value, 0, problem, dates);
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
  // Needs the same dates object that fromValue filled, since the strings hold only indexes into
  // it.
  return dates.reveal(std::move(text));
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
  DateStandIns dates;
  // Declared out here because p points into it until the parse is over.
  std::string xml;
  if (!binary && std::string_view(p, size).find("<date>") != std::string_view::npos) {
    xml = dates.hide(std::string_view(p, size));
    p = xml.data();
    size = xml.size();
  }
  // Runs after the dates are hidden, so that it checks exactly the bytes libplist will parse.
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
  // Owns the tree from here on, so every return below frees it; toValue copies what it needs.
  PlistPtr root(raw);
  if (!root) {
    setError(error, corrupt(binary ? "not a binary property list" : "not an XML property list"));
    return std::nullopt;
  }
  auto value = toValue(root.get(), 0, binary ? nullptr : &dates);
  if (!value) setError(error, corrupt("unreadable value in property list"));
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
