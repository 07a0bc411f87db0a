// Packages that are not what they claim to be, for the application, a module and the
// installer itself: empty, a plain file, a link, a folder without Info.plist, a zipped Contents
// folder, two items, another bundle's identifier, an entry that lies about its size, a link out of
// the bundle. Each fails with nothing replaced, and neither the download nor the unpack folder
// stays behind.
#include <unistd.h>

#include <filesystem>

#include "App/Model/NPSettingsKeys.h"
#include "App/Model/NPUpdateHelperErrors.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/SearchPaths.h"
#include "tests/integration/faults/FaultFixture.h"
#include "tests/integration/update/ZipWriter.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;

namespace faulttest {
namespace {

using updatetest::bundleVersion;
using updatetest::mainLoop;
using updatetest::makeBundle;

// Runs every package shape against three update targets and checks that each run ends in an error
// with the installed item unchanged. A shape writes its items into a scratch folder, the fixture
// zips them and serves the archive at one fixed path, and a manifest naming that path starts the
// update. Application and module go through runUpdate, the installer through selfUpdate, which
// waits on the main loop for the completion handler. The archive has to be served before the
// update starts, and the installed version read before that. A separate test covers the published
// size of the installer's archive.
enum class Target { Application, Module, Installer };

struct Shape {
  const char* what;
  // Builds the archive's content in dir for an item named name of a bundle with identifier id;
  // returns the names to zip.
  std::vector<std::string> (*build)(const std::string& dir, const std::string& name,
                                    const std::string& id, const std::string& otherId);
  // Or the archive's bytes, for what the zip tool never writes.
  std::string (*bytes)(const std::string& name, const std::string& id) = nullptr;
  // Tried once with each identifier the target must refuse, rather than with the first only.
  bool eachOtherIdentifier = false;
};

// A bundle's Info.plist as the archive holds it.
std::string infoPlist(const std::string& id) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>" + id +
         "</string><key>CFBundleVersion</key><string>9.9</string></dict></plist>\n";
}

const Shape kShapes[] = {
    {"empty archive", [](const std::string&, const std::string&, const std::string&,
                         const std::string&) { return std::vector<std::string>{}; }},
    {"plain file",
     [](const std::string& dir, const std::string& name, const std::string&, const std::string&) {
       testsupport::writeFile(dir + "/" + name, "#!/bin/sh\necho not a bundle\n");
       return std::vector<std::string>{name};
     }},
    {"symbolic link to a bundle",
     [](const std::string& dir, const std::string& name, const std::string& id,
        const std::string&) {
       // The link points at a real bundle of the right kind elsewhere on the disk.
       makeBundle(dir + "/elsewhere/" + name, id, "9.9");
       fs::create_directory_symlink(dir + "/elsewhere/" + name, dir + "/" + name);
       return std::vector<std::string>{name};
     }},
    {"folder without Info.plist",
     [](const std::string& dir, const std::string& name, const std::string&, const std::string&) {
       testsupport::writeFile(dir + "/" + name + "/Contents/MacOS/run", "x");
       return std::vector<std::string>{name};
     }},
    {"Contents zipped",
     [](const std::string& dir, const std::string& name, const std::string& id,
        const std::string&) {
       makeBundle(dir + "/inner/" + name, id, "9.9");
       fs::create_directories(dir + "/" + name);
       testsupport::run("cd '" + dir + "/inner/" + name + "' && zip -qry '" + dir + "/" + name +
                        "/Contents.zip' Contents");
       return std::vector<std::string>{name};
     }},
    {"two items",
     [](const std::string& dir, const std::string& name, const std::string& id,
        const std::string&) {
       makeBundle(dir + "/" + name, id, "9.9");
       makeBundle(dir + "/Second.app", id, "9.9");
       return std::vector<std::string>{name, "Second.app"};
     }},
    {"another bundle identifier",
     [](const std::string& dir, const std::string& name, const std::string&,
        const std::string& otherId) {
       makeBundle(dir + "/" + name, otherId, "9.9");
       return std::vector<std::string>{name};
     },
     nullptr, true},
    // Buffered whole, this one took more than the address-space cap of the suite.
    {"Contents a link to a folder inside the bundle", nullptr,
     [](const std::string& name, const std::string& id) {
       return updatetest::ZipWriter()
           .file(name + "/Real/Info.plist", infoPlist(id))
           .file(name + "/Real/MacOS/run", "#!/bin/sh\n", 0755)
           .link(name + "/Contents", "Real")
           .bytes();
     }},
    {"an entry that lies about its size", nullptr,
     [](const std::string& name, const std::string& id) {
       return updatetest::ZipWriter()
           .file(name + "/Contents/Info.plist", infoPlist(id))
           .zeros(name + "/Contents/MacOS/run", 3584ull << 20, 100, 0755)
           .bytes();
     }},
    {"a link out of the bundle", nullptr,
     [](const std::string& name, const std::string& id) {
       return updatetest::ZipWriter()
           .file(name + "/Contents/Info.plist", infoPlist(id))
           .link(name + "/Contents/Resources/up", "../../..")
           .bytes();
     }},
};

class SelfUpdateFault : public FaultTest {
 protected:
  // Serves the archive under /p.zip and returns the manifest section's name.
  std::string servePackage(const Shape& shape, const std::string& name, const std::string& id,
                           const std::string& otherId) {
    const std::string dir = testsupport::makeTempDir("hostile");
    const std::string archive = dir + "/p.zip";
    if (shape.bytes) {
      server().putFile("/p.zip", testsupport::writeFile(archive, shape.bytes(name, id)));
      return archive;
    }
    auto items = shape.build(dir + "/content", name, id, otherId);
    fs::create_directories(dir + "/content");
    if (items.empty())
      updatetest::makeEmptyZip(archive);
    else
      updatetest::makeZip(archive, dir + "/content", items);
    server().putFile("/p.zip", archive);
    return archive;
  }

