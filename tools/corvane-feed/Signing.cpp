// corvane-feed keygen --output DIR: a new publisher key pair.
//
// Writes DIR/feed-signing-key.pem (the Ed25519 private key, PKCS #8 PEM, mode 0600; never
// overwritten) and DIR/feed-signing-key.pub (the public key's text), and prints the public key's
// text, the form the installer's build setting CORVANE_FEED_PUBLIC_KEYS takes. DIR is made
// (mode 0700) when missing. Exit 0, 1 when a file exists already or cannot be written, 2 on usage.
//
// corvane-feed sign FILE --key KEY [--key KEY...] [--feed-url URL] [--expires DATE]: signs a
// manifest edited by hand. "[Feed]" gets "Signed=" (now), and "Address=" and "Expires=" when
// given; FILE is rewritten with them and FILE.sig holds one signature line per key, so a feed
// can be signed by the old and the new key during a rotation. The feed must name its address
// (in FILE or by --feed-url). Without an expiry it warns. Exit 0, 1 on a problem, 2 on usage.
#include "tools/corvane-feed/Signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "App/Model/NPINI.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Signature.h"
#include "Platform/Foundation/URL.h"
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
  // The mode given to open is cut down by the umask; under umask 077 a 0644 file would come out as
  // 0600. fchmod sets the exact bits before any text is written.
  bool ok = ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    // write may take only part of the text, so done counts the bytes accepted and the next pass
    // goes on from there. An interrupted call is repeated with done unchanged; a return of 0
    // counts as failure, which keeps the loop from spinning.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The call stands left of && so that it runs even after an earlier failure; written the other
  // way round for close, the descriptor would stay open. Errors that show up only at fsync or
  // close also make the result false.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    std::cerr << "corvane-feed keygen: cannot write " << path << "\n";
    ::unlink(path.c_str());
  }
  return ok;
}

std::string trimmedLine(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() &&
         (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return std::string(line);
}

// The key of a key=value line, trimmed; empty for other lines.
std::string keyOfLine(const std::string& line) {
  const auto eq = line.find('=');
  return eq == std::string::npos ? "" : trimmedLine(line.substr(0, eq));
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
                     const NPFeedKeys& keys, const std::optional<std::string>& address) {
  auto parsed = NPINI::initWithString(manifest);
  const auto now = foundation::Date::now();
  const NPFeedVerdict verdict =
      NPFeedTrust::verify(manifest, signature, *parsed, keys, {address, std::nullopt, now});
  std::cout << "signature: " << NPFeedTrust::verdictText(verdict) << "\n";
  if (auto signedAt = NPFeedTrust::signingTimeOf(*parsed))
    std::cout << "signed: " << NPFeedTrust::timeText(*signedAt) << "\n";
  for (const auto& published : NPFeedTrust::addressesOf(*parsed))
    std::cout << "address: " << published << "\n";
  bool unreadable = false;
  auto expiry = NPFeedTrust::expiryOf(*parsed, &unreadable);
  if (expiry)
    std::cout << "expires: " << NPFeedTrust::timeText(*expiry)
              << (now >= *expiry ? " (expired)" : "") << "\n";
  else if (verdict == NPFeedVerdict::Trusted)
    std::cerr << "warning: the feed has no Expires in [Feed]: a copy of it can be replayed to "
                 "installers for ever\n";
  return verdict == NPFeedVerdict::Trusted;
}

std::string stampFeed(const std::string& manifest, const FeedStamp& stamp) {
  std::vector<std::pair<std::string, std::string>> values{
      {NPFeedSignedKey, NPFeedTrust::timeText(stamp.signedAt)}};
  if (stamp.address) values.emplace_back(NPFeedAddressKey, *stamp.address);
  if (stamp.expires) values.emplace_back(NPFeedExpiresKey, *stamp.expires);
  const std::string header = "[" + std::string(NPFeedSectionName) + "]";

  // Lines with their ends, so every byte not replaced stays as it was.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < manifest.size();) {
    auto end = manifest.find('\n', at);
    end = end == std::string::npos ? manifest.size() : end + 1;
    lines.push_back(manifest.substr(at, end - at));
    at = end;
  }
  auto feed = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return trimmedLine(l) == header; });
  if (feed == lines.end()) {
    std::string text = header + "\n";
    for (const auto& [key, value] : values) text += key + "=" + value + "\n";
    return text + "\n" + manifest;
  }
  const std::string end = feed->size() >= 2 && feed->ends_with("\r\n") ? "\r\n" : "\n";
  std::string added;
  for (auto it = feed + 1; it != lines.end() && trimmedLine(*it).rfind('[', 0) != 0; ++it) {
    const std::string key = keyOfLine(*it);
    for (auto v = values.begin(); v != values.end(); ++v) {
      if (v->first != key) continue;
      *it = v->first + "=" + v->second + (it->ends_with("\n") ? end : "");
      values.erase(v);
      break;
    }
  }
  for (const auto& [key, value] : values) added += key + "=" + value + end;
  if (!feed->ends_with("\n")) *feed += end;
  *feed += added;
  std::string text;
  for (const auto& line : lines) text += line;
  return text;
}

