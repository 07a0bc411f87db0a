// corvane-feed: check, plan, build and serve update feeds.
#include <iostream>
#include <map>
#include <string>

#include "Platform/Foundation/ProcessInfo.h"
#include "tools/corvane-feed/Commands.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: corvane-feed COMMAND [ARGS]\n"
         "  lint FILE [--public-key KEYS]\n"
         "                show the sections, items and rejected lines the installer reads\n"
         "  plan --manifest FILE_OR_URL [--os X.Y.Z] [--installer-version V] [--history PLIST]\n"
         "       [--public-key KEYS] [--ca-file PEM]\n"
         "                what the installer would offer and install on that system\n"
         "  build DIR DESCRIPTION [--output FILE] [--sign KEY...] [--feed-url URL]\n"
         "        [--expires YYYY-MM-DD]\n"
         "                write the manifest of a folder of packages (URL, MD5, Bytes, versions)\n"
         "  sign FILE --key KEY [--key KEY...] [--feed-url URL] [--expires YYYY-MM-DD]\n"
         "                sign a manifest edited by hand, one signature line per key\n"
         "  keygen --output DIR\n"
         "                make a publisher key pair; prints the public key\n"
         "  serve DIR [--port N]\n"
         "                serve a feed folder on 127.0.0.1 to try it locally\n";
}

}  // namespace

int main(int argc, char** argv) {
  foundation::ProcessInfo::setArguments(argc, argv);
  if (argc < 2) {
    usage(std::cerr);
    return 2;
  }
  const std::map<std::string, int (*)(const FeedArguments&)> commands{
      {"lint", runLint},   {"plan", runPlan},     {"build", runBuild},
      {"serve", runServe}, {"keygen", runKeygen}, {"sign", runSign}};
  std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    usage(std::cout);
    return 0;
  }
  auto it = commands.find(name);
  if (it == commands.end()) {
    std::cerr << "corvane-feed: unknown command " << name << "\n";
    usage(std::cerr);
    return 2;
  }
  return it->second(FeedArguments(argv + 2, argv + argc));
}
