// corvane-feed lint FILE [--public-key KEYS]: shows exactly what the installer reads from a
// manifest.
//
// Prints every section as "[name]" and its items as "key=value" in file order, then every line
// the installer's parser rejects, as the parser reports it, then one line with the kind number
// of each section. With --public-key, then whether FILE.sig is a valid signature of FILE by one
// of the keys, as an installer built with them would judge it ("signature: ...", and the
// feed's signing time, addresses and expiry; a warning for a feed without expiry). The
// address is not compared: a file has none. Exit 0 when the manifest has at least one section (and,
// with --public-key, is trusted), 1 otherwise, 2 on usage.
#include <iostream>
#include <memory>

#include "App/Model/NPINI.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Log.h"
#include "tools/corvane-feed/Commands.h"
#include "tools/corvane-feed/Signing.h"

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
  std::cout << "kinds:";
  for (const auto& section : ini->sections())
    std::cout << " " << NPUpdateHelper::typeOfSection(*section);
  std::cout << "\n";
  if (ini->sections().empty()) {
    std::cerr << "corvane-feed: " << file
              << " has no sections (empty, not UTF-8, or no line is a [section] header)\n";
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
