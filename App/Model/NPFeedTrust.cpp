/*
 * Decides whether a feed's bytes are signed by a known key and still in date, and converts the
 * texts that go into that decision. The bundle's keys, the manifest, the signature file's text and
 * the parsed form meet in verify, which checks the signature first and reads the expiry only once
 * a key has matched. Key lists are split, and signature files trimmed, at the same blank
 * characters. No state is kept between calls.
 */
#include "App/Model/NPFeedTrust.h"

#include <algorithm>
#include <ctime>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads exactly count decimal digits starting at at, with no sign or blank accepted. *value is
// written only when all of them are digits.
bool digits(std::string_view text, std::size_t at, std::size_t count, int* value) {
  if (at + count > text.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

}  // namespace

NPFeedKeys NPFeedTrust::keysFromText(std::string_view text, std::vector<std::string>* bad) {
  NPFeedKeys result;
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && isBlank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !isBlank(text[end])) ++end;
    if (end > at) {
      // Set before the word is decoded, so an unreadable word counts too, while a text of blanks
      // and commas alone leaves it false.
      result.required = true;
      auto word = text.substr(at, end - at);
      if (auto key = foundation::Ed25519::publicKeyFromText(word))
        result.keys.push_back(*key);
      else if (bad)
        bad->emplace_back(word);
    }
    at = end;
  }
  return result;
}

NPFeedKeys NPFeedTrust::publicKeys() {
  auto text =
      foundation::Bundle::mainBundle()->objectForInfoDictionaryKey(NPAppUpdatePublicKeysKey);
  if (!text) return {};
  std::vector<std::string> bad;
  NPFeedKeys keys = keysFromText(*text, &bad);
  for (const auto& word : bad)
    NPLogError("NPUpdateHelper: %@ holds %@, which is no Ed25519 public key",
               NPAppUpdatePublicKeysKey, word);
  return keys;
}

std::optional<foundation::Date> NPFeedTrust::parseISODate(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Checked first, because the two accepted lengths keep the fixed positions read below, up to
  // text[19], inside the text.
  if (!(text.size() == 10 || text.size() == 20)) return std::nullopt;
  if (!digits(text, 0, 4, &year) || text[4] != '-' || !digits(text, 5, 2, &month) ||
      text[7] != '-' || !digits(text, 8, 2, &day))
    return std::nullopt;
  if (text.size() == 20 && (text[10] != 'T' || !digits(text, 11, 2, &hour) || text[13] != ':' ||
                            !digits(text, 14, 2, &minute) || text[16] != ':' ||
                            !digits(text, 17, 2, &second) || text[19] != 'Z'))
    return std::nullopt;
  // February stands at 29 here and the leap test refuses that day in other years: 2100 divides by
  // 100 but not by 400, so 2100-02-29 is refused while 2000-02-29 passes.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2027-01-31 becomes 127, 0 and 31. timegm
  // reads the fields as UTC, where mktime would apply the local time zone.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return foundation::Date{static_cast<double>(timegm(&tm))};
}

std::optional<foundation::Date> NPFeedTrust::expiryOf(const NPINI& parsed, bool* unreadable) {
  *unreadable = false;
  auto feed = parsed.sectionWithName(NPFeedSectionName);
  auto text = feed ? feed->valueForKey("Expires") : std::nullopt;
  if (!text) return std::nullopt;
  // An empty "Expires=" gets here too and counts as unreadable, not as absent, since zero is not
  // an accepted length.
  auto date = parseISODate(*text);
  *unreadable = !date;
  return date;
}

// parsed must come from the same bytes as manifest: the signature covers manifest, but the expiry
// is read from parsed. keys.required is not looked at, and with an empty key list a well-formed
// signature ends in SignatureInvalid.
NPFeedVerdict NPFeedTrust::verify(std::string_view manifest,
                                  const std::optional<std::string>& signatureFile,
                                  const NPINI& parsed, const NPFeedKeys& keys,
                                  foundation::Date now) {
  auto signature = signatureFile ? signatureFromFileText(*signatureFile) : std::nullopt;
  if (!signature) return NPFeedVerdict::SignatureMissing;
  bool holds = false;
  for (const auto& key : keys.keys)
    holds = holds || foundation::Ed25519::verify(key, manifest, *signature);
  if (!holds) return NPFeedVerdict::SignatureInvalid;
  bool unreadable = false;
  auto expiry = expiryOf(parsed, &unreadable);
  if (unreadable) return NPFeedVerdict::ExpiryUnreadable;
  // The expiry moment itself is already too late: 2027-01-31 refuses the feed from 00:00 UTC of
  // that day.
  if (expiry && now >= *expiry) return NPFeedVerdict::Expired;
  return NPFeedVerdict::Trusted;
}

std::string NPFeedTrust::signatureFileText(std::string_view signature) {
  return foundation::base64EncodedString(signature) + "\n";
}

std::optional<std::string> NPFeedTrust::signatureFromFileText(std::string_view text) {
  auto bytes = foundation::base64DecodedBytes(trimmed(text));
  if (!bytes || bytes->size() != foundation::Ed25519::kSignatureSize) return std::nullopt;
  return bytes;
}

std::string NPFeedTrust::signatureAddress(std::string manifest) {
  // npos is the largest size_t, so the minimum is whichever mark comes first: "feed.ini?v=2#top"
  // becomes "feed.ini.sig?v=2#top".
  auto end = std::min(manifest.find('?'), manifest.find('#'));
  if (end == std::string::npos) end = manifest.size();
  return manifest.insert(end, NPSignatureSuffix);
}

const char* NPFeedTrust::verdictText(NPFeedVerdict verdict) {
  switch (verdict) {
    case NPFeedVerdict::Trusted:
      return "signature valid";
    case NPFeedVerdict::SignatureMissing:
      return "signature missing";
    case NPFeedVerdict::SignatureInvalid:
      return "signature not valid for this manifest and these keys";
    case NPFeedVerdict::Expired:
      return "feed expired";
    case NPFeedVerdict::ExpiryUnreadable:
      return "Expires of [Feed] is no ISO date";
  }
  return "?";
}