  foundation::ErrorPtr selfUpdate(const std::string& manifestText, const std::string& section) {
    auto engine = engineWithManifest(manifestText);
    bool done = false;
    foundation::ErrorPtr error;
    // The handler writes to locals of this function by reference, so the function must not return
    // before the handler has run. The engine is also a local and lives until the wait is over.
    engine->updateInstaller(engine->INI()->sectionWithName(section), nullptr,
                            [&](const foundation::Value&, foundation::ErrorPtr e) {
                              error = e;
                              done = true;
                            });
    // A non-fatal check, because the fatal gtest macros can't be used in a function that returns a
    // value. After a timeout the test is marked failed and the error returned is still null.
    EXPECT_TRUE(mainLoop().runUntil([&] { return done; }, std::chrono::seconds(60)));
    // Runs what is still queued on the main loop while the engine exists, so that late work
    // doesn't spill into the next run.
    mainLoop().drain();
    return error;
  }
};

class HostilePackageTest : public SelfUpdateFault, public ::testing::WithParamInterface<Target> {};

// The installer's own package is held to its published size like every other package: a body
// longer or shorter than Bytes fails the download and the installer stays as it was.
TEST_F(SelfUpdateFault, InstallerPackageMustHaveItsPublishedSize) {
  const std::string dir = testsupport::makeTempDir("self-update-size");
  makeBundle(dir + "/Corvane Installer.app", NPInstallerBundleIdentifier, "1.1.0");
  const std::string archive = dir + "/i.zip";
  updatetest::makeZip(archive, dir, {"Corvane Installer.app"});
  server().putFile("/i.zip", archive);
  const std::string installer = work() + "/Installer Apps/Corvane Installer.app";
  const std::string size = std::to_string(fs::file_size(archive));
  for (const auto& [what, bytes] : {std::pair{"longer than Bytes", fs::file_size(archive) - 1},
                                    std::pair{"shorter than Bytes", fs::file_size(archive) + 1}}) {
    SCOPED_TRACE(what);
    const auto error = selfUpdate(
        manifest({{"Mac_Installer_Taven_1.1.0", "/i.zip", {{"Bytes", std::to_string(bytes)}}}}),
        "Mac_Installer_Taven_1.1.0");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NPUpdateHelperErrorDomain) << error->description();
    EXPECT_EQ(error->code(), NPUpdateHelperErrorPackageUnavailable) << error->description();
    EXPECT_EQ(bundleVersion(installer).value_or("none"), "1.0.0");
    EXPECT_EQ(namesIn(foundation::SearchPaths::temporaryDirectory()), std::vector<std::string>{});
  }
  // Its true size installs.
  EXPECT_EQ(selfUpdate(manifest({{"Mac_Installer_Taven_1.1.0", "/i.zip", {{"Bytes", size}}}}),
                       "Mac_Installer_Taven_1.1.0"),
            nullptr);
  EXPECT_EQ(bundleVersion(installer).value_or("none"), "1.1.0");
}

