// Shared set-up of the fault tests: the update tests' sandbox plus a server that misbehaves on
// purpose, an installed older application, and what the tests read back from the disk.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/integration/net/LocalServer.h"
#include "tests/integration/update/UpdateFixture.h"

namespace faulttest {

// Routes of the misbehaving server:
//   /endless              200, chunked, never ends
//   /huge                 200, announces 2 GiB, sends zeros at its own pace
//   /chunked/<name>       the body put under name, chunked (no length)
//   /length/<n>/<name>    the body put under name, announced as n bytes (what is sent is capped
//                         at n, the connection then closes)
//   /slow/<name>          the body put under name in 256 KiB pieces, 2 ms apart, with an ETag
//                         (ranges are answered); slowRanges() lists the Range of each request
//   /<name>               the body put under name
class HostileServer {
 public:
  HostileServer();
  std::string url(const std::string& path) const { return server_->url(path); }
  void put(const std::string& name, std::string bytes);
  std::vector<std::string> slowRanges();

 private:
  std::string body(const std::string& name);
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::vector<std::string> slowRanges_;
  std::unique_ptr<nettest::LocalServer> server_;
};

// Names directly inside folder, sorted; empty when it does not exist.
std::vector<std::string> namesIn(const std::string& folder);
std::string md5OfText(const std::string& bytes);

class FaultTest : public updatetest::UpdateTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Corvane.app version 3.0 in the Applications folder, with a payload file.
  void installOldApplication();
  // True when the installed application is version 3.0 or 3.1.0.12, each with its own payload.
  std::string installedApplicationState();
  // A zip of Corvane.app version 3.1.0.12 with payloadBytes of incompressible payload and
  // smallFiles tiny files besides (which make unpacking and copying take a while).
  std::string newApplicationZip(std::size_t payloadBytes = 64 * 1024, int smallFiles = 0);
  // The manifest for one application package section: URL, MD5 and Bytes as given.
  std::string applicationManifest(const std::string& url, const std::string& md5,
                                  const std::string& bytes) const;

  HostileServer& hostile() { return *hostile_; }

 private:
  std::unique_ptr<HostileServer> hostile_;
};

}  // namespace faulttest
