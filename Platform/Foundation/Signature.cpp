/*
 * Makes Ed25519 key pairs, signs and verifies messages through OpenSSL, and converts public keys
 * to and from Base64 text. Private keys travel as PEM text and are parsed anew on each call, while
 * public keys and signatures are raw bytes. No state is shared between calls: every OpenSSL object
 * is owned by a smart pointer, so each early return frees it.
 */
#include "Platform/Foundation/Signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "Platform/Foundation/Base64.h"

namespace foundation {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
struct ContextDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Key privateKeyFromPEM(std::string_view pem) {
  // The BIO reads pem's bytes without copying them, so pem must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return nullptr;
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // The PEM reader accepts other key types, so an RSA key parses but is refused here.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

std::optional<Ed25519::PublicKey> rawPublicKey(EVP_PKEY* key) {
  Ed25519::PublicKey raw{};
  std::size_t length = raw.size();
  // length goes in as the room available and comes back as the bytes written.
  if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size())
    return std::nullopt;
  return raw;
}

}  // namespace

std::optional<Ed25519::KeyPair> Ed25519::generateKeyPair() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* made = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
    return std::nullopt;
  Key key(made);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // With no cipher given, the PEM text holds the private key unencrypted.
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::nullopt;
  char* text = nullptr;
  // text points into the BIO's own memory, so it must be copied before bio is freed; the returned
  // KeyPair does that.
  long length = BIO_get_mem_data(bio.get(), &text);
  auto publicKey = rawPublicKey(key.get());
  if (!publicKey || length <= 0) return std::nullopt;
  return KeyPair{std::string(text, static_cast<std::size_t>(length)), *publicKey};
}

std::optional<Ed25519::PublicKey> Ed25519::publicKeyOfPrivateKey(std::string_view privateKeyPEM) {
  Key key = privateKeyFromPEM(privateKeyPEM);
  if (!key) return std::nullopt;
  return rawPublicKey(key.get());
}

std::optional<std::string> Ed25519::sign(std::string_view privateKeyPEM, std::string_view message) {
  Key key = privateKeyFromPEM(privateKeyPEM);
  Context ctx(EVP_MD_CTX_new());
  // The digest argument must be null: Ed25519 hashes internally and takes the whole message in one
  // call, hence EVP_DigestSign without update steps.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return std::nullopt;
  std::string signature(kSignatureSize, '\0');
  std::size_t length = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != kSignatureSize)
    return std::nullopt;
  return signature;
}

bool Ed25519::verify(const PublicKey& publicKey, std::string_view message,
                     std::string_view signature) {
  if (signature.size() != kSignatureSize) return false;
  Key key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  Context ctx(EVP_MD_CTX_new());
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  // Compared with 1 because a mismatch gives 0 and other errors may give a negative value, which a
  // plain truth test would accept.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::string Ed25519::publicKeyText(const PublicKey& key) {
  return base64EncodedString(
      std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::optional<Ed25519::PublicKey> Ed25519::publicKeyFromText(std::string_view text) {
  auto bytes = base64DecodedBytes(text);
  // The exact size is required before the copy, since a longer input would run past the end of key
  // and a shorter one would leave zero bytes in it.
  if (!bytes || bytes->size() != kPublicKeySize) return std::nullopt;
  PublicKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace foundation
