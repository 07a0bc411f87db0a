// Ed25519 signatures of the platform (RFC 8032; OpenSSL EVP underneath).
//
// A publisher signs with a private key kept in a PEM file (PKCS #8, the library's standard form);
// the installer carries only the public key, as the Base64 text of its 32 raw bytes. Signatures
// are the 64 raw bytes, also carried as Base64 text. Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

struct Ed25519 {
  static constexpr std::size_t kPublicKeySize = 32;
  static constexpr std::size_t kSignatureSize = 64;
  using PublicKey = std::array<std::uint8_t, kPublicKeySize>;

  struct KeyPair {
    std::string privateKeyPEM;
    PublicKey publicKey{};
  };

  // A fresh key pair from the system's random source; absent when the library cannot make one.
  static std::optional<KeyPair> generateKeyPair();
  // The public key that belongs to a private key in PEM form; absent when the text holds no
  // Ed25519 private key.
  static std::optional<PublicKey> publicKeyOfPrivateKey(std::string_view privateKeyPEM);
  // The signature of message; absent when the text holds no Ed25519 private key.
  static std::optional<std::string> sign(std::string_view privateKeyPEM, std::string_view message);
  // True only when signature (64 raw bytes) is a valid signature of message by publicKey.
  static bool verify(const PublicKey& publicKey, std::string_view message,
                     std::string_view signature);

  // The text form of a public key (Base64 of the raw bytes, 44 characters) and back; absent for
  // a text that is not exactly such a key.
  static std::string publicKeyText(const PublicKey& key);
  static std::optional<PublicKey> publicKeyFromText(std::string_view text);
};

}  // namespace foundation
