// The signature file and the signed "[Feed]" section, as an installer with keys reads them.
//
// The input is a signature file's text, then (after the first NUL) a manifest. Nothing may crash
// or read past a bound; what is read back is what was written; a line that really is the
// manifest's signature by the installer's key is never missed, whatever surrounds it; and the
// dates of "[Feed]" read back as they were written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPINI.h"
#include "Platform/Foundation/Signature.h"

namespace {

const foundation::Ed25519::KeyPair& publisher() {
  static const foundation::Ed25519::KeyPair pair = *foundation::Ed25519::generateKeyPair();
  return pair;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto cut = all.find('\0');
  const std::string file(all.substr(0, cut));
  const std::string manifest(cut == std::string_view::npos ? std::string_view()
                                                           : all.substr(cut + 1));

  const auto signatures = NPFeedTrust::signaturesFromFileText(file);
  if (signatures.size() > NPSignatureFileMaximumLines) std::abort();
  if (file.size() > NPSignatureFileMaximumBytes && !signatures.empty()) std::abort();
  for (const auto& s : signatures)
    if (s.size() != foundation::Ed25519::kSignatureSize) std::abort();
  if (NPFeedTrust::signaturesFromFileText(NPFeedTrust::signatureFileText(signatures)) != signatures)
    std::abort();

  NPFeedKeys keys;
  keys.required = true;
  keys.keys = {publisher().publicKey};
  auto parsed = NPINI::initWithString(manifest);
  const NPFeedExpectation expected{"https://updates.example/update_mac.ini",
                                   foundation::Date{1.8e9}, foundation::Date{1.8e9}};
  (void)NPFeedTrust::verify(manifest, file, *parsed, keys, expected);

  // The real signature on the first line is found however the rest of the file looks.
  const std::string signedFile = NPFeedTrust::signatureFileText(*foundation::Ed25519::sign(
                                     publisher().privateKeyPEM, manifest)) +
                                 file;
  if (signedFile.size() <= NPSignatureFileMaximumBytes) {
    const auto verdict = NPFeedTrust::verify(manifest, signedFile, *parsed, keys, expected);
    if (verdict == NPFeedVerdict::SignatureMissing || verdict == NPFeedVerdict::SignatureInvalid)
      std::abort();
  }

  // Dates: a UTC time that reads reads back as written; the record names its address.
  if (auto date = NPFeedTrust::signingTimeOf(*parsed)) {
    const std::string text = NPFeedTrust::timeText(*date);
    if (NPFeedTrust::parseISODate(text) != date) std::abort();
    const std::string record = NPFeedTrust::acceptedRecordText(*date, *expected.address);
    if (NPFeedTrust::notSignedBefore(record, *expected.address) != date) std::abort();
  }
  (void)NPFeedTrust::notSignedBefore(file, *expected.address);
  (void)NPFeedTrust::addressesOf(*parsed);
  return 0;
}
