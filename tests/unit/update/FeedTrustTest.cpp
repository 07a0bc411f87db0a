// The pieces of a signed feed: SHA-256 and both digests in one read, the strict Base64 of keys
// and signatures, Ed25519 signatures, the expiry's dates, and the verdict on a manifest.
#include <gtest/gtest.h>

#include <random>

#include "App/Model/NPFeedTrust.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Signature.h"
#include "Platform/Foundation/Value.h"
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
  EXPECT_EQ(NPFeedTrust::parseISODate("2000-02-29T12:00:01Z")->secondsSince1970, 951825601);
  // The signing time's text reads back as itself, early years included.
  for (const char* text : {"2027-01-10T08:00:00Z", "0227-01-10T08:00:00Z", "1970-01-01T00:00:00Z"})
    EXPECT_EQ(NPFeedTrust::timeText(*NPFeedTrust::parseISODate(text)), text);
  for (const char* text : {"2001-02-29", "2027-13-01", "2027-1-01", "27-01-01", "2027-01-01Z",
                           "2027-01-01T25:00:00Z", "2027-01-01T12:00:00", "tomorrow", ""})
    EXPECT_FALSE(NPFeedTrust::parseISODate(text)) << text;
}

TEST(FeedTrust, VerdictOnAManifest) {
  auto publisher = *Ed25519::generateKeyPair();
  auto next = *Ed25519::generateKeyPair();
  auto stranger = *Ed25519::generateKeyPair();
  NPFeedKeys keys = NPFeedTrust::keysFromText(Ed25519::publicKeyText(publisher.publicKey) + ", " +
                                              Ed25519::publicKeyText(next.publicKey));
  ASSERT_EQ(keys.keys.size(), 2u);
  const foundation::Date now{1.8e9};  // 2027-01-15
  const std::string here = "https://updates.example/stable/update_mac.ini";
  const std::string feed = "[Feed]\nSigned=2027-01-10T08:00:00Z\nAddress=" + here + "\n";
  const foundation::Date lastSigned = *NPFeedTrust::parseISODate("2027-01-10T08:00:00Z");
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<const Ed25519::KeyPair*> signers;  // one signature line each
    NPFeedVerdict verdict;
    std::optional<foundation::Date> notSignedBefore = std::nullopt;
  };
  const Case cases[] = {
      {"no expiry", feed + "[Mac_Application]\n", {&publisher}, NPFeedVerdict::Trusted},
      {"the next key", feed, {&next}, NPFeedVerdict::Trusted},
      {"unsigned", feed, {}, NPFeedVerdict::SignatureMissing},
      {"signed by a stranger", feed, {&stranger}, NPFeedVerdict::SignatureInvalid},
      // A rotation: old installers know one key, new ones the other; any line serves.
      {"a stranger's line, then the publisher's",
       feed,
       {&stranger, &publisher},
       NPFeedVerdict::Trusted},
      {"the old and the new key", feed, {&publisher, &next}, NPFeedVerdict::Trusted},
      {"expires later", feed + "Expires=2027-01-16\n", {&publisher}, NPFeedVerdict::Trusted},
      {"expired", feed + "Expires=2027-01-15\n", {&publisher}, NPFeedVerdict::Expired},
      {"unreadable expiry",
       feed + "Expires=2027/01/16\n",
       {&publisher},
       NPFeedVerdict::ExpiryUnreadable},
      {"no signing time",
       "[Feed]\nAddress=" + here + "\n",
       {&publisher},
       NPFeedVerdict::SigningTimeMissing},
      {"a signing day, not a time",
       "[Feed]\nSigned=2027-01-10\nAddress=" + here + "\n",
       {&publisher},
       NPFeedVerdict::SigningTimeMissing},
      {"no address",
       "[Feed]\nSigned=2027-01-10T08:00:00Z\n",
       {&publisher},
       NPFeedVerdict::AddressMissing},
      {"signed for the beta address",
       "[Feed]\nSigned=2027-01-10T08:00:00Z\nAddress=https://updates.example/beta/"
       "update_mac.ini\n",
       {&publisher},
       NPFeedVerdict::OtherAddress},
      {"one of two addresses, in another case of the host",
       "[Feed]\nSigned=2027-01-10T08:00:00Z\nAddress=https://mirror.example/u.ini "
       "HTTPS://Updates.Example/stable/update_mac.ini\n",
       {&publisher},
       NPFeedVerdict::Trusted},
      {"the path in another case is another address",
       "[Feed]\nSigned=2027-01-10T08:00:00Z\nAddress=https://updates.example/Stable/"
       "update_mac.ini\n",
       {&publisher},
       NPFeedVerdict::OtherAddress},
      {"the manifest accepted last, again", feed, {&publisher}, NPFeedVerdict::Trusted, lastSigned},
      {"signed a second before the one accepted last",
       feed,
       {&publisher},
       NPFeedVerdict::Replayed,
       foundation::Date{lastSigned.secondsSince1970 + 1}},
  };
  for (const Case& c : cases) {
    std::optional<std::string> file;
    std::vector<std::string> signatures;
    for (const auto* signer : c.signers)
      signatures.push_back(*Ed25519::sign(signer->privateKeyPEM, c.manifest));
    if (!signatures.empty()) file = NPFeedTrust::signatureFileText(signatures);
    auto parsed = NPINI::initWithString(c.manifest);
    const NPFeedExpectation expected{here, c.notSignedBefore, now};
    EXPECT_EQ(NPFeedTrust::verify(c.manifest, file, *parsed, keys, expected), c.verdict) << c.what;
    // The rest is only read once the signature holds: an unsigned copy with another date says
    // nothing.
    if (file) {
      EXPECT_EQ(NPFeedTrust::verify(c.manifest + "\n", file, *parsed, keys, expected),
                NPFeedVerdict::SignatureInvalid)
          << c.what;
    }
  }
}

