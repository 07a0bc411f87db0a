// Whether an update manifest comes from the publisher, and was published for this installer now.
//
// An installer built with publisher keys (the bundle information's "AppUpdatePublicKeys": one or
// two Ed25519 public keys in their Base64 text form, separated by blanks, so a new key can ship
// before the feed changes to it) accepts a manifest only with a detached signature, by one of
// those keys, over the manifest's exact bytes, fetched from the manifest's address + ".sig".
// The signature file holds one signature per line, so a feed can be signed by the old and the
// new key during a rotation; any line that verifies with any key serves.
//
// The signed "[Feed]" section says when and where the manifest was published:
//   "Signed="  the moment it was signed (a UTC time, 2027-01-31T12:00:00Z), required: a manifest
//              signed before the one accepted last is refused, so an older feed cannot be
//              served over a newer one (the time accepted last is kept beside the cached copy)
//   "Address=" the addresses it was published at (blanks between two), required: a feed copied
//              from another address (a beta channel served at the stable address) is refused
//   "Expires=" optional (an ISO date, 2027-01-31, or a UTC time); from that moment on it is
//              refused, so an old feed cannot be replayed for ever
// An installer built without keys reads every manifest as before and ignores "[Feed]".
//
// Pure functions of their arguments apart from publicKeys(), which reads the main bundle; any
// thread.
#pragma once

#include <cstddef>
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
inline constexpr const char* NPFeedSignedKey = "Signed";
inline constexpr const char* NPFeedAddressKey = "Address";
inline constexpr const char* NPFeedExpiresKey = "Expires";
// A signature file is a few lines; anything longer is not one.
inline constexpr std::size_t NPSignatureFileMaximumBytes = 4096;
// Lines of a signature file that are tried; a rotation needs two.
inline constexpr std::size_t NPSignatureFileMaximumLines = 8;

struct NPFeedKeys {
  // True when the installer was built with keys: signatures are then required, even if no key
  // text could be read (a damaged key refuses every feed rather than none).
  bool required = false;
  std::vector<foundation::Ed25519::PublicKey> keys;
};

enum class NPFeedVerdict {
  Trusted,
  SignatureMissing,  // no signature file, or no line of it a Base64 signature
  SignatureInvalid,  // signatures, but none of these bytes by any of the keys
  Expired,
  ExpiryUnreadable,    // "Expires=" that is no ISO date or UTC time
  SigningTimeMissing,  // no "Signed=", or one that is no UTC time
  AddressMissing,      // no "Address="
  OtherAddress,        // published for other addresses than the one it came from
  Replayed,            // signed before the manifest accepted last
};

// What the installer knows about the manifest besides its bytes.
struct NPFeedExpectation {
  // The address the manifest was fetched from; absent when not known (a file the publisher
  // checks), and then not compared.
  std::optional<std::string> address;
  // The signing time of the manifest accepted last; absent before the first.
  std::optional<foundation::Date> notSignedBefore;
  foundation::Date now;
};

struct NPFeedTrust {
  // The keys of the running installer, from its bundle information. Texts that are no key are
  // logged and left out.
  static NPFeedKeys publicKeys();
  // Keys from their text form, separated by blanks or commas; *bad receives the texts that are
  // no key.
  static NPFeedKeys keysFromText(std::string_view text, std::vector<std::string>* bad = nullptr);

  // The verdict on a manifest's bytes, its signature file's text (absent when none came) and its
  // parsed form. The signature is judged first: nothing of an unsigned manifest is believed.
  static NPFeedVerdict verify(std::string_view manifest,
                              const std::optional<std::string>& signature, const NPINI& parsed,
                              const NPFeedKeys& keys, const NPFeedExpectation& expected);
  // The expiry of a parsed manifest: absent without "[Feed]"/"Expires="; *unreadable is set when
  // the value is no date.
  static std::optional<foundation::Date> expiryOf(const NPINI& parsed, bool* unreadable);
  // The signing time of a parsed manifest: absent without a "Signed=" that is a UTC time.
  static std::optional<foundation::Date> signingTimeOf(const NPINI& parsed);
  // The addresses of "Address=", in their order; empty without.
  static std::vector<std::string> addressesOf(const NPINI& parsed);
  // "2027-01-31" (00:00 UTC) or "2027-01-31T12:00:00Z"; absent for anything else.
  static std::optional<foundation::Date> parseISODate(std::string_view text);
  // "2027-01-31T12:00:00Z", the form "Signed=" takes (whole seconds, rounded down).
  static std::string timeText(foundation::Date date);

  // A signature file: the Base64 text of each 64-byte signature on a line of its own.
  static std::string signatureFileText(std::string_view signature);
  static std::string signatureFileText(const std::vector<std::string>& signatures);
  // The signature bytes of each line of a signature file's text that holds one (blanks and line
  // ends around it ignored; other lines left out), at most NPSignatureFileMaximumLines of them.
  // Empty for a text longer than NPSignatureFileMaximumBytes.
  static std::vector<std::string> signaturesFromFileText(std::string_view text);

  // The record of the manifest accepted last, kept beside the cached copy: its signing time and
  // the address it came from, on one line. notSignedBefore() reads it back for a manifest from
  // address; absent for another address (a feed moved to a new address starts afresh) or a
  // text that is no record.
  static std::string acceptedRecordText(foundation::Date signedAt, const std::string& address);
  static std::optional<foundation::Date> notSignedBefore(std::string_view record,
                                                         const std::string& address);

  // Whether an installer with these keys downloads a package from url: without keys any URL;
  // with keys only https, or http to this machine (127.0.0.0/8, ::1, localhost), which no
  // network between the server and the user can see.
  static bool packageAddressAllowed(std::string_view url, const NPFeedKeys& keys);
  // Whether an installer with these keys may put in its own place an installer whose bundle
  // information's "AppUpdatePublicKeys" is newKeys (absent when it has none): without keys
  // always; with keys only when newKeys holds at least one of them, so that a self-update never
  // switches signatures off nor hands the feed to keys this installer never trusted.
  static bool carriesOneOfKeys(const std::optional<std::string>& newKeys, const NPFeedKeys& keys);

  // Where the signature of the manifest at address lies: its path + ".sig", a query kept after.
  static std::string signatureAddress(std::string manifestAddress);

  // What a verdict means, for log lines and the publisher's tool.
  static const char* verdictText(NPFeedVerdict verdict);
};
