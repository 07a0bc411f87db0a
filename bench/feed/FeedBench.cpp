// bench_feed: the engine's side of the signed-feed benchmarks; bench/feed/run-feed-bench runs it
// beside sha256sum and md5sum and prints the comparison.
//
//   bench_feed verify MIB ROUNDS      signature check of a MIB-MiB manifest (made and signed
//                                     here), ROUNDS times: median, min and max
//   bench_feed sha256 FILE            SHA-256 of FILE
//   bench_feed both FILE              MD5 and SHA-256 of FILE in one read
//   bench_feed run MANIFEST_URL BUNDLE
//                                     check, then a whole section update run, as the installer
//                                     bundle BUNDLE (its Info.plist says whether it has keys)
//
// Each prints "seconds=<wall time>" of the timed work and exits non-zero when the work failed.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "App/Model/NPFeedTrust.h"
#include "App/Model/NPUpdateHelper.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/Signature.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

dispatch::RunLoopMainQueue& mainLoop() {
  return static_cast<dispatch::RunLoopMainQueue&>(dispatch::MainQueue::main());
}

// A manifest of about mib MiB: module package sections as a large feed would list them.
std::string largeManifest(std::size_t mib) {
  std::string text =
      "[Feed]\nExpires=2999-01-01\nSigned=2027-01-01T00:00:00Z\nAddress=https://updates.example/"
      "update_mac.ini\n";
  for (int i = 0; text.size() < mib * 1024 * 1024; ++i) {
    const std::string n = std::to_string(i);
    text += "[Mac_Module_M" + n + "_1.0." + n + "]\nURL=https://updates.example/m/" + n +
            ".zip\nMD5=" + std::string(32, 'a') + "\nSHA256=" + std::string(64, 'b') +
            "\nBytes=123456\nLatestVersion=1.0." + n + "\n";
  }
  return text;
}

int verify(std::size_t mib, int rounds) {
  const std::string manifest = largeManifest(mib);
  auto key = *foundation::Ed25519::generateKeyPair();
  const std::string signature =
      NPFeedTrust::signatureFileText(*foundation::Ed25519::sign(key.privateKeyPEM, manifest));
  NPFeedKeys keys;
  keys.required = true;
  keys.keys = {key.publicKey};
  const auto parsed = NPINI::initWithString(manifest);
  std::vector<double> times;
  bool ok = true;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    ok = ok && NPFeedTrust::verify(manifest, signature, *parsed, keys,
                                   {std::nullopt, std::nullopt, foundation::Date::now()}) ==
                   NPFeedVerdict::Trusted;
    times.push_back(since(start));
  }
  std::sort(times.begin(), times.end());
  std::cout << "manifest_bytes=" << manifest.size() << "\nmedian=" << times[times.size() / 2]
            << "\nmin=" << times.front() << "\nmax=" << times.back() << "\n";
  return ok ? 0 : 1;
}

bool updateRun(const std::string& manifest) {
  auto engine = NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(manifest));
  bool launched = false;
  engine->setTerminateHandler([&] { launched = true; });
  std::optional<NPSectionList> found;
  foundation::ErrorPtr checkError;
  engine->checkUpdateWithcompletionHandler([&](const NPSectionList& list,
                                               foundation::ErrorPtr error,
                                               const std::optional<foundation::Dictionary>&) {
    found = list;
    checkError = error;
  });
  mainLoop().runUntil([&] { return found.has_value(); }, std::chrono::minutes(1));
  if (!found || found->empty()) {
    std::cerr << "nothing to install " << foundation::format("%@", checkError) << "\n";
    return false;
  }
  bool done = false;
  foundation::ErrorPtr failure;
  engine->updateWithSections(
      *found, nullptr,
      [&](const foundation::Dictionary&, foundation::ErrorPtr error, const foundation::Value&) {
        failure = error;
        done = true;
      });
  mainLoop().runUntil([&] { return done; }, std::chrono::hours(1));
  if (failure) std::cerr << failure->description() << "\n";
  return done && !failure && launched;
}

}  // namespace

int main(int argc, char** argv) {
  foundation::ProcessInfo::setArguments(argc, argv);
  dispatch::MainQueue::install(std::make_shared<dispatch::RunLoopMainQueue>());
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "verify")
    return verify(std::stoul(args[1]), std::stoi(args[2]));
  const auto start = Clock::now();
  if (args.size() == 2 && args[0] == "sha256") {
    auto digest = foundation::sha256OfFileAtPath(args[1]);
    std::cout << "seconds=" << since(start) << "\nsha256=" << digest.value_or("unreadable") << "\n";
    return digest ? 0 : 1;
  }
  if (args.size() == 2 && args[0] == "both") {
    auto digests = foundation::PackageDigests::ofFileAtPath(args[1]);
    std::cout << "seconds=" << since(start) << "\n";
    if (!digests) return 1;
    std::cout << "md5=" << digests->md5 << "\nsha256=" << digests->sha256 << "\n";
    return 0;
  }
  if (args.size() == 3 && args[0] == "run") {
    foundation::Bundle::setMainBundlePath(args[2]);
    bool ok = updateRun(args[1]);
    std::cout << "seconds=" << since(start) << "\n";
    return ok ? 0 : 1;
  }
  std::cerr << "usage: bench_feed verify MIB ROUNDS | sha256 FILE | both FILE |"
               " run MANIFEST_URL BUNDLE\n";
  return 2;
}
