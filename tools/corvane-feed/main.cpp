// corvane-feed: check, plan, build, verify and serve update feeds.
#include <iostream>
#include <map>
#include <string>

#include "Platform/Foundation/ProcessInfo.h"
#include "tools/corvane-feed/Commands.h"

namespace {

struct Command {
  int (*run)(const FeedArguments&);
  const char* synopsis;
  const char* summary;
};

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table{
      {"lint",
       {runLint, "lint FILE [--public-key KEYS]",
        "show the sections, items and rejected lines the installer reads; exit 1 on values\n"
        "                the installer can never use"}},
      {"plan",
       {runPlan,
        "plan --manifest FILE_OR_URL [--os X.Y.Z] [--installer-version V] [--history PLIST]\n"
        "       [--public-key KEYS] [--ca-file PEM]",
        "what the installer would offer and install on that system"}},
      {"build",
       {runBuild,
        "build DIR DESCRIPTION [--output FILE] [--sign KEY...] [--feed-url URL]\n"
        "        [--expires YYYY-MM-DD] [--rollout DAYSd]",
        "write the manifest of a folder of packages (URL, MD5, Bytes, versions)"}},
      {"sign",
       {runSign, "sign FILE --key KEY [--key KEY...] [--feed-url URL] [--expires YYYY-MM-DD]",
        "sign a manifest edited by hand, one signature line per key"}},
      {"verify",
       {runVerify, "verify MANIFEST_URL [--public-key KEYS] [--ca-file PEM] [--os X.Y.Z]",
        "fetch the manifest and every package it names and check each as the installer would"}},
      {"keygen",
       {runKeygen, "keygen --output DIR", "make a publisher key pair; prints the public key"}},
      {"serve",
       {runServe, "serve DIR [--port N]", "serve a feed folder on 127.0.0.1 to try it locally"}},
  };
  return table;
}

void usage(std::ostream& out) {
  out << "usage: corvane-feed COMMAND [ARGS]   (corvane-feed COMMAND --help for one)\n";
  for (const auto& [name, command] : commands())
    out << "  " << command.synopsis << "\n                " << command.summary << "\n";
  out << "  help, --help, --version\n";
}

}  // namespace

int main(int argc, char** argv) {
  foundation::ProcessInfo::setArguments(argc, argv);
  if (argc < 2) {
    usage(std::cerr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    usage(std::cout);
    return 0;
  }
  if (name == "--version") {
    std::cout << "corvane-feed " << CORVANE_FEED_VERSION << "\n";
    return 0;
  }
  auto it = commands().find(name);
  if (it == commands().end()) {
    std::cerr << "corvane-feed: unknown command " << name << "\n";
    usage(std::cerr);
    return 2;
  }
  FeedArguments args(argv + 2, argv + argc);
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << "usage: corvane-feed " << it->second.synopsis << "\n  " << it->second.summary
                << "\n(README.md, \"Publishing a feed\", has the details)\n";
      return 0;
    }
  }
  return it->second.run(args);
}
