// The canonical listing and the tree digest: what the listing holds of a tree, and that every
// difference a delta could get wrong changes the digest.
#include <gtest/gtest.h>

#include <functional>

#include "Platform/System/Delta/TreeDigest.h"
#include "tests/support/Sandbox.h"
#include "tests/unit/delta/DeltaFixture.h"

using namespace deltatest;
using sys::delta::listTree;
using sys::delta::treeDigestOfFolder;

namespace {

const char* kEmptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(TreeDigest, ListingNamesEveryItemInByteOrderWithEscapedNames) {
  const std::string root = testsupport::makeTempDir("tree") + "/A.app";
  makeTree(root, {{'d', "b", "", 0700},
                  {'f', "b/x y%", "", 0755},
                  {'f', "a-z", ""},
                  {'l', "a", "b/x y%"},
                  {'d', "b/empty", ""}});
  foundation::ErrorPtr error;
  auto entries = listTree(root, &error);
  ASSERT_TRUE(entries) << error->description();
  EXPECT_EQ(sys::delta::canonicalListing(*entries),
            "folder 0755 .\n"
            "link a b/x%20y%25\n"
            "file 0644 a-z " +
                std::string(kEmptySHA256) +
                "\n"
                "folder 0700 b\n"
                "folder 0755 b/empty\n"
                "file 0755 b/x%20y%25 " +
                std::string(kEmptySHA256) + "\n");
}

// Each row changes one thing of the same small tree; each must give another digest.
struct Difference {
  std::string what;
  Tree tree;
};

const Tree kBase = {{'d', "Contents", ""},
                    {'f', "Contents/Info.plist", "<plist/>"},
                    {'d', "Contents/MacOS", ""},
                    {'f', "Contents/MacOS/Corvane",
                     "\x7f"
                     "ELF",
                     0755},
                    {'l', "Contents/Current", "MacOS"}};

Tree with(Tree tree, const std::function<void(Tree&)>& change) {
  change(tree);
  return tree;
}

class TreeDigestDifference : public testing::TestWithParam<Difference> {};

TEST_P(TreeDigestDifference, ChangesTheDigest) {
  const std::string dir = testsupport::makeTempDir("diff");
  makeTree(dir + "/base", kBase);
  makeTree(dir + "/other", GetParam().tree);
  auto base = treeDigestOfFolder(dir + "/base", nullptr);
  auto other = treeDigestOfFolder(dir + "/other", nullptr);
  ASSERT_TRUE(base && other);
  EXPECT_NE(*base, *other);
}

INSTANTIATE_TEST_SUITE_P(
    OneChange, TreeDigestDifference,
    testing::Values(
        Difference{"one byte of a file", with(kBase,
                                              [](Tree& t) {
                                                t[3].content =
                                                    "\x7f"
                                                    "ELG";
                                              })},
        Difference{"a file's mode", with(kBase, [](Tree& t) { t[1].mode = 0755; })},
        Difference{"a folder's mode", with(kBase, [](Tree& t) { t[2].mode = 0700; })},
        Difference{"a link's target", with(kBase, [](Tree& t) { t[4].content = "Resources"; })},
        Difference{"an empty folder more", with(kBase,
                                                [](Tree& t) {
                                                  t.push_back({'d', "Contents/Resources", ""});
                                                })},
        Difference{"a file moved",
                   with(kBase, [](Tree& t) { t[1].path = "Contents/Info2.plist"; })},
        Difference{"a link in place of the file",
                   with(kBase,
                        [](Tree& t) {
                          t[1] = {'l', "Contents/Info.plist", "<plist/>"};
                        })},
        Difference{"an empty file more", with(kBase,
                                              [](Tree& t) {
                                                t.push_back({'f', "Contents/PkgInfo", ""});
                                              })}),
    [](const auto& info) { return testsupport::caseName(info.param.what); });

TEST(TreeDigest, SameTreeMadeTwiceGivesTheSameDigest) {
  const std::string dir = testsupport::makeTempDir("same");
  makeTree(dir + "/one", kBase);
  makeTree(dir + "/two", kBase);
  EXPECT_EQ(treeDigestOfFolder(dir + "/one", nullptr), treeDigestOfFolder(dir + "/two", nullptr));
}

TEST(TreeDigest, RefusesASpecialFile) {
  const std::string root = testsupport::makeTempDir("fifo") + "/A.app";
  makeTree(root, {});
  ASSERT_EQ(testsupport::run("mkfifo '" + root + "/pipe'"), 0);
  foundation::ErrorPtr error;
  EXPECT_FALSE(listTree(root, &error));
  ASSERT_TRUE(error);
}

}  // namespace
