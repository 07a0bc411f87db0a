// A server that answers wrongly, the way broken and hostile ones do: manifests that never end
// or that are no manifest, package bodies that disagree with their published size, URLs that
// cannot be parsed. Every case fails the run with a clear error, starts nothing and leaves the
// installed application as it was.
#include <filesystem>

#include "App/Model/NPUpdateHelperErrors.h"
#include "Platform/Foundation/Log.h"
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
    long code = NPConnectionErrorCode;  // a manifest past its bound says so instead
  } cases[] = {
      {"endless body", "/endless", foundation::NSURLErrorDataLengthExceedsMaximum},
      {"2 GiB announced", "/huge", foundation::NSURLErrorDataLengthExceedsMaximum},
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
    EXPECT_EQ(error->code(), c.code);
    if (c.code != NPConnectionErrorCode) {
      EXPECT_NE(error->localizedDescription().find("8388608 bytes"), std::string::npos)
          << "the bound is named";
    }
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
    std::int64_t ceiling = 0;                 // a smaller package ceiling for this case
  } cases[] = {
      // The server's answer is not the package: an error of its own, not the connection error
      // (which would wait for a network change that never comes).
      {"endless body", hostile().url("/endless"), size, NPUpdateHelperErrorDomain,
       NPUpdateHelperErrorPackageUnavailable},
      {"endless body without Bytes stops at the ceiling",
       hostile().url("/endless"),
       "",
       NPUpdateHelperErrorDomain,
       NPUpdateHelperErrorPackageUnavailable,
       {},
       4 << 20},
      {"longer than Bytes, announced", hostile().url("/app.zip"), std::to_string(zip.size() - 1),
       NPUpdateHelperErrorDomain, NPUpdateHelperErrorPackageUnavailable},
      {"longer than Bytes, chunked", hostile().url("/chunked/app.zip"),
       std::to_string(zip.size() - 1), NPUpdateHelperErrorDomain,
       NPUpdateHelperErrorPackageUnavailable},
      {"shorter than Bytes, announced", hostile().url("/app.zip"), std::to_string(zip.size() + 1),
       NPUpdateHelperErrorDomain, NPUpdateHelperErrorPackageUnavailable},
      {"shorter than Bytes, chunked", hostile().url("/chunked/app.zip"),
       std::to_string(zip.size() + 1), NPUpdateHelperErrorDomain,
       NPUpdateHelperErrorPackageUnavailable},
      {"Content-Length disagrees with Bytes",
       hostile().url("/length/" + std::to_string(zip.size() + 4096) + "/app.zip"), size,
       NPUpdateHelperErrorDomain, NPUpdateHelperErrorPackageUnavailable},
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
    NPUpdateHelper::setPackageMaximumBytes(c.ceiling);
    foundation::ScopedLogCapture log;
    auto run = runUpdate(engineWithManifest(applicationManifest(c.url, md5, c.bytes)));
    NPUpdateHelper::setPackageMaximumBytes(0);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->domain(), c.domain);
    EXPECT_EQ(run.error->code(), c.code);
    // What a person reads names what happened: no "(null)", the URL, and for a body of the
    // wrong length the published size.
    const std::string text = run.error->description();
    EXPECT_EQ(text.find("(null)"), std::string::npos) << text;
    if (c.code == NPUpdateHelperErrorPackageUnavailable) {
      EXPECT_NE(text.find(c.url), std::string::npos) << text;
      // The size it had to have: the published one, else the ceiling.
      EXPECT_NE(text.find(c.bytes.empty() ? std::to_string(c.ceiling) : c.bytes), std::string::npos)
          << text;
    }
    if (c.code == NPUpdateHelperErrorMD5Mismatch) {
      // Both digests: the one published and the one of what arrived.
      EXPECT_NE(text.find(md5), std::string::npos) << text;
      EXPECT_NE(text.find(md5OfText("<html><body>Please log in</body></html>")), std::string::npos)
          << text;
    }
    auto messages = log.messages();
    for (const auto& line : messages) EXPECT_EQ(line.find("\"(null)\""), std::string::npos) << line;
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
