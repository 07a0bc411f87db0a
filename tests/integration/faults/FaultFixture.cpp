#include "tests/integration/faults/FaultFixture.h"

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "App/Model/NPSettingsKeys.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace faulttest {

namespace {

// The whole binary and its children run under an address-space cap: an endless body that were
// kept in memory would end the test with an allocation failure instead of eating the machine.
const bool capped = [] {
  // 3 GiB as both soft and hard limit; child processes inherit it. The shift is done in size_t
  // because 3 << 30 does not fit in an int.
  rlimit limit{std::size_t{3} << 30, std::size_t{3} << 30};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}();

// The standard fixes the output of mt19937, so the same seed and size give the same bytes in every
// process. A longer payload starts with the shorter one of the same seed.
std::string payload(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(bytes, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

// Used both for installing and for checking the old application; the two must agree or an
// untouched one would count as broken.
constexpr std::size_t kOldPayload = 32 * 1024;

}  // namespace

HostileServer::HostileServer() {
  nettest::clearProxyEnvironment();
  server_ = std::make_unique<nettest::LocalServer>([this](httplib::Server& s) {
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t, httplib::DataSink& sink) {
                                         static const std::string block(64 * 1024, 'x');
                                         return sink.write(block.data(), block.size());
                                       });
    });
    s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(std::size_t{2} << 30, "text/plain",
                               [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 static const std::string block(64 * 1024, '\n');
                                 return sink.write(block.data(), block.size());
                               });
    });
    s.Get(R"(/chunked/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto bytes = std::make_shared<std::string>(body(req.matches[1]));
      res.set_chunked_content_provider(
          "application/octet-stream", [bytes](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= bytes->size()) {
              sink.done();
              return true;
            }
            std::size_t n = std::min<std::size_t>(64 * 1024, bytes->size() - offset);
            return sink.write(bytes->data() + offset, n);
          });
    });
    s.Get(R"(/length/(\d+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto bytes = std::make_shared<std::string>(body(req.matches[2]));
      const std::size_t announced = std::stoul(req.matches[1]);
      res.set_content_provider(
          announced, "application/octet-stream",
          [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= bytes->size()) return false;  // shorter than announced: drop
            std::size_t n = std::min(length, bytes->size() - offset);
            return sink.write(bytes->data() + offset, n);
          });
    });
    s.Get(R"(/slow/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      auto bytes = std::make_shared<std::string>(body(req.matches[1]));
      {
        std::lock_guard lock(mutex_);
        slowRanges_.push_back(req.get_header_value("Range"));
      }
      // A validator, as a static file server gives one, so a download can be continued (the
      // library answers the range itself).
      res.set_header("ETag", "\"" + md5OfText(*bytes) + "\"");
      res.set_content_provider(
          bytes->size(), "application/octet-stream",
          [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::size_t n = std::min({length, bytes->size() - offset, std::size_t{256 * 1024}});
            return sink.write(bytes->data() + offset, n);
          });
    });
    s.Get(R"(/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content(body(req.matches[1]), "application/octet-stream");
    });
  });
}

std::vector<std::string> HostileServer::slowRanges() {
  std::lock_guard lock(mutex_);
  return slowRanges_;
}

void HostileServer::put(const std::string& name, std::string bytes) {
  std::lock_guard lock(mutex_);
  bodies_[name] = std::move(bytes);
}

// Returns a copy, so the lock is not held while sending. An unknown name gives an empty body,
// which the plain route serves as an empty 200 and not as a 404.
std::string HostileServer::body(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = bodies_.find(name);
  return it == bodies_.end() ? std::string() : it->second;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code keeps a missing folder from throwing; the loop then has nothing to visit.
  // Directory order is unspecified, hence the sort before tests compare the list.
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string md5OfText(const std::string& bytes) {
  foundation::MD5Digest digest;
  digest.update(bytes.data(), bytes.size());
  return foundation::MD5Digest::hexString(digest.finish());
}

void FaultTest::SetUp() {
  ASSERT_TRUE(capped) << "the address-space cap could not be set";
  UpdateTest::SetUp();
  hostile_ = std::make_unique<HostileServer>();
}

// The server stops before the base class clears up what the test used.
void FaultTest::TearDown() {
  hostile_.reset();
  UpdateTest::TearDown();
}

void FaultTest::installOldApplication() {
  // Clears the whole bundle first, so no file of a previously installed version survives in it.
  fs::remove_all(installedApp());
  updatetest::makeBundle(installedApp(), NPApplicationBundleIdentifier, "3.0");
  testsupport::writeFile(installedApp() + "/Contents/Resources/payload.bin",
                         payload(kOldPayload, 30));
}

std::string FaultTest::installedApplicationState() {
  const std::string app = installedApp();
  if (!updatetest::exists(app)) return "missing";
  auto version = updatetest::bundleVersion(app).value_or("no version");
  const std::string bytes = testsupport::readFile(app + "/Contents/Resources/payload.bin");
  if (version == "3.0" && bytes == payload(kOldPayload, 30)) return "3.0";
  if (version == "3.1.0.12" && !bytes.empty() && bytes == payload(bytes.size(), 31) &&
      updatetest::exists(app + "/Contents/MacOS/Corvane"))
    return "3.1.0.12";
  return "broken (" + version + ", payload of " + std::to_string(bytes.size()) + " bytes)";
}

std::string FaultTest::newApplicationZip(std::size_t payloadBytes, int smallFiles) {
  const std::string dir = testsupport::makeTempDir("new-app");
  foundation::FileManager::defaultManager().copyItemAtPath(updatetest::sampleAppBundle(),
                                                           dir + "/Corvane.app");
  testsupport::writeFile(dir + "/Corvane.app/Contents/Resources/payload.bin",
                         payload(payloadBytes, 31));
  if (smallFiles > 0) {
    const std::string many = dir + "/Corvane.app/Contents/Resources/many";
    fs::create_directories(many);
    // Each file holds its own number as text.
    for (int i = 0; i < smallFiles; ++i) std::ofstream(many + "/" + std::to_string(i)) << i;
  }
  // The sample bundle has to carry this version, because the manifest and the state check both
  // name it. EXPECT is used here since ASSERT cannot return from a function that gives back a
  // string.
  EXPECT_EQ(updatetest::bundleVersion(dir + "/Corvane.app"), "3.1.0.12");
  // Stored, not deflated: the payload is random anyway, and unpacking stays quick.
  const std::string archive = dir + "/app.zip";
  // Run from inside dir, so the archive's paths start at Corvane.app; -y keeps symbolic links as
  // links.
  EXPECT_EQ(testsupport::run("cd '" + dir + "' && zip -qry0 app.zip Corvane.app"), 0);
  return testsupport::readFile(archive);
}

std::string FaultTest::applicationManifest(const std::string& url, const std::string& md5,
                                           const std::string& bytes) const {
  // The first section names the latest package, and the second, under that very name, says where
  // to get it. The two names must match.
  std::string text =
      "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.1.0.12\n"
      "[Mac_Application_3.1.0.12]\nURL=" +
      url + "\nMD5=" + md5 + "\n";
  // An empty string leaves the line out altogether. As text, the size can also be one that does
  // not fit the package.
  if (!bytes.empty()) text += "Bytes=" + bytes + "\n";
  return text;
}

}  // namespace faulttest
