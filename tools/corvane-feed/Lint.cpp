// corvane-feed lint FILE [--public-key KEYS]: shows exactly what the installer reads from a
// manifest.
//
// Prints every section as "[name]" and its items as "key=value" in file order, then every line
// the installer's parser rejects, as the parser reports it, then one line with the kind number
// of each section, then every value the installer can never use ("error: line N: ..."): an
// application index line that is no "LatestVersion_X.Y=SECTION" (a blank before the "=", an
// empty value, a section the manifest lacks), and in package sections a "URL" the HTTP client
// refuses, an "MD5" that is not 32 lower-case hexadecimal digits, a "SHA256" that is not 64,
// a "Bytes" that is no positive decimal number, a rollout window that does not read, a delta
// offer whose values do not read (App/Model/NPDeltaOffer.h). Then one line per delta offer
// ("delta SECTION from V: N bytes, URL"). With
// --public-key, then whether FILE.sig is a valid signature of FILE by one
// of the keys, as an installer built with them would judge it ("signature: ...", and the
// feed's signing time, addresses and expiry; a warning for a feed without expiry; the address
// is not compared: a file has none). Exit 0 when the manifest has at least one section and no
// unusable value (and, with --public-key, is trusted), 1 otherwise, 2 on usage.
#include <algorithm>
#include <iostream>
#include <memory>

#include "App/Model/NPDeltaOffer.h"
#include "App/Model/NPINI.h"
#include "App/Model/NPRollout.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Net/RequestURL.h"
#include "tools/corvane-feed/Commands.h"
#include "tools/corvane-feed/Signing.h"

namespace {

bool isHex(std::string_view text, std::size_t digits) {
  return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool isPositiveNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
         text.find_first_not_of('0') != std::string::npos;
}

std::string_view trimmed(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

// The values of text that no installer can use, each with its line number (from 1, as an
// editor counts them).
std::vector<std::string> unusableValues(const std::string& text, const NPINI& ini) {
  std::vector<std::string> problems;
  std::string section;
  std::size_t number = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = trimmed(std::string_view(text).substr(start, end - start));
    start = end + 1;
    ++number;
    auto problem = [&](const std::string& what) {
      problems.push_back("line " + std::to_string(number) + ": " + what);
    };
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    auto eq = line.find('=');
    if (section.empty() || eq == std::string_view::npos) continue;
    const std::string key(line.substr(0, eq)), value(line.substr(eq + 1));
    const auto kind = NPUpdateHelper::typeOfSection(*NPINISection::initWithName(section, {}));
    if (kind == NPSectionTypeApplication && key.starts_with("LatestVersion")) {
      if (key != trimmed(key) || value != trimmed(value))
        problem("\"" + std::string(line) + "\" has a blank beside the \"=\"; the installer " +
                "reads the key and value with it and never matches them");
      else if (value.empty())
        problem(key + " names no section");
      else if (!ini.sectionWithName(value))
        problem(key + "=" + value + " names a section the manifest lacks");
      continue;
    }
    const bool package = kind == NPSectionTypeInstallerPackage ||
                         kind == NPSectionTypeApplicationPackage ||
                         kind == NPSectionTypeModulePackage || kind == NPSectionTypeDeviceXML ||
                         kind == NPSectionTypeDeviceIcon || kind == NPSectionTypeSmartCards ||
                         kind == NPSectionTypeNotificationCards;
    if (!package) continue;
    if (key == "URL") {
      if (auto error = net::checkRequestURL(value))
        problem("URL=" + value + " is no address the installer downloads from (" +
                error->localizedDescription() + ")");
    } else if (key == "MD5" && !isHex(value, 32)) {
      problem("MD5=" + value + " is not 32 lower-case hexadecimal digits");
    } else if (key == "SHA256" && !isHex(value, 64)) {
      problem("SHA256=" + value + " is not 64 lower-case hexadecimal digits");
    } else if (key == "Bytes" && !isPositiveNumber(value)) {
      problem("Bytes=" + value + " is no positive decimal number of bytes");
    } else if (key == NPRolloutStartKey || key == NPRolloutDaysKey) {
      std::string why;
      auto probe = NPINISection::initWithName(section);
      probe->addItemWithKey(key, value);
      probe->addItemWithKey(key == NPRolloutStartKey ? NPRolloutDaysKey : NPRolloutStartKey,
                            key == NPRolloutStartKey ? "1" : "2000-01-01");
      if (!NPRollout::windowOfSection(*probe, &why)) problem(why);
    }
  }
  // Delta offers, whole per section: every version's three keys and the tree's digest.
  for (const auto& section : ini.sections()) {
    for (const auto& item : section->items()) {
      for (const char* prefix : {NPDeltaBytesKeyPrefix, NPDeltaSHA256KeyPrefix}) {
        const std::string_view p = prefix;
        if (item.key().starts_with(p) &&
            !section->valueForKey(NPDeltaKeyPrefix + std::string(item.key().substr(p.size()))))
          problems.push_back("[" + section->name() + "] " + std::string(item.key()) +
                             " without its Delta_ line");
      }
    }
    for (const auto& version : NPDeltaOffer::offeredVersions(*section)) {
      std::string problem;
      if (!NPDeltaOffer::offerOfSection(*section, version, &problem))
        problems.push_back("[" + section->name() + "] " + problem);
    }
  }
  return problems;
}

}  // namespace

