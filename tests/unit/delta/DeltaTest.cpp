// Deltas written between two real trees and applied to the installed one: each row of the
// first table must rebuild the new tree exactly (the listing: every byte, mode, link and empty
// folder), each row of the second must be refused with the error that sends the installer back
// to the full package, and nothing may be written outside the staging folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "Platform/System/Delta/DeltaApply.h"
#include "Platform/System/Delta/DeltaFormat.h"
#include "Platform/System/Delta/DeltaWriter.h"
#include "Platform/System/Delta/TreeDigest.h"
#include "Platform/System/FileClone.h"
#include "tests/support/Sandbox.h"
#include "tests/unit/delta/DeltaFixture.h"

using namespace deltatest;
namespace delta = sys::delta;

namespace {

const std::string kProgram = noise(1, 600 << 10);
const std::string kLibrary = noise(2, 300 << 10);
const std::string kArtwork = noise(3, 40 << 10);

// A small bundle: a program, a library, artwork, plain text, an empty file, an empty folder and
// an internal link.
const Tree kOld = {{'d', "Contents", ""},
                   {'f', "Contents/Info.plist", "<plist><key>CFBundleVersion</key>1.0</plist>"},
                   {'d', "Contents/MacOS", ""},
                   {'f', "Contents/MacOS/Corvane", kProgram, 0755},
                   {'d', "Contents/Frameworks", ""},
                   {'f', "Contents/Frameworks/libcore.so.1", kLibrary},
                   {'l', "Contents/Frameworks/libcore.so", "libcore.so.1"},
                   {'d', "Contents/Resources", ""},
                   {'f', "Contents/Resources/art.png", kArtwork},
                   {'f', "Contents/Resources/empty", ""},
                   {'d', "Contents/Resources/cache", ""}};

Tree changed(const std::function<void(Tree&)>& change) {
  Tree tree = kOld;
  change(tree);
  return tree;
}

Item& at(Tree& tree, const std::string& path) {
  for (auto& item : tree)
    if (item.path == path) return item;
  throw std::runtime_error("no " + path);
}

void removeItem(Tree& tree, const std::string& path) {
  std::erase_if(tree, [&](const Item& i) { return i.path == path; });
}

struct Counts {
  std::uint64_t same, patched, fresh;
};

struct Rebuild {
  std::string what;
  Tree next;
  Counts counts;  // what the writer should choose for the new tree's files
};

class DeltaRebuild : public testing::TestWithParam<Rebuild> {};

TEST_P(DeltaRebuild, BuildsTheNewTreeExactly) {
  const std::string dir = testsupport::makeTempDir("rebuild");
  makeTree(dir + "/old.app", kOld);
  makeTree(dir + "/new.app", GetParam().next);
  foundation::ErrorPtr error;
  auto summary =
      delta::writeDelta(dir + "/old.app", dir + "/new.app", dir + "/d.delta", {}, &error);
  ASSERT_TRUE(summary) << error->description();
  EXPECT_EQ(summary->sameFiles, GetParam().counts.same);
  EXPECT_EQ(summary->patchedFiles, GetParam().counts.patched);
  EXPECT_EQ(summary->newFiles, GetParam().counts.fresh);

  const auto newTree = delta::listTree(dir + "/new.app", nullptr);
  ASSERT_TRUE(newTree);
  EXPECT_EQ(summary->treeSHA256, delta::treeDigest(*newTree));

  delta::DeltaApplyReport report;
  auto failure = delta::applyDelta(dir + "/d.delta", dir + "/old.app", dir + "/staged.app",
                                   {summary->treeSHA256}, &report);
  ASSERT_FALSE(failure) << failure->description();
  auto staged = delta::listTree(dir + "/staged.app", nullptr);
  ASSERT_TRUE(staged);
  EXPECT_EQ(delta::canonicalListing(*staged), delta::canonicalListing(*newTree));
  EXPECT_EQ(report.treeSHA256, summary->treeSHA256);
  // The installed bundle is only read.
  EXPECT_EQ(delta::treeDigestOfFolder(dir + "/old.app", nullptr), [&] {
    makeTree(dir + "/pristine.app", kOld);
    return delta::treeDigestOfFolder(dir + "/pristine.app", nullptr);
  }());
}

INSTANTIATE_TEST_SUITE_P(
    Trees, DeltaRebuild,
    testing::Values(Rebuild{"nothing changed", kOld, {5, 0, 0}},
                    Rebuild{"the program patched",
                            changed([](Tree& t) {
                              at(t, "Contents/MacOS/Corvane").content = touched(kProgram, 64 << 10);
                            }),
                            {4, 1, 0}},
                    Rebuild{"a file added and one removed",
                            changed([](Tree& t) {
                              removeItem(t, "Contents/Resources/art.png");
                              t.push_back({'f', "Contents/Resources/readme.txt", noise(9, 5000)});
                            }),
                            {4, 0, 1}},
                    Rebuild{"a file became a link",
                            changed([](Tree& t) {
                              at(t, "Contents/Frameworks/libcore.so.1") = {
                                  'l', "Contents/Frameworks/libcore.so.1", "libcore.so.2"};
                              at(t, "Contents/Frameworks/libcore.so").content = "libcore.so.2";
                              t.push_back({'f', "Contents/Frameworks/libcore.so.2", kLibrary});
                            }),
                            {5, 0, 0}},
                    Rebuild{"a link became a file",
                            changed([](Tree& t) {
                              at(t, "Contents/Frameworks/libcore.so") = {
                                  'f', "Contents/Frameworks/libcore.so", noise(4, 2000)};
                            }),
                            {5, 0, 1}},
                    Rebuild{"the bundle executable renamed",
                            changed([](Tree& t) {
                              at(t, "Contents/MacOS/Corvane").path =
                                  "Contents/MacOS/Corvane Desktop";
                            }),
                            {5, 0, 0}},
                    Rebuild{"modes changed, an empty folder removed and one added",
                            changed([](Tree& t) {
                              at(t, "Contents/Resources/art.png").mode = 0755;
                              at(t, "Contents/Resources").mode = 0555;
                              removeItem(t, "Contents/Resources/cache");
                              t.push_back({'d', "Contents/Resources/fresh", ""});
                            }),
                            {5, 0, 0}},
                    Rebuild{"a folder became a file",
                            changed([](Tree& t) {
                              removeItem(t, "Contents/Resources/cache");
                              t.push_back({'f', "Contents/Resources/cache", "now a file"});
                            }),
                            {5, 0, 1}},
                    Rebuild{"a whole new tree", Tree{{'f', "other", noise(5, 10000)}}, {0, 0, 1}}),
    [](const auto& info) { return testsupport::caseName(info.param.what); });

// The installer's fallbacks: each row breaks one thing, and the error must name it.
struct Refusal {
  std::string what;
  std::function<void(const std::string& dir)> breakIt;  // dir holds old.app and d.delta
  long code;
  // The TreeSHA256 the package names: absent takes the delta writer's, "-" passes none.
  std::optional<std::string> expectedTree;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}
// Flips the byte at the place of needle in the delta (its first occurrence, plus offset).
void flipIn(const std::string& path, const std::string& needle, std::size_t offset = 0) {
  std::string data = readAll(path);
  const auto at = data.find(needle);
  ASSERT_NE(at, std::string::npos);
  data[at + offset] = static_cast<char>(~data[at + offset]);
  writeAll(path, data);
}
std::string rawSHA256(const std::string& content) {
  const std::string dir = testsupport::makeTempDir("sha");
  writeAll(dir + "/f", content);
  auto entries = delta::listTree(dir, nullptr);
  return delta::format::bytesOfHex(entries->at(1).sha256);
}

// The new tree of the refusals: the program patched, the library the same, a new file.
const Tree kNext = changed([](Tree& t) {
  at(t, "Contents/MacOS/Corvane").content = touched(kProgram, 64 << 10);
  t.push_back({'f', "Contents/Resources/readme.txt", noise(9, 5000)});
});

class DeltaRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(DeltaRefusal, FailsWithTheErrorThatNamesIt) {
  const std::string dir = testsupport::makeTempDir("refusal");
  makeTree(dir + "/old.app", kOld);
  makeTree(dir + "/new.app", kNext);
  auto summary =
      delta::writeDelta(dir + "/old.app", dir + "/new.app", dir + "/d.delta", {}, nullptr);
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->patchedFiles, 1u);
  GetParam().breakIt(dir);
  delta::DeltaApplyOptions options;
  if (GetParam().expectedTree != "-")
    options.expectedTreeSHA256 = GetParam().expectedTree.value_or(summary->treeSHA256);
  auto error = delta::applyDelta(dir + "/d.delta", dir + "/old.app", dir + "/staged.app", options);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), delta::DeltaErrorDomain) << error->description();
  EXPECT_EQ(error->code(), GetParam().code) << error->description();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeltaRefusal,
    testing::Values(Refusal{"the user edited a file taken as it is",
                            [](const std::string& dir) {
                              writeAll(dir + "/old.app/Contents/Frameworks/libcore.so.1",
                                       touched(kLibrary, 9999));
                            },
                            delta::DeltaSourceMismatchError, std::nullopt},
                    Refusal{"the user edited the file a patch is made against",
                            [](const std::string& dir) {
                              writeAll(dir + "/old.app/Contents/MacOS/Corvane",
                                       touched(kProgram, 100000));
                            },
                            delta::DeltaSourceMismatchError, std::nullopt},
                    Refusal{"an installed file was removed",
                            [](const std::string& dir) {
                              ::unlink((dir + "/old.app/Contents/Resources/art.png").c_str());
                            },
                            delta::DeltaSourceMismatchError, std::nullopt},
                    Refusal{"an installed folder is a link to elsewhere now",
                            [](const std::string& dir) {
                              testsupport::run("mv '" + dir + "/old.app/Contents/Frameworks' '" +
                                               dir + "/elsewhere' && ln -s ../../elsewhere '" +
                                               dir + "/old.app/Contents/Frameworks'");
                            },
                            delta::DeltaSourceMismatchError, std::nullopt},
                    Refusal{"a patch that yields another file",
                            [](const std::string& dir) {
                              flipIn(dir + "/d.delta", rawSHA256(touched(kProgram, 64 << 10)));
                            },
                            delta::DeltaResultMismatchError, std::nullopt},
                    Refusal{"a new file that yields another file",
                            [](const std::string& dir) {
                              flipIn(dir + "/d.delta", rawSHA256(noise(9, 5000)), 31);
                            },
                            delta::DeltaResultMismatchError, std::nullopt},
                    Refusal{"a delta cut short",
                            [](const std::string& dir) {
                              ::truncate((dir + "/d.delta").c_str(),
                                         static_cast<off_t>(readAll(dir + "/d.delta").size() - 40));
                            },
                            delta::DeltaDamagedError, std::nullopt},
                    Refusal{"a damaged frame",
                            [](const std::string& dir) {
                              // The zstd frame magic of the patch, just after its record.
                              flipIn(dir + "/d.delta", std::string("\x28\xb5\x2f\xfd", 4));
                            },
                            delta::DeltaDamagedError, std::nullopt},
                    Refusal{"a package whose tree is another", [](const std::string&) {},
                            delta::DeltaTreeMismatchError, std::string(64, '0')},
                    Refusal{"the end record names another tree",
                            [](const std::string& dir) {
                              std::string data = readAll(dir + "/d.delta");
                              data.back() = static_cast<char>(~data.back());
                              writeAll(dir + "/d.delta", data);
                            },
                            delta::DeltaTreeMismatchError, std::nullopt},
                    Refusal{"the tree built is not the one the end record names",
                            [](const std::string& dir) {
                              std::string data = readAll(dir + "/d.delta");
                              data.back() = static_cast<char>(~data.back());
                              writeAll(dir + "/d.delta", data);
                            },
                            delta::DeltaTreeMismatchError, "-"}),
    [](const auto& info) { return testsupport::caseName(info.param.what); });

