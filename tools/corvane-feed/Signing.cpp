// corvane-feed keygen --output DIR: a new publisher key pair.
//
// Writes DIR/feed-signing-key.pem (the Ed25519 private key, PKCS #8 PEM, mode 0600; never
// overwritten) and DIR/feed-signing-key.pub (the public key's text), and prints the public key's
// text, the form the installer's build setting CORVANE_FEED_PUBLIC_KEYS takes. DIR is made
// (mode 0700) when missing. Exit 0, 1 when a file exists already or cannot be written, 2 on usage.
#include "tools/corvane-feed/Signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "App/Model/NPINI.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Signature.h"
#include "tools/corvane-feed/Commands.h"

namespace {

std::string textOf(const foundation::Data& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Creates path with mode, failing when anything is there already (no link is followed).
bool writeNewFile(const std::string& path, const std::string& text, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    std::cerr << "corvane-feed keygen: cannot create " << path << ": " << std::strerror(errno)
              << (errno == EEXIST ? " (an existing key is never overwritten)" : "") << "\n";
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    std::cerr << "corvane-feed keygen: cannot write " << path << "\n";
    ::unlink(path.c_str());
  }
  return ok;
}

std::string dateText(foundation::Date date) {
  std::time_t t = static_cast<std::time_t>(date.secondsSince1970);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return text;
}

}  // namespace

std::optional<NPFeedKeys> publicKeysOption(const std::string& value) {
  std::string text = value;
  auto& fm = foundation::FileManager::defaultManager();
  if (fm.isRegularFile(value)) {
    auto bytes = fm.contentsAtPath(value);
    if (!bytes) {
      std::cerr << "corvane-feed: cannot read " << value << "\n";
      return std::nullopt;
    }
    text = textOf(*bytes);
  }
  // A private key handed over by mistake is refused without a word of it reaching the output
  // (which is often a CI log).
  if (text.find("PRIVATE KEY") != std::string::npos) {
    std::cerr << "corvane-feed: --public-key " << (text == value ? "(the value given)" : value)
              << " is a private key; give the public key (the .pub file of keygen) and keep the"
                 " private key secret\n";
    return std::nullopt;
  }
  std::vector<std::string> bad;
  NPFeedKeys keys = NPFeedTrust::keysFromText(text, &bad);
  for (const auto& word : bad) std::cerr << "corvane-feed: not a public key: " << word << "\n";
  if (keys.keys.empty()) {
    std::cerr << "corvane-feed: --public-key " << value << " holds no Ed25519 public key\n";
    return std::nullopt;
  }
  return keys;
}

bool reportSignature(const std::string& manifest, const std::optional<std::string>& signature,
                     const NPFeedKeys& keys) {
  auto parsed = NPINI::initWithString(manifest);
  const auto now = foundation::Date::now();
  const NPFeedVerdict verdict = NPFeedTrust::verify(manifest, signature, *parsed, keys, now);
  std::cout << "signature: " << NPFeedTrust::verdictText(verdict) << "\n";
  bool unreadable = false;
  if (auto expiry = NPFeedTrust::expiryOf(*parsed, &unreadable))
    std::cout << "expires: " << dateText(*expiry) << (now >= *expiry ? " (expired)" : "") << "\n";
  return verdict == NPFeedVerdict::Trusted;
}

std::optional<std::string> readPrivateKey(const std::string& path) {
  auto bytes = foundation::FileManager::defaultManager().contentsAtPath(path);
  if (!bytes) {
    std::cerr << "corvane-feed: cannot read the private key " << path << "\n";
    return std::nullopt;
  }
  std::string pem = textOf(*bytes);
  if (!foundation::Ed25519::publicKeyOfPrivateKey(pem)) {
    std::cerr << "corvane-feed: " << path << " holds no Ed25519 private key\n";
    return std::nullopt;
  }
  return pem;
}

int runKeygen(const FeedArguments& args) {
  if (args.size() != 2 || args[0] != "--output") {
    std::cerr << "usage: corvane-feed keygen --output DIR\n";
    return 2;
  }
  const std::string dir = args[1];
  if (!std::filesystem::is_directory(dir)) {
    if (::mkdir(dir.c_str(), 0700) != 0) {
      std::cerr << "corvane-feed keygen: cannot make " << dir << ": " << std::strerror(errno)
                << "\n";
      return 1;
    }
  }
  auto pair = foundation::Ed25519::generateKeyPair();
  if (!pair) {
    std::cerr << "corvane-feed keygen: the crypto library made no key\n";
    return 1;
  }
  const std::string privatePath = foundation::path::join(dir, "feed-signing-key.pem");
  const std::string publicPath = foundation::path::join(dir, "feed-signing-key.pub");
  const std::string publicText = foundation::Ed25519::publicKeyText(pair->publicKey);
  if (std::filesystem::exists(std::filesystem::symlink_status(publicPath))) {
    std::cerr << "corvane-feed keygen: " << publicPath
              << " exists (an existing key is never overwritten)\n";
    return 1;
  }
  if (!writeNewFile(privatePath, pair->privateKeyPEM, 0600)) return 1;
  if (!writeNewFile(publicPath, publicText + "\n", 0644)) return 1;
  std::cout << publicText << "\n";
  std::cerr << "private key: " << privatePath << " (keep it secret and backed up)\n"
            << "public key:  " << publicPath << "\n";
  return 0;
}