int runLint(const FeedArguments& args) {
  if (!(args.size() == 1 || (args.size() == 3 && args[1] == "--public-key"))) {
    std::cerr << "usage: corvane-feed lint FILE [--public-key KEYS]\n";
    return 2;
  }
  const std::string& file = args[0];
  std::optional<NPFeedKeys> keys;
  if (args.size() == 3 && !(keys = publicKeysOption(args[2]))) return 2;
  if (!foundation::FileManager::defaultManager().isRegularFile(file)) {
    std::cerr << "corvane-feed: cannot read " << file << "\n";
    return 1;
  }
  auto capture = std::make_shared<foundation::LogCapture>();
  foundation::Log::addOutput(capture, foundation::LogFlagError);
  auto ini = NPINI::initWithContentOfFile(file);
  foundation::Log::flush();
  foundation::Log::removeOutput(capture);

  for (const auto& section : ini->sections()) {
    std::cout << "[" << section->name() << "]\n";
    for (const auto& item : section->items())
      std::cout << item.key() << "=" << item.value() << "\n";
  }
  for (const auto& line : capture->lines()) std::cout << line.message << "\n";
  for (const auto& section : ini->sections())
    for (const auto& version : NPDeltaOffer::offeredVersions(*section))
      if (auto offer = NPDeltaOffer::offerOfSection(*section, version))
        std::cout << "delta " << section->name() << " from " << version << ": " << offer->bytes
                  << " bytes, " << offer->url << "\n";
  std::cout << "kinds:";
  for (const auto& section : ini->sections())
    std::cout << " " << NPUpdateHelper::typeOfSection(*section);
  std::cout << "\n";
  if (ini->sections().empty()) {
    std::cerr << "corvane-feed: " << file
              << " has no sections (empty, not UTF-8, or no line is a [section] header)\n";
    return 1;
  }
  std::vector<std::string> problems;
  if (auto bytes = foundation::FileManager::defaultManager().contentsAtPath(file))
    problems = unusableValues(
        std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), *ini);
  for (const auto& problem : problems) std::cerr << "error: " << problem << "\n";
  if (!problems.empty()) {
    std::cerr << "corvane-feed: " << file << ": " << problems.size()
              << " value(s) the installer cannot use\n";
    return 1;
  }
  if (keys) {
    auto& fm = foundation::FileManager::defaultManager();
    auto text = [](const foundation::Data& d) {
      return std::string(reinterpret_cast<const char*>(d.data()), d.size());
    };
    auto manifest = fm.contentsAtPath(file);
    auto signature = fm.contentsAtPath(file + NPSignatureSuffix);
    if (!reportSignature(manifest ? text(*manifest) : std::string(),
                         signature ? std::optional(text(*signature)) : std::nullopt, *keys,
                         std::nullopt))
      return 1;
  }
  return 0;
}
