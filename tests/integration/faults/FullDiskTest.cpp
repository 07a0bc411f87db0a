// Full disks: the temporary folder, the Applications folder and Support each on a small tmpfs
// that the package does not fit on. The run fails with the out-of-space error naming the place
// (never the connection error), and nothing half-written stays behind.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/Foundation/SearchPaths.h"
#include "tests/integration/faults/FaultFixture.h"
#include "tests/integration/update/PrivateMounts.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace faulttest {
namespace {

using updatetest::ScopedTmpfs;

// Points an environment variable elsewhere for the scope of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class FullDiskTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    if (!updatetest::canMount()) GTEST_SKIP() << "no private mount namespace for small tmpfs";
  }
};

std::string errorPath(const foundation::ErrorPtr& error) {
  return error ? error->userInfo().string(foundation::NSFilePathErrorKey).value_or("") : "";
}

TEST_F(FullDiskTest, EachFullPlaceIsReportedAsFullWithNothingHalfWritten) {
  installOldApplication();
  const std::string zip = newApplicationZip(3 << 20);  // 3 MiB
  hostile().put("app.zip", zip);
  const std::string appManifest =
      applicationManifest(hostile().url("/app.zip"), md5OfText(zip), std::to_string(zip.size()));
  const std::string cards(3 << 20, ' ');
  hostile().put("cards.json", "[" + cards + "]");
  const std::string cardsBody = "[" + cards + "]";
  const std::string cardsManifest =
      "[Smart_Cards]\nLatestVersion=2\nURL=" + hostile().url("/cards.json") +
      "\nMD5=" + md5OfText(cardsBody) + "\nBytes=" + std::to_string(cardsBody.size()) + "\n";

  {
    SCOPED_TRACE("temporary folder full: the download does not fit");
    ScopedTmpfs small(work() + "/small-tmp", "2m");
    ASSERT_TRUE(small.mounted());
    ScopedEnvironment tmp("TMPDIR", small.path());
    const std::string temporary = foundation::SearchPaths::temporaryDirectory();
    ASSERT_EQ(temporary.rfind(small.path(), 0), 0u);
    auto run = runUpdate(engineWithManifest(appManifest));
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(run.error->code(), foundation::NSFileWriteOutOfSpaceError);
    EXPECT_EQ(errorPath(run.error), temporary);
    EXPECT_NE(run.error->localizedDescription().find(temporary), std::string::npos);
    // On disk: the old application; no download and no partial file in the full folder.
    EXPECT_EQ(installedApplicationState(), "3.0");
    EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("temporary folder full: the package fits, its unpacked items do not");
    const std::string smaller = newApplicationZip(5 << 19);  // 2.5 MiB
    hostile().put("smaller.zip", smaller);
    ScopedTmpfs small(work() + "/small-unpack", "4m");
    ASSERT_TRUE(small.mounted());
    ScopedEnvironment tmp("TMPDIR", small.path());
    const std::string temporary = foundation::SearchPaths::temporaryDirectory();
    auto run = runUpdate(engineWithManifest(applicationManifest(
        hostile().url("/smaller.zip"), md5OfText(smaller), std::to_string(smaller.size()))));
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(run.error->code(), foundation::NSFileWriteOutOfSpaceError)
        << run.error->description();
    EXPECT_EQ(errorPath(run.error), temporary);
    // On disk: the old application; neither the package nor the half-unpacked folder.
    EXPECT_EQ(installedApplicationState(), "3.0");
    EXPECT_EQ(namesIn(temporary), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("Applications folder full: the application does not fit beside the old one");
    ScopedTmpfs apps(work() + "/small-apps", "2m");
    ASSERT_TRUE(apps.mounted());
    useApplicationsFolder(apps.path());
    installOldApplication();
    auto run = runUpdate(engineWithManifest(appManifest));
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(run.error->code(), foundation::NSFileWriteOutOfSpaceError);
    EXPECT_NE(run.error->localizedDescription().find("apps"), std::string::npos)
        << run.error->localizedDescription();
    // On disk: the old application, whole and alone (the staged copy is gone); nothing in the
    // temporary folder.
    EXPECT_EQ(installedApplicationState(), "3.0");
    EXPECT_EQ(namesIn(apps.path()), std::vector<std::string>{"Corvane.app"});
    EXPECT_EQ(namesIn(foundation::SearchPaths::temporaryDirectory()), std::vector<std::string>{});
    useApplicationsFolder(work() + "/Applications");
  }
  {
    SCOPED_TRACE("Support full: a data file does not fit");
    ScopedTmpfs support(work() + "/small-support", "1m");
    ASSERT_TRUE(support.mounted());
    ScopedEnvironment data("XDG_DATA_HOME", support.path());
    auto run = runUpdate(engineWithManifest(cardsManifest));
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(run.error->code(), foundation::NSFileWriteOutOfSpaceError);
    // On disk: no card file, no version recorded, nothing staged beside them.
    EXPECT_EQ(namesIn(support.path() + "/Corvane/SmartCards"), std::vector<std::string>{});
    EXPECT_FALSE(updatetest::exists(NPUpdateHelper::historyPath()));
    EXPECT_EQ(namesIn(foundation::SearchPaths::temporaryDirectory()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("Support full: the manifest cannot be cached");
    ScopedTmpfs support(work() + "/tiny-support", "64k");
    ASSERT_TRUE(support.mounted());
    ScopedEnvironment data("XDG_DATA_HOME", support.path());
    std::string big = "[Device_XML]\nLatestVersion=1\n";
    while (big.size() < 256 * 1024) big += "Comment=" + std::string(100, 'c') + "\n";
    hostile().put("update_mac.ini", big);
    auto engine = NPUpdateHelper::initWithUpdateURL(
        foundation::URL::URLWithString(hostile().url("/update_mac.ini")));
    foundation::ErrorPtr error;
    engine->downloadUpdateINI(false, &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), foundation::NSFileWriteOutOfSpaceError) << error->description();
    EXPECT_EQ(engine->INI(), nullptr);
    // On disk: no cached manifest, no partial copy of it.
    EXPECT_EQ(namesIn(support.path() + "/Corvane"), std::vector<std::string>{});
    EXPECT_EQ(namesIn(foundation::SearchPaths::temporaryDirectory()), std::vector<std::string>{});
  }
}

// A small body is written only when the download ends; a write failing there (a full disk, a
// lost network mount) must fail the download, or the truncated file would become the package.
TEST_F(FullDiskTest, SmallDownloadIntoAFullFolderFailsWithTheWriteError) {
  ScopedTmpfs full(work() + "/full", "64k");
  ASSERT_TRUE(full.mounted());
  {
    std::ofstream fill(full.path() + "/fill.bin", std::ios::binary);
    const std::string block(4096, 'f');
    while (fill.write(block.data(), block.size()) && fill.flush()) {
    }
  }
  hostile().put("small.json", std::string(40 * 1024, 's'));
  const std::string destination = full.path() + "/small.json";
  bool done = false;
  foundation::ErrorPtr error;
  std::optional<std::string> location;
  NPUpdateHelper::downloadURL(hostile().url("/small.json"), destination, nullptr,
                              [&](const std::optional<std::string>& l, foundation::ErrorPtr e) {
                                location = l;
                                error = e;
                                done = true;
                              });
  ASSERT_TRUE(updatetest::mainLoop().runUntil([&] { return done; }, std::chrono::seconds(30)));
  ASSERT_TRUE(error) << "a truncated file passed for the download";
  EXPECT_EQ(error->domain(), foundation::NSURLErrorDomain);
  EXPECT_EQ(error->code(), foundation::NSURLErrorCannotWriteToFile) << error->description();
  EXPECT_EQ(location, std::nullopt);
  // On disk: what filled the folder, and neither the file nor its partial copy.
  EXPECT_EQ(namesIn(full.path()), std::vector<std::string>{"fill.bin"});
}

}  // namespace
}  // namespace faulttest
