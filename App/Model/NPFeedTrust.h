// Whether an update manifest comes from the publisher.
//
// An installer built with publisher keys (the bundle information's "AppUpdatePublicKeys": one or
// two Ed25519 public keys in their Base64 text form, separated by blanks, so a new key can ship
// before the feed changes to it) accepts a manifest only with a detached signature, by one of
// those keys, over the manifest's exact bytes, fetched from the manifest's address + ".sig".
// A signed manifest may carry "[Feed]" with "Expires=" (an ISO date, 2027-01-31, or a UTC time,
// 2027-01-31T12:00:00Z); from that moment on it is refused, so an old feed cannot be replayed
// for ever. An installer built without keys reads every manifest as before and ignores "[Feed]".
//
// Pure functions of their arguments apart from publicKeys(), which reads the main bundle; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/Model/NPINI.h"
#include "Platform/Foundation/Signature.h"
#include "Platform/Foundation/Value.h"

inline constexpr const char* NPAppUpdatePublicKeysKey = "AppUpdatePublicKeys";
inline constexpr const char* NPFeedSectionName = "Feed";
inline constexpr const char* NPSignatureSuffix = ".sig";

struct NPFeedKeys {
  // True when the installer was built with keys: signatures are then required, even if no key
  // text could be read (a damaged key refuses every feed rather than none).
  bool required = false;
  std::vector<foundation::Ed25519::PublicKey> keys;
};

enum class NPFeedVerdict {
  Trusted,
  SignatureMissing,  // no signature file, or one that is not a Base64 signature
  SignatureInvalid,  // a signature, but not of these bytes by any of the keys
  Expired,
  ExpiryUnreadable,  // "Expires=" that is no ISO date or UTC time
};

struct NPFeedTrust {
  // The keys of the running installer, from its bundle information. Texts that are no key are
  // logged and left out.
  static NPFeedKeys publicKeys();
  // Keys from their text form, separated by blanks or commas; *bad receives the texts that are
  // no key.
  static NPFeedKeys keysFromText(std::string_view text, std::vector<std::string>* bad = nullptr);

  // The verdict on a manifest's bytes, its signature file's text (absent when none came) and its
  // parsed form, at the time now.
  static NPFeedVerdict verify(std::string_view manifest,
                              const std::optional<std::string>& signature, const NPINI& parsed,
                              const NPFeedKeys& keys, foundation::Date now);
  // The expiry of a parsed manifest: absent without "[Feed]"/"Expires="; *unreadable is set when
  // the value is no date.
  static std::optional<foundation::Date> expiryOf(const NPINI& parsed, bool* unreadable);
  // "2027-01-31" (00:00 UTC) or "2027-01-31T12:00:00Z"; absent for anything else.
  static std::optional<foundation::Date> parseISODate(std::string_view text);

  // A signature file: the Base64 text of the 64 signature bytes and a line feed.
  static std::string signatureFileText(std::string_view signature);
  // The signature bytes of a signature file's text (blanks and line ends around it ignored).
  static std::optional<std::string> signatureFromFileText(std::string_view text);

  // Where the signature of the manifest at address lies: its path + ".sig", a query kept after.
  static std::string signatureAddress(std::string manifestAddress);

  // What a verdict means, for log lines and the publisher's tool.
  static const char* verdictText(NPFeedVerdict verdict);
};
