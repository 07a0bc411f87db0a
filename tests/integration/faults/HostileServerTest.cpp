// A server that answers wrongly, the way broken and hostile ones do: manifests that never end
// or that are no manifest, package bodies that disagree with their published size, URLs that
// cannot be parsed. Every case fails the run with a clear error, starts nothing and leaves the
// installed application as it was.
#include <filesystem>

#include "App/Model/NPUpdateHelperErrors.h"
#include "Platform/Foundation/SearchPaths.h"
#include "tests/integration/faults/FaultFixture.h"
#include "tests/support/Sandbox.h"

namespace faulttest {
namespace {

using updatetest::mainLoop;

std::string temporaryFolder() {
  return foundation::SearchPaths::temporaryDirectory();
}

class HostileServerTest : public FaultTest {};

TEST_F(HostileServerTest, NoUsableManifestIsTheConnectionErrorAndStartsNothing) {
  hostile().put("portal.html", "<html><body>Please log in to the hotel network</body></html>");
  hostile().put("garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  hostile().put("empty", "");
  struct Case {
    const char* what;
    const char* path;
  } cases[] = {
      {"endless body", "/endless"},
      {"2 GiB announced", "/huge"},
      {"captive portal page", "/portal.html"},
      {"binary garbage", "/garbage"},
      {"empty 200", "/empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto engine =
        NPUpdateHelper::initWithUpdateURL(foundation::URL::URLWithString(hostile().url(c.path)));
    engine->setTerminateHandler([this] { ++terminations; });
    bool called = false;
    NPSectionList list{nullptr};
    foundation::ErrorPtr error;
    engine->checkUpdateWithcompletionHandler(
        [&](const NPSectionList& l, foundation::ErrorPtr e, const auto&) {
          list = l;
          error = e;
          called = true;
        });
    ASSERT_TRUE(mainLoop().runUntil([&] { return called; }, std::chrono::seconds(60)));
    mainLoop().drain();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSURLErrorDomain);
    EXPECT_EQ(error->code(), NPConnectionErrorCode);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(terminations, 0) << "nothing is handed over";
    // On disk: no cached manifest, nothing in the temporary folder.
    EXPECT_FALSE(updatetest::exists(NPUpdateHelper::cachedManifestPath()));
    EXPECT_EQ(namesIn(temporaryFolder()), std::vector<std::string>{});
  }
}

TEST_F(HostileServerTest, PackageBodiesMustHaveTheirPublishedSize) {
  installOldApplication();
  const std::string zip = newApplicationZip();
  hostile().put("app.zip", zip);
  hostile().put("portal.html", "<html><body>Please log in</body></html>");
  const std::string size = std::to_string(zip.size());
  const std::string md5 = md5OfText(zip);
  struct Case {
    const char* what;
    std::string url;
    std::string bytes;
    std::string domain;
    long code;
    std::vector<std::string> temporary = {};  // what stays in the temporary folder
  } cases[] = {
      {"endless body", hostile().url("/endless"), size, foundation::NSURLErrorDomain, 2},
      {"longer than Bytes, announced", hostile().url("/app.zip"), std::to_string(zip.size() - 1),
       foundation::NSURLErrorDomain, 2},
      {"longer than Bytes, chunked", hostile().url("/chunked/app.zip"),
       std::to_string(zip.size() - 1), foundation::NSURLErrorDomain, 2},
      {"shorter than Bytes, announced", hostile().url("/app.zip"), std::to_string(zip.size() + 1),
       foundation::NSURLErrorDomain, 2},
      {"shorter than Bytes, chunked", hostile().url("/chunked/app.zip"),
       std::to_string(zip.size() + 1), foundation::NSURLErrorDomain, 2},
      {"Content-Length disagrees with Bytes",
       hostile().url("/length/" + std::to_string(zip.size() + 4096) + "/app.zip"), size,
       foundation::NSURLErrorDomain, 2},
      {"captive portal page instead of the package",
       hostile().url("/portal.html"),
       std::to_string(std::string("<html><body>Please log in</body></html>").size()),
       NPUpdateHelperErrorDomain,
       NPUpdateHelperErrorMD5Mismatch,
       // A rejected download stays where it is until the next run removes it.
       {"norvale-plexo-app.zip"}},
      {"unparsable URL", "http://exa mple/app.zip", size, NPUpdateHelperErrorDomain,
       NPUpdateHelperErrorInvalidPackageURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = runUpdate(engineWithManifest(applicationManifest(c.url, md5, c.bytes)));
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->domain(), c.domain);
    EXPECT_EQ(run.error->code(), c.code);
    EXPECT_EQ(run.messages().back(), "<error>");
    // On disk: the old application, whole and alone; no download, no partial file.
    EXPECT_EQ(installedApplicationState(), "3.0");
    EXPECT_EQ(namesIn(applicationsFolder()), std::vector<std::string>{"Corvane.app"});
    EXPECT_EQ(namesIn(temporaryFolder()), c.temporary);
    EXPECT_EQ(terminations, 0);
  }
  // The same package with its true size installs.
  auto run =
      runUpdate(engineWithManifest(applicationManifest(hostile().url("/app.zip"), md5, size)));
  EXPECT_EQ(run.error, nullptr) << foundation::format("%@", run.error);
  EXPECT_EQ(installedApplicationState(), "3.1.0.12");
}

}  // namespace
}  // namespace faulttest