TEST_P(HostilePackageTest, NothingIsReplaced) {
  const Target target = GetParam();
  const std::string plugins = NPUpdateHelper::supportFolder() + "/PlugIns";
  const std::string installerFolder = work() + "/Installer Apps";
  std::string name, id, destinationFolder, destination;
  std::vector<std::string> others;  // identifiers a package of the target must not carry
  switch (target) {
    case Target::Application:
      name = "Corvane.app", id = NPApplicationBundleIdentifier;
      others = {NPInstallerBundleIdentifier};
      destinationFolder = applicationsFolder();
      break;
    case Target::Module:
      // A module must be neither the application nor the installer itself.
      name = "Backup.plexoplugin", id = "com.norvale.corvane.plugin.backup";
      others = {NPApplicationBundleIdentifier, NPInstallerBundleIdentifier};
      destinationFolder = plugins;
      break;
    case Target::Installer:
      name = "Corvane Installer.app", id = NPInstallerBundleIdentifier;
      others = {NPApplicationBundleIdentifier};
      destinationFolder = installerFolder;
      break;
  }
  destination = destinationFolder + "/" + name;
  std::vector<std::pair<const Shape*, std::string>> rows;
  for (const Shape& shape : kShapes)
    for (const auto& other : shape.eachOtherIdentifier ? others : std::vector{others.front()})
      rows.emplace_back(&shape, other);
  for (const auto& [row, other] : rows) {
    const Shape& shape = *row;
    SCOPED_TRACE(std::string(shape.what) + ", other identifier " + other);
    // What is installed before: version 1.0 (the installer bundle the fixture made, 1.0.0).
    if (target != Target::Installer) {
      fs::remove_all(destinationFolder);
      makeBundle(destination, target == Target::Module ? id : NPApplicationBundleIdentifier, "1.0");
    }
    const std::string before = bundleVersion(destination).value_or("none");
    servePackage(shape, name, id, other);
    foundation::ErrorPtr error;
    std::vector<std::string> temporaryAfter;
    switch (target) {
      case Target::Application:
        error =
            runUpdate(engineWithManifest(manifest({{"Mac_Application_3.1.0.12", "/p.zip"}}))).error;
        break;
      case Target::Module:
        error =
            runUpdate(engineWithManifest(manifest({{"Mac_Module_Backup_1.1", "/p.zip"}}))).error;
        break;
      case Target::Installer:
        error = selfUpdate(manifest({{"Mac_Installer_Taven_1.1.0", "/p.zip"}}),
                           "Mac_Installer_Taven_1.1.0");
        // The self-update keeps its download until the next run removes it.
        temporaryAfter = {"norvale-plexo-installer-latest.zip"};
        break;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), foundation::NSFileReadCorruptFileError) << error->description();
    // On disk: the item installed before, alone in its folder; no unpack folder is left.
    EXPECT_EQ(bundleVersion(destination).value_or("none"), before);
    EXPECT_FALSE(fs::is_symlink(destination));
    EXPECT_EQ(namesIn(destinationFolder), std::vector<std::string>{name});
    EXPECT_EQ(namesIn(foundation::SearchPaths::temporaryDirectory()), temporaryAfter);
    EXPECT_EQ(terminations, 0) << "nothing is started";
  }
}

// The package check on unpacked items, for what no zip of the table above can bring through the
// unpacking: an icon package whose single item is a link to a real folder elsewhere.
TEST(PackageCheck, ALinkIsNoFolder) {
  const std::string dir = testsupport::makeTempDir("package-check");
  testsupport::writeFile(dir + "/elsewhere/Icons/a.png", "png");
  makeBundle(dir + "/elsewhere/Corvane.app", NPApplicationBundleIdentifier, "9.9");
  struct Case {
    const char* what;
    NPPackageKind kind;
    std::string item;  // made below dir/<what>/
    bool accepted;
  } cases[] = {
      {"icon folder", NPPackageKind::DeviceIcons, "Icons", true},
      {"icon package whose item is a link", NPPackageKind::DeviceIcons, "Icons", false},
      {"application", NPPackageKind::Application, "Corvane.app", true},
      {"application whose Contents is a link", NPPackageKind::Application, "Corvane.app", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir + "/" + std::to_string(n++);
    const std::string item = folder + "/" + c.item;
    fs::create_directories(folder);
    const std::string source = dir + "/elsewhere/" + c.item;
    if (c.accepted) {
      fs::copy(source, item, fs::copy_options::recursive);
    } else if (c.kind == NPPackageKind::DeviceIcons) {
      fs::create_directory_symlink(source, item);
    } else {
      fs::create_directories(item);
      fs::copy(source + "/Contents", item + "/Real", fs::copy_options::recursive);
      fs::create_directory_symlink("Real", item + "/Contents");
    }
    const auto error = NPUpdateHelper::checkUnpackedPackage({item}, c.kind, folder + ".zip");
    if (c.accepted)
      EXPECT_EQ(error, nullptr) << error->description();
    else if (!error)
      ADD_FAILURE() << "accepted";
    else
      EXPECT_EQ(error->code(), foundation::NSFileReadCorruptFileError);
  }
}

// The last argument turns the parameter into the end of the test name, such as
// NothingIsReplaced/Module, so a failure names its target instead of an index.
INSTANTIATE_TEST_SUITE_P(Targets, HostilePackageTest,
                         ::testing::Values(Target::Application, Target::Module, Target::Installer),
                         [](const auto& info) {
                           switch (info.param) {
                             case Target::Application:
                               return std::string("Application");
                             case Target::Module:
                               return std::string("Module");
                             default:
                               return std::string("Installer");
                           }
                         });

}  // namespace
}  // namespace faulttest