// The signature file: one signature per line, lines that hold none left out, and a bound on
// what is read at all.
TEST(FeedTrust, SignatureFileLines) {
  const std::string a(64, 'a'), b(64, 'b');
  const std::string lineA = foundation::base64EncodedString(a);
  const std::string lineB = foundation::base64EncodedString(b);
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> signatures;
  };
  const Case cases[] = {
      {"one line", lineA + "\n", {a}},
      {"no final line end", lineA, {a}},
      {"two lines, CR LF", lineA + "\r\n" + lineB + "\r\n", {a, b}},
      {"blanks and empty lines around", "\n  " + lineA + " \n\n" + lineB + "\n", {a, b}},
      {"a line that is no signature is left out", "junk\n" + lineB + "\n", {b}},
      {"a signature one byte short", foundation::base64EncodedString(a.substr(1)) + "\n", {}},
      {"two on one line", lineA + " " + lineB + "\n", {}},
      {"empty", "", {}},
      {"longer than a signature file",
       lineA + "\n" + std::string(NPSignatureFileMaximumBytes, '\n'),
       {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NPFeedTrust::signaturesFromFileText(c.text), c.signatures) << c.what;
  std::string many;
  for (std::size_t i = 0; i < NPSignatureFileMaximumLines + 2; ++i) many += lineB + "\n";
  EXPECT_EQ(NPFeedTrust::signaturesFromFileText(many).size(), NPSignatureFileMaximumLines);
}

// The record of the last accepted feed holds only for the address it came from.
TEST(FeedTrust, AcceptedRecordBelongsToItsAddress) {
  const foundation::Date t = *NPFeedTrust::parseISODate("2027-01-10T08:00:00Z");
  const std::string record = NPFeedTrust::acceptedRecordText(t, "https://u.example/a.ini");
  EXPECT_EQ(record, "2027-01-10T08:00:00Z https://u.example/a.ini\n");
  EXPECT_EQ(NPFeedTrust::notSignedBefore(record, "https://U.example/a.ini"), t);
  EXPECT_FALSE(NPFeedTrust::notSignedBefore(record, "https://u.example/b.ini"));
  for (const char* bad : {"", "2027-01-10 https://u.example/a.ini", "garbage"})
    EXPECT_FALSE(NPFeedTrust::notSignedBefore(bad, "https://u.example/a.ini")) << bad;
}

// With keys, packages come over https, or over http from this machine only; a new installer
// must carry one of the running installer's keys.
TEST(FeedTrust, WhatAnInstallerWithKeysDownloadsAndInstallsOverItself) {
  auto publisher = *Ed25519::generateKeyPair();
  auto next = *Ed25519::generateKeyPair();
  const std::string pub = Ed25519::publicKeyText(publisher.publicKey);
  const std::string nxt = Ed25519::publicKeyText(next.publicKey);
  const NPFeedKeys keys = NPFeedTrust::keysFromText(pub);
  const NPFeedKeys none;
  const std::pair<const char*, bool> urls[] = {
      {"https://cdn.example/app.zip", true},
      {"http://cdn.example/app.zip", false},
      {"HTTP://cdn.example/app.zip", false},
      {"ftp://cdn.example/app.zip", false},
      {"http://127.0.0.1:8080/app.zip", true},
      {"http://127.9.9.9/app.zip", true},
      {"http://[::1]:8080/app.zip", true},
      {"http://localhost/app.zip", true},
      {"http://128.0.0.1/app.zip", false},
      {"http://127.0.0.1.example/app.zip", false},
      {"not a url", false},
  };
  for (const auto& [url, allowed] : urls) {
    EXPECT_EQ(NPFeedTrust::packageAddressAllowed(url, keys), allowed) << url;
    EXPECT_TRUE(NPFeedTrust::packageAddressAllowed(url, none)) << url;
  }
  EXPECT_TRUE(NPFeedTrust::carriesOneOfKeys(pub, keys));
  EXPECT_TRUE(NPFeedTrust::carriesOneOfKeys(nxt + " " + pub, keys)) << "a rotation";
  EXPECT_FALSE(NPFeedTrust::carriesOneOfKeys(nxt, keys)) << "keys this installer never trusted";
  EXPECT_FALSE(NPFeedTrust::carriesOneOfKeys(std::nullopt, keys)) << "no keys: signatures off";
  EXPECT_FALSE(NPFeedTrust::carriesOneOfKeys("", keys));
  EXPECT_TRUE(NPFeedTrust::carriesOneOfKeys(std::nullopt, none));
}

TEST(FeedTrust, KeyTexts) {
  // A key text that is no key still makes signatures required, and then nothing verifies.
  std::vector<std::string> bad;
  NPFeedKeys damaged = NPFeedTrust::keysFromText("not-a-key", &bad);
  EXPECT_TRUE(damaged.required);
  EXPECT_TRUE(damaged.keys.empty());
  EXPECT_EQ(bad, std::vector<std::string>{"not-a-key"});
  EXPECT_FALSE(NPFeedTrust::keysFromText("  ").required);
  EXPECT_EQ(NPFeedTrust::signatureAddress("https://h/u/update_mac.ini?x=1"),
            "https://h/u/update_mac.ini.sig?x=1");
}

}  // namespace