TEST(DeltaRefusal, DeltaForAnotherOldVersionIsRefusedAtItsFirstSource) {
  const std::string dir = testsupport::makeTempDir("other");
  // The other version's artwork is the new one's too, so the delta takes it as it is; the
  // installed bundle has other artwork.
  const std::string artwork = noise(13, 40 << 10);
  makeTree(dir + "/old.app", kOld);
  makeTree(dir + "/new.app", [&] {
    Tree t = kNext;
    at(t, "Contents/Resources/art.png").content = artwork;
    return t;
  }());
  makeTree(dir + "/older.app",
           changed([&](Tree& t) { at(t, "Contents/Resources/art.png").content = artwork; }));
  auto summary =
      delta::writeDelta(dir + "/older.app", dir + "/new.app", dir + "/d.delta", {}, nullptr);
  ASSERT_TRUE(summary);
  auto error = delta::applyDelta(dir + "/d.delta", dir + "/old.app", dir + "/staged.app",
                                 {summary->treeSHA256});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), delta::DeltaSourceMismatchError);
}

// Deltas made by hand with one malformed record: refused before anything is written.
struct Malformed {
  std::string what;
  std::function<std::string()> records;  // after the root folder's record, before the end
};

std::string folder(const std::string& path) {
  std::string r;
  delta::format::putU8(r, delta::format::kFolder);
  delta::format::putString(r, path);
  delta::format::putU32(r, 0755);
  return r;
}
std::string link(const std::string& path, const std::string& target) {
  std::string r;
  delta::format::putU8(r, delta::format::kLink);
  delta::format::putString(r, path);
  delta::format::putString(r, target);
  return r;
}
std::string same(const std::string& path, const std::string& old) {
  std::string r;
  delta::format::putU8(r, delta::format::kSame);
  delta::format::putString(r, path);
  delta::format::putU32(r, 0644);
  delta::format::putString(r, old);
  delta::format::putU64(r, 0);
  return r + std::string(32, '\0');
}

class DeltaMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(DeltaMalformed, IsRefusedBeforeAnythingIsWritten) {
  const std::string dir = testsupport::makeTempDir("malformed");
  makeTree(dir + "/old.app", {});
  std::string data(delta::format::kMagic, sizeof delta::format::kMagic);
  data += folder(".") + GetParam().records();
  delta::format::putU8(data, delta::format::kEnd);
  delta::format::putString(data, "");
  data += std::string(32, '\0');
  writeAll(dir + "/d.delta", data);
  auto error = delta::applyDelta(dir + "/d.delta", dir + "/old.app", dir + "/staged.app");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), delta::DeltaDamagedError) << error->description();
  struct stat st;
  EXPECT_NE(::lstat((dir + "/staged.app").c_str(), &st), 0);
  EXPECT_NE(::lstat((dir + "/escaped").c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Records, DeltaMalformed,
    testing::Values(Malformed{"a path climbing out", [] { return folder("../escaped"); }},
                    Malformed{"an absolute path", [] { return folder("/nonexistent/escaped"); }},
                    Malformed{"a dot part", [] { return folder("a/./b"); }},
                    Malformed{"an empty part", [] { return folder("a//b"); }},
                    Malformed{"an item below no folder", [] { return link("a/b", "c"); }},
                    Malformed{"the same item twice", [] { return folder("a") + folder("a"); }},
                    Malformed{"items out of order", [] { return folder("b") + folder("a"); }},
                    Malformed{"a link to an absolute path", [] { return link("l", "/etc"); }},
                    Malformed{"a link climbing above the bundle",
                              [] { return folder("a") + link("a/l", "../../escaped"); }},
                    Malformed{"an old path climbing out", [] { return same("f", "../escaped"); }},
                    Malformed{"an unknown record", [] { return std::string("Zx"); }}),
    [](const auto& info) { return testsupport::caseName(info.param.what); });

TEST(DeltaApply, RefusesAStagingFolderThatExists) {
  const std::string dir = testsupport::makeTempDir("exists");
  makeTree(dir + "/old.app", kOld);
  auto summary =
      delta::writeDelta(dir + "/old.app", dir + "/old.app", dir + "/d.delta", {}, nullptr);
  ASSERT_TRUE(summary);
  ::mkdir((dir + "/staged.app").c_str(), 0700);
  auto error = delta::applyDelta(dir + "/d.delta", dir + "/old.app", dir + "/staged.app");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), foundation::NSCocoaErrorDomain);
}

