// The pieces of a signed feed: SHA-256 and both digests in one read, the strict Base64 of keys
// and signatures, Ed25519 signatures, the expiry's dates, and the verdict on a manifest.
#include <gtest/gtest.h>

#include <random>

#include "App/Model/NPFeedTrust.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Signature.h"
#include "tests/support/Sandbox.h"

namespace {

using foundation::Ed25519;

// FIPS 180-4 examples, and sha256sum on random files whose sizes straddle the read chunk.
TEST(PackageDigests, SHA256MatchesTheReferenceAndBothComeFromOneRead) {
  // The third input is 56 bytes long, so its padding and length no longer fit in the first 64-byte
  // block and a second one is needed.
  const std::pair<std::string, std::string> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  const std::string dir = testsupport::makeTempDir("sha");
  for (const auto& [input, digest] : vectors)
    EXPECT_EQ(foundation::sha256OfFileAtPath(testsupport::writeFile(dir + "/v", input)), digest);

  std::mt19937 random(12);
  // The last size ends in a read of only 5 bytes, which checks that a short final chunk is hashed
  // at its true length.
  for (std::size_t size :
       {std::size_t{65535}, std::size_t{65536}, std::size_t{65537}, std::size_t{3 * 65536 + 5}}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    const std::string file = testsupport::writeFile(dir + "/r", bytes);
    std::string sha, md5;
    testsupport::run("sha256sum '" + file + "'", &sha);
    testsupport::run("md5sum '" + file + "'", &md5);
    auto both = foundation::PackageDigests::ofFileAtPath(file);
    ASSERT_TRUE(both);
    // Both tools print the digest before the file name: 64 characters for SHA-256 and 32 for MD5.
    EXPECT_EQ(both->sha256, sha.substr(0, 64)) << size;
    EXPECT_EQ(both->md5, md5.substr(0, 32)) << size;
  }
  EXPECT_FALSE(foundation::PackageDigests::ofFileAtPath(dir + "/missing"));
  // The path is a folder, so the result has to be empty and not the digest of zero bytes.
  EXPECT_FALSE(foundation::sha256OfFileAtPath(dir));
}

TEST(Base64, DecodingTakesExactlyWhatEncodingMakes) {
  for (std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
    EXPECT_EQ(foundation::base64DecodedBytes(foundation::base64EncodedString(bytes)), bytes);
  // Besides wrong padding, blanks and foreign characters, unused bits must be zero. Zh== differs
  // from Zg== only in bits that a lenient decoder drops, so both would read as f; Zm9= and Zm8=
  // are such a pair for fo.
  for (const char* text :
       {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v!A==", "=Zg="})
    EXPECT_FALSE(foundation::base64DecodedBytes(text)) << text;
}

// One good signature is made, then the key, the message, the signature's length and a single bit
// are changed in turn, so each refusal has one cause.
TEST(Ed25519, SignsAndVerifiesOnlyTheExactBytesByTheRightKey) {
  auto publisher = Ed25519::generateKeyPair();
  auto other = Ed25519::generateKeyPair();
  ASSERT_TRUE(publisher && other);
  EXPECT_EQ(Ed25519::publicKeyOfPrivateKey(publisher->privateKeyPEM), publisher->publicKey);
  const std::string message = "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.2\n";
  auto signature = Ed25519::sign(publisher->privateKeyPEM, message);
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->size(), Ed25519::kSignatureSize);
  EXPECT_TRUE(Ed25519::verify(publisher->publicKey, message, *signature));
  EXPECT_FALSE(Ed25519::verify(other->publicKey, message, *signature));
  EXPECT_FALSE(Ed25519::verify(publisher->publicKey, message + " ", *signature));
  EXPECT_FALSE(Ed25519::verify(publisher->publicKey, message, signature->substr(1)));
  std::string flipped = *signature;
  // The length stays right, so only the signature check itself can refuse this one.
  flipped[10] ^= 1;
  EXPECT_FALSE(Ed25519::verify(publisher->publicKey, message, flipped));
  EXPECT_FALSE(Ed25519::sign("not a key", message));

  const std::string text = Ed25519::publicKeyText(publisher->publicKey);
  // A 32-byte key takes 44 Base64 characters, the last of them padding.
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(Ed25519::publicKeyFromText(text), publisher->publicKey);
  // Dropping four characters leaves valid Base64 for 29 bytes, so it is the key's length that is
  // refused.
  EXPECT_FALSE(Ed25519::publicKeyFromText(text.substr(4)));
}

TEST(FeedTrust, ExpiryDates) {
  EXPECT_EQ(NPFeedTrust::parseISODate("1970-01-02")->secondsSince1970, 86400);
  // 2000 is a leap year because it divides by 400. The day starts at 951782400, and 12:00:01 adds
  // 43201 seconds.
  EXPECT_EQ(NPFeedTrust::parseISODate("2000-02-29T12:00:01Z")->secondsSince1970, 951825601);
  // Months and days need two digits and the year four. A time needs its closing Z, a Z needs a
  // time, and the day must exist in that year.
  for (const char* text : {"2001-02-29", "2027-13-01", "2027-1-01", "27-01-01", "2027-01-01Z",
                           "2027-01-01T25:00:00Z", "2027-01-01T12:00:00", "tomorrow", ""})
    EXPECT_FALSE(NPFeedTrust::parseISODate(text)) << text;
}

TEST(FeedTrust, VerdictOnAManifest) {
  auto publisher = *Ed25519::generateKeyPair();
  auto next = *Ed25519::generateKeyPair();
  NPFeedKeys keys = NPFeedTrust::keysFromText(Ed25519::publicKeyText(publisher.publicKey) + ", " +
                                              Ed25519::publicKeyText(next.publicKey));
  ASSERT_EQ(keys.keys.size(), 2u);
  // This is 08:00 UTC on that day. An expiry date counts from its first second, so 2027-01-15 has
  // already passed while 2027-01-16 is still 16 hours away.
  const foundation::Date now{1.8e9};  // 2027-01-15
  struct Case {
    const char* what;
    std::string manifest;
    // Null means that no signature file is made; the verdict is then SignatureMissing.
    const Ed25519::KeyPair* signer;
    NPFeedVerdict verdict;
  };
  const Case cases[] = {
      {"no expiry", "[Mac_Application]\n", &publisher, NPFeedVerdict::Trusted},
      {"the next key", "[Mac_Application]\n", &next, NPFeedVerdict::Trusted},
      {"unsigned", "[Mac_Application]\n", nullptr, NPFeedVerdict::SignatureMissing},
      {"expires later", "[Feed]\nExpires=2027-01-16\n", &publisher, NPFeedVerdict::Trusted},
      {"expired", "[Feed]\nExpires=2027-01-15\n", &publisher, NPFeedVerdict::Expired},
      {"unreadable expiry", "[Feed]\nExpires=2027/01/16\n", &publisher,
       NPFeedVerdict::ExpiryUnreadable},
  };
  for (const Case& c : cases) {
    std::optional<std::string> file;
    if (c.signer)
      file = NPFeedTrust::signatureFileText(*Ed25519::sign(c.signer->privateKeyPEM, c.manifest));
    // The signature covers the raw text, so verify is given that text as well as its parsed form.
    auto parsed = NPINI::initWithString(c.manifest);
    EXPECT_EQ(NPFeedTrust::verify(c.manifest, file, *parsed, keys, now), c.verdict) << c.what;
    // The expiry is only read once the signature holds: an unsigned copy with another date
    // says nothing.
    if (file) {
      // One added line break changes the signed bytes while the parsed expiry stays the same. Even
      // the expired and unreadable rows must now report the signature, which shows that it is
      // checked first.
      EXPECT_EQ(NPFeedTrust::verify(c.manifest + "\n", file, *parsed, keys, now),
                NPFeedVerdict::SignatureInvalid)
          << c.what;
    }
  }

  // A key text that is no key still makes signatures required, and then nothing verifies.
  std::vector<std::string> bad;
  NPFeedKeys damaged = NPFeedTrust::keysFromText("not-a-key", &bad);
  EXPECT_TRUE(damaged.required);
  EXPECT_TRUE(damaged.keys.empty());
  // Refused entries come back through the optional second argument, so a caller can name them.
  EXPECT_EQ(bad, std::vector<std::string>{"not-a-key"});
  // Blank text means that no keys are configured, and signatures are then not required; this
  // differs from the damaged key above.
  EXPECT_FALSE(NPFeedTrust::keysFromText("  ").required);
  // The suffix goes on the path, before the query, so the server still receives x=1 as a
  // parameter.
  EXPECT_EQ(NPFeedTrust::signatureAddress("https://h/u/update_mac.ini?x=1"),
            "https://h/u/update_mac.ini.sig?x=1");
}

}  // namespace
