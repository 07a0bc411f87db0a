// The MD5 text of files, and the digest rule both update runs apply to a downloaded package.
#include <gtest/gtest.h>

#include <random>

#include "App/Model/NPUpdateHelper.h"
#include "Core/Extensions/MD5.h"
#include "tests/support/Sandbox.h"

namespace {

// Checks the MD5 text of files against published digests and the md5sum tool, then the rule that
// compares such a text with the MD5 item of a package's section. Inputs are written to temporary
// files through fileWith, because the code under test takes paths and open handles. The package
// cases compute the right digest first and then vary one thing at a time.
std::string fileWith(const std::string& bytes) {
  return testsupport::writeFile(testsupport::makeTempDir("md5") + "/file", bytes);
}

// RFC 1321, appendix A.5.
TEST(MD5Value, MatchesTheReferenceSuite) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases)
    EXPECT_EQ(MD5::md5ValueOfFileAtPath(fileWith(input)), digest) << input;
}

// Sizes around a chunk: the loop must neither drop nor repeat bytes at a chunk edge.
TEST(MD5Value, AgreesWithMd5sumAcrossChunkEdges) {
  // The fixed seed gives the same bytes on every run, so a failure at one size can be repeated.
  std::mt19937 random(7);
  for (std::size_t size : {MD5::kChunkSize - 1, MD5::kChunkSize, MD5::kChunkSize + 1,
                           2 * MD5::kChunkSize + 3, std::size_t{5 * 1024 * 1024}}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    std::string file = fileWith(bytes);
    std::string reference;
    ASSERT_EQ(testsupport::run("md5sum '" + file + "'", &reference), 0);
    // md5sum prints the 32 digest characters first and the file name after them, so only the start
    // is compared.
    EXPECT_EQ(MD5::md5ValueOfFileAtPath(file), reference.substr(0, 32)) << size;
  }
}

TEST(MD5Value, AbsentWhenTheFileCannotBeRead) {
  EXPECT_EQ(MD5::md5ValueOfFileAtPath(testsupport::makeTempDir("md5") + "/missing"), std::nullopt);
  // A folder opens for reading, but every read fails.
  auto handle = foundation::FileHandle::fileHandleForReadingAtPath(testsupport::makeTempDir("md5"));
  // The handle must open here: it is dereferenced next, and the missing digest has to come from
  // the failed read.
  ASSERT_TRUE(handle);
  EXPECT_EQ(MD5::md5Value(*handle), std::nullopt);
}

TEST(PackageDigest, AcceptsOnlyTheExactLowerCaseText) {
  const std::string package = fileWith("package bytes");
  const std::string digest = *MD5::md5ValueOfFileAtPath(package);
  std::string upper = digest;
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The digests are compared as plain text, so the same value in upper case or with a blank after
  // it is refused. The unreadable case has the right digest but a path with no file, so there is
  // nothing to compare it with.
  struct Case {
    const char* what;
    std::optional<std::string> md5;
    std::string file;
    bool accepted;
  } cases[] = {
      {"exact", digest, package, true},
      {"upper case", upper, package, false},
      {"other digest", std::string("d41d8cd98f00b204e9800998ecf8427e"), package, false},
      {"trailing blank", digest + " ", package, false},
      {"no MD5 item", std::nullopt, package, false},
      {"unreadable file", digest, package + ".missing", false},
  };
  for (const auto& c : cases) {
    auto section = NPINISection::initWithName("Smart_Cards");
    // The "no MD5 item" case leaves the key out altogether, which differs from an item with an
    // empty value.
    if (c.md5) section->addItemWithKey("MD5", *c.md5);
    EXPECT_EQ(NPUpdateHelper::packageMatchesDigest(*section, c.file), c.accepted) << c.what;
  }
}

}  // namespace