TEST(DeltaWriter, PatchOfASmallChangeIsAFractionOfTheFile) {
  const std::string dir = testsupport::makeTempDir("small");
  const std::string big = noise(11, 8 << 20);
  makeTree(dir + "/old.app", {{'f', "big", big}});
  makeTree(dir + "/new.app", {{'f', "big", touched(big, 1 << 20)}});
  auto summary =
      delta::writeDelta(dir + "/old.app", dir + "/new.app", dir + "/d.delta", {}, nullptr);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->patchedFiles, 1u);
  EXPECT_LT(summary->bytes, big.size() / 100);
  auto error = delta::applyDelta(dir + "/d.delta", dir + "/old.app", dir + "/staged.app",
                                 {summary->treeSHA256});
  ASSERT_FALSE(error) << error->description();
  EXPECT_EQ(readAll(dir + "/staged.app/big"), touched(big, 1 << 20));
}

// Killed while it builds (kill -9, as a user ending the installer): the installed bundle is as
// it was, whole, and the next attempt builds the new tree in a fresh folder.
TEST(DeltaApply, KilledWhileBuildingLeavesTheInstalledBundleWhole) {
  const std::string dir = testsupport::makeTempDir("killed");
  const std::string big = noise(21, 48 << 20);
  makeTree(dir + "/old.app", {{'f', "big", big}, {'f', "small", "s"}});
  makeTree(dir + "/new.app", {{'f', "big", touched(big, 4 << 20)}, {'f', "small", "t"}});
  auto summary =
      delta::writeDelta(dir + "/old.app", dir + "/new.app", dir + "/d.delta", {}, nullptr);
  ASSERT_TRUE(summary);
  const auto before = delta::treeDigestOfFolder(dir + "/old.app", nullptr);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    delta::applyDelta(dir + "/d.delta", dir + "/old.app", dir + "/staged.app");
    ::_exit(0);
  }
  // The moment the big file is being made.
  struct stat st;
  while (::lstat((dir + "/staged.app/big").c_str(), &st) != 0) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) break;  // done before it was seen
    ::usleep(200);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  EXPECT_EQ(delta::treeDigestOfFolder(dir + "/old.app", nullptr), before);
  auto error = delta::applyDelta(dir + "/d.delta", dir + "/old.app", dir + "/again.app",
                                 {summary->treeSHA256});
  ASSERT_FALSE(error) << error->description();
  EXPECT_EQ(delta::treeDigestOfFolder(dir + "/again.app", nullptr), summary->treeSHA256);
}

TEST(FileClone, CopiesTheWholeContentWhicheverWayItTakes) {
  const std::string dir = testsupport::makeTempDir("clone");
  const std::string content = noise(12, (3 << 20) + 17);
  writeAll(dir + "/source", content);
  int in = ::open((dir + "/source").c_str(), O_RDONLY);
  int out = ::open((dir + "/copy").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  ::lseek(in, 1000, SEEK_SET);  // the copy starts at the beginning whatever the position
  auto result = sys::cloneFileContent(in, out, content.size());
  ::close(in);
  ::close(out);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(readAll(dir + "/copy"), content);
}

}  // namespace
