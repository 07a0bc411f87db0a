// Publisher keys and feed signatures for corvane-feed: key files, the public-key option of lint
// and plan, the signed "[Feed]" section, signature files, and the report of whether a
// manifest's signature holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/Model/NPFeedTrust.h"

// The keys of a --public-key value: the key texts themselves (blanks or commas between two), or
// the path of a file holding them. Absent, with a message on standard error, when none is a key.
std::optional<NPFeedKeys> publicKeysOption(const std::string& value);

// Prints "signature: <verdict>", then the feed's signing time, addresses and expiry, and tells
// whether an installer with those keys fetching it from address (absent: any address) would
// trust the manifest. signature is the text of the ".sig" file, if any. A trusted feed without
// an expiry gets a warning on standard error: whoever can replay it can hold installers on it
// for ever.
bool reportSignature(const std::string& manifest, const std::optional<std::string>& signature,
                     const NPFeedKeys& keys, const std::optional<std::string>& address);

// What "[Feed]" is to say about a manifest being signed.
struct FeedStamp {
  foundation::Date signedAt;
  std::optional<std::string> address;  // "Address=", when given
  std::optional<std::string> expires;  // "Expires=", when given
};
// The manifest with "[Feed]" saying it: the given keys replace their lines in the first
// "[Feed]" section (which keeps its place and its other lines) or are added right after its
// header; without such a section a new one opens the manifest. Every other byte stays.
std::string stampFeed(const std::string& manifest, const FeedStamp& stamp);

// The signature file of manifest by each private key (PEM texts): one line per key, in order.
// Absent when a key cannot sign.
std::optional<std::string> signatureFileOf(const std::string& manifest,
                                           const std::vector<std::string>& privateKeys);

// The private key file's text; absent, with a message, when it cannot be read or holds no
// Ed25519 private key.
std::optional<std::string> readPrivateKey(const std::string& path);
