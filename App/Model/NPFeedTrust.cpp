#include "App/Model/NPFeedTrust.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"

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

namespace {

std::optional<std::string> feedValue(const NPINI& parsed, const char* key) {
  auto feed = parsed.sectionWithName(NPFeedSectionName);
  return feed ? feed->valueForKey(key) : std::nullopt;
}

// Addresses may hold commas; only blanks part them.
std::vector<std::string> addressWords(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> result;
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && blank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !blank(text[end])) ++end;
    if (end > at) result.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return result;
}

// Two spellings of one address are one address: the scheme and host are compared without
// regard to case, everything else exactly.
std::string comparable(const std::string& address) {
  auto url = foundation::URL::URLWithString(address);
  if (!url) return address;
  std::string text = url->absoluteString();
  const auto hostEnd = text.find('/', url->scheme().size() + 3);
  std::transform(text.begin(), hostEnd == std::string::npos ? text.end() : text.begin() + hostEnd,
                 text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

std::optional<foundation::Date> NPFeedTrust::expiryOf(const NPINI& parsed, bool* unreadable) {
  *unreadable = false;
  auto text = feedValue(parsed, NPFeedExpiresKey);
  if (!text) return std::nullopt;
  auto date = parseISODate(*text);
  *unreadable = !date;
  return date;
}

std::optional<foundation::Date> NPFeedTrust::signingTimeOf(const NPINI& parsed) {
  auto text = feedValue(parsed, NPFeedSignedKey);
  // A time, not a day: two feeds signed on one day must be told apart.
  if (!text || text->size() != 20) return std::nullopt;
  return parseISODate(*text);
}

std::vector<std::string> NPFeedTrust::addressesOf(const NPINI& parsed) {
  auto text = feedValue(parsed, NPFeedAddressKey);
  return text ? addressWords(*text) : std::vector<std::string>{};
}

std::string NPFeedTrust::timeText(foundation::Date date) {
  std::time_t t = static_cast<std::time_t>(std::floor(date.secondsSince1970));
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return "";
  // Four digits of year whatever the year, as parseISODate reads them ("%Y" writes 227 for 0227).
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

NPFeedVerdict NPFeedTrust::verify(std::string_view manifest,
                                  const std::optional<std::string>& signatureFile,
                                  const NPINI& parsed, const NPFeedKeys& keys,
                                  const NPFeedExpectation& expected) {
  const auto signatures =
      signatureFile ? signaturesFromFileText(*signatureFile) : std::vector<std::string>{};
  if (signatures.empty()) return NPFeedVerdict::SignatureMissing;
  bool holds = false;
  for (const auto& signature : signatures)
    for (const auto& key : keys.keys)
      holds = holds || foundation::Ed25519::verify(key, manifest, signature);
  if (!holds) return NPFeedVerdict::SignatureInvalid;
  bool unreadable = false;
  auto expiry = expiryOf(parsed, &unreadable);
  if (unreadable) return NPFeedVerdict::ExpiryUnreadable;
  if (expiry && expected.now >= *expiry) return NPFeedVerdict::Expired;
  auto signedAt = signingTimeOf(parsed);
  if (!signedAt) return NPFeedVerdict::SigningTimeMissing;
  const auto addresses = addressesOf(parsed);
  if (addresses.empty()) return NPFeedVerdict::AddressMissing;
  if (expected.address) {
    const std::string here = comparable(*expected.address);
    if (std::none_of(addresses.begin(), addresses.end(),
                     [&](const std::string& a) { return comparable(a) == here; }))
      return NPFeedVerdict::OtherAddress;
  }
  // The same manifest again is no replay; only an earlier one is.
  if (expected.notSignedBefore && *signedAt < *expected.notSignedBefore)
    return NPFeedVerdict::Replayed;
  return NPFeedVerdict::Trusted;
}

std::string NPFeedTrust::signatureFileText(std::string_view signature) {
  return foundation::base64EncodedString(signature) + "\n";
}

std::string NPFeedTrust::signatureFileText(const std::vector<std::string>& signatures) {
  std::string text;
  for (const auto& signature : signatures) text += signatureFileText(signature);
  return text;
}

std::vector<std::string> NPFeedTrust::signaturesFromFileText(std::string_view text) {
  std::vector<std::string> result;
  if (text.size() > NPSignatureFileMaximumBytes) return result;
  while (!text.empty() && result.size() < NPSignatureFileMaximumLines) {
    const auto end = text.find('\n');
    auto line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    auto bytes = foundation::base64DecodedBytes(line);
    if (bytes && bytes->size() == foundation::Ed25519::kSignatureSize)
      result.push_back(std::move(*bytes));
  }
  return result;
}

std::string NPFeedTrust::acceptedRecordText(foundation::Date signedAt, const std::string& address) {
  return timeText(signedAt) + " " + address + "\n";
}

std::optional<foundation::Date> NPFeedTrust::notSignedBefore(std::string_view record,
                                                             const std::string& address) {
  record = trimmed(record);
  const auto blank = record.find(' ');
  if (blank == std::string_view::npos || blank != 20) return std::nullopt;
  if (comparable(std::string(record.substr(blank + 1))) != comparable(address)) return std::nullopt;
  return parseISODate(record.substr(0, blank));
}

bool NPFeedTrust::packageAddressAllowed(std::string_view text, const NPFeedKeys& keys) {
  if (!keys.required) return true;
  auto url = foundation::URL::URLWithString(std::string(text));
  if (!url) return false;
  return url->scheme() == "https" || (url->scheme() == "http" && isLoopback(url->host()));
}

bool NPFeedTrust::carriesOneOfKeys(const std::optional<std::string>& newKeys,
                                   const NPFeedKeys& keys) {
  if (!keys.required) return true;
  if (!newKeys) return false;
  const NPFeedKeys carried = keysFromText(*newKeys);
  return std::any_of(keys.keys.begin(), keys.keys.end(), [&](const auto& key) {
    return std::find(carried.keys.begin(), carried.keys.end(), key) != carried.keys.end();
  });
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
    case NPFeedVerdict::SigningTimeMissing:
      return "[Feed] has no Signed time";
    case NPFeedVerdict::AddressMissing:
      return "[Feed] has no Address";
    case NPFeedVerdict::OtherAddress:
      return "feed signed for another address";
    case NPFeedVerdict::Replayed:
      return "feed signed before the one accepted last";
  }
  return "?";
}
