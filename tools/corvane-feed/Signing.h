// Publisher keys and feed signatures for corvane-feed: key files, the public-key option of lint
// and plan, and the report of whether a manifest's signature holds.
#pragma once

#include <optional>
#include <string>

#include "App/Model/NPFeedTrust.h"

// The keys of a --public-key value: the key texts themselves (blanks or commas between two), or
// the path of a file holding them. Absent, with a message on standard error, when none is a key.
std::optional<NPFeedKeys> publicKeysOption(const std::string& value);

// Prints "signature: <verdict>" (and the expiry, when the manifest has one) and tells whether
// the manifest is trusted by those keys. signature is the text of the ".sig" file, if any.
bool reportSignature(const std::string& manifest, const std::optional<std::string>& signature,
                     const NPFeedKeys& keys);

// The private key file's text; absent, with a message, when it cannot be read or holds no
// Ed25519 private key.
std::optional<std::string> readPrivateKey(const std::string& path);