std::optional<std::string> signatureFileOf(const std::string& manifest,
                                           const std::vector<std::string>& privateKeys) {
  std::vector<std::string> signatures;
  for (const auto& key : privateKeys) {
    auto signature = foundation::Ed25519::sign(key, manifest);
    if (!signature) return std::nullopt;
    signatures.push_back(std::move(*signature));
  }
  return NPFeedTrust::signatureFileText(signatures);
}

std::optional<std::string> readPrivateKey(const std::string& path) {
  auto bytes = foundation::FileManager::defaultManager().contentsAtPath(path);
  if (!bytes) {
    std::cerr << "corvane-feed: cannot read the private key " << path << "\n";
    return std::nullopt;
  }
  std::string pem = textOf(*bytes);
  // Deriving the public key serves as the test of the PEM text; the derived key is dropped and the
  // text is returned unchanged.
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
  // mkdir makes one level only, so a missing parent is an error, as is a plain file of that name.
  // A folder already there keeps its own mode.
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
  // Checked before the private key is written, so a leftover public file does not cause a new
  // private key without its partner. symlink_status looks at the link itself, so a dangling link
  // counts as taken too.
  if (std::filesystem::exists(std::filesystem::symlink_status(publicPath))) {
    std::cerr << "corvane-feed keygen: " << publicPath
              << " exists (an existing key is never overwritten)\n";
    return 1;
  }
  if (!writeNewFile(privatePath, pair->privateKeyPEM, 0600)) return 1;
  if (!writeNewFile(publicPath, publicText + "\n", 0644)) return 1;
  // Standard output gets the key text alone, so a script can capture it; the paths go to standard
  // error.
  std::cout << publicText << "\n";
  std::cerr << "private key: " << privatePath << " (keep it secret and backed up)\n"
            << "public key:  " << publicPath << "\n";
  return 0;
}

int runSign(const FeedArguments& args) {
  std::vector<std::string> positional, keyFiles;
  std::optional<std::string> address, expires;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--key" && i + 1 < args.size())
      keyFiles.push_back(args[++i]);
    else if (args[i] == "--feed-url" && i + 1 < args.size())
      address = args[++i];
    else if (args[i] == "--expires" && i + 1 < args.size())
      expires = args[++i];
    else
      positional.push_back(args[i]);
  }
  if (positional.size() != 1 || keyFiles.empty()) {
    std::cerr << "usage: corvane-feed sign FILE --key KEY [--key KEY...] [--feed-url URL]"
                 " [--expires YYYY-MM-DD]\n";
    return 2;
  }
  if (expires && !NPFeedTrust::parseISODate(*expires)) {
    std::cerr << "corvane-feed sign: --expires takes YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ, not "
              << *expires << "\n";
    return 2;
  }
  if (address && !foundation::URL::URLWithString(*address)) {
    std::cerr << "corvane-feed sign: --feed-url " << *address << " is no URL\n";
    return 2;
  }
  std::vector<std::string> keys;
  for (const auto& file : keyFiles) {
    auto key = readPrivateKey(file);
    if (!key) return 1;
    keys.push_back(std::move(*key));
  }
  const std::string& file = positional[0];
  auto& fm = foundation::FileManager::defaultManager();
  auto bytes = fm.isRegularFile(file) ? fm.contentsAtPath(file) : std::nullopt;
  if (!bytes) {
    std::cerr << "corvane-feed sign: cannot read " << file << "\n";
    return 1;
  }
  const std::string manifest =
      stampFeed(textOf(*bytes), {foundation::Date::now(), address, expires});
  auto parsed = NPINI::initWithString(manifest);
  if (parsed->sections().empty()) {
    std::cerr << "corvane-feed sign: " << file << " has no sections\n";
    return 1;
  }
  if (NPFeedTrust::addressesOf(*parsed).empty()) {
    std::cerr << "corvane-feed sign: " << file
              << " names no Address in [Feed]; give the manifest's address with --feed-url\n";
    return 1;
  }
  bool unreadable = false;
  if (!NPFeedTrust::expiryOf(*parsed, &unreadable) && !unreadable)
    std::cerr << "warning: no --expires: a copy of this feed can be replayed to installers for "
                 "ever\n";
  auto signatures = signatureFileOf(manifest, keys);
  if (!signatures) {
    std::cerr << "corvane-feed sign: cannot sign\n";
    return 1;
  }
  foundation::ErrorPtr error;
  const std::string signatureFile = file + NPSignatureSuffix;
  if (!fm.writeAtomically(file, manifest, &error) ||
      !fm.writeAtomically(signatureFile, *signatures, &error)) {
    std::cerr << "corvane-feed sign: " << error->description() << "\n";
    return 1;
  }
  std::cout << "wrote " << file << "\nwrote " << signatureFile << " (" << keys.size()
            << (keys.size() == 1 ? " signature" : " signatures") << ")\n";
  return 0;
}
