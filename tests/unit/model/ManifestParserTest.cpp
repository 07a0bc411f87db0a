// The manifest text grammar: line splitting, trimming, headers, items, invalid lines.
#include <gtest/gtest.h>

#include "App/Model/NPINI.h"
#include "Platform/Foundation/Log.h"
#include "tests/support/Sandbox.h"

namespace {

// "[name]\nkey=value\n..." for every section, so a whole parse compares as one text.
std::string dump(const NPINI& ini) {
  std::string out;
  for (const auto& s : ini.sections()) {
    out += "[" + s->name() + "]\n";
    for (const auto& i : s->items())
      out += std::string(i.key()) + "=" + std::string(i.value()) + "\n";
  }
  return out;
}

// One text with the dump and the log lines it must give. Both are compared whole, so an extra
// section or message fails as well, and an empty logged list means silence.
struct ParseCase {
  const char* what;
  std::string text;
  std::string sections;
  std::vector<std::string> logged;
};

class ManifestParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ManifestParse, SectionsItemsAndInvalidLines) {
  const ParseCase& c = GetParam();
  // Opened before parsing, because invalid lines are reported during initWithString.
  foundation::ScopedLogCapture log;
  auto ini = NPINI::initWithString(c.text);
  EXPECT_EQ(dump(*ini), c.sections);
  EXPECT_EQ(log.messages(), c.logged);
}

std::string invalid(int line, const std::string& content) {
  return "invalid line in update ini file. line number: " + std::to_string(line) +
         ", content: " + content;
}

// The cases fix the order of decisions. A line is trimmed, then taken as a header if it is
// enclosed in brackets. Before the first header other lines vanish silently; after it, a line with
// "=" is an item and other text is logged as invalid. Thus "[B] ;x=y" is an item with the key "[B]
// ;x". Some literals are broken after an escape because \x takes in following hex digits, so a "c"
// directly after \x85 would become part of the number.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ManifestParse,
    ::testing::Values(
        ParseCase{"plain", "[A]\nk=v\n[B]\nx=1\n", "[A]\nk=v\n[B]\nx=1\n", {}},
        ParseCase{"header with outer blanks",
                  "   [Mac_Application]  \nDebug=x",
                  "[Mac_Application]\nDebug=x\n",
                  {}},
        ParseCase{
            "blanks inside brackets stay", "[ Mac_Application ]\n", "[ Mac_Application ]\n", {}},
        ParseCase{"empty brackets", "[]\na=b", "[]\na=b\n", {}},
        ParseCase{"comment after header inside a section is invalid",
                  "[A]\n[B] ; old\nk=v",
                  "[A]\nk=v\n",
                  {invalid(1, "[B] ; old")}},
        ParseCase{
            "comment after header with = is an item", "[A]\n[B] ;x=y\n", "[A]\n[B] ;x=y\n", {}},
        ParseCase{
            "commented header before any section is dropped", "[B] ; old\nk=v\n[C]\n", "[C]\n", {}},
        ParseCase{"blanks around = belong to key and value",
                  "[A]\nURL = http://x\n",
                  "[A]\nURL = http://x\n",
                  {}},
        ParseCase{"split at the first =",
                  "[A]\na=b=c\n=empty key\nempty value=\n",
                  "[A]\na=b=c\n=empty key\nempty value=\n",
                  {}},
        ParseCase{"duplicates stay", "[D]\nv=1\n[D]\nv=2\nv=3\n", "[D]\nv=1\n[D]\nv=2\nv=3\n", {}},
        ParseCase{"third physical line reported as 2",
                  "[A]\nk=v\nnonsense\n",
                  "[A]\nk=v\n",
                  {invalid(2, "nonsense")}},
        ParseCase{"CR LF counts the empty line between",
                  "[A]\r\nk=v\r\nbad\r\n",
                  "[A]\nk=v\n",
                  {invalid(4, "bad")}},
        ParseCase{"semicolon and hash are not comments",
                  "[A]\n;note\n#x=1\n",
                  "[A]\n#x=1\n",
                  {invalid(1, ";note")}},
        ParseCase{"lines before the first header are dropped silently", "a=b\njunk\n", "", {}},
        ParseCase{"vertical tab, form feed, NEL, LS and PS end lines",
                  "[A]\va=1\fb=2\xC2\x85"
                  "c=3\xE2\x80\xA8"
                  "d=4\xE2\x80\xA9"
                  "e=5",
                  "[A]\na=1\nb=2\nc=3\nd=4\ne=5\n",
                  {}},
        ParseCase{"tab, no-break space and ideographic space are trimmed",
                  "\t\xC2\xA0[A]\xE3\x80\x80\n\xE2\x80\x83k=v\xE2\x80\xAF\t",
                  "[A]\nk=v\n",
                  {}},
        ParseCase{
            "zero-width space is no blank", "[A]\n\xE2\x80\x8Bk=v", "[A]\n\xE2\x80\x8Bk=v\n", {}},
        ParseCase{"invalid content is shown trimmed",
                  "[A]\n   two words  \n",
                  "[A]\n",
                  {invalid(1, "two words")}},
        ParseCase{"a byte-order mark does not hide the first header",
                  "\xEF\xBB\xBF[A]\nk=v",
                  "[A]\nk=v\n",
                  {}}),
    [](const auto& info) { return testsupport::caseName(info.param.what); });

// The dump above rebuilds "key=value", which hides where a line was split; here key and value
// are compared on their own.
TEST(ManifestModel, ItemsSplitAtTheFirstEqualsSign) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"a=b=c", "a", "b=c"},
      {"URL=https://host/p.zip?token=x", "URL", "https://host/p.zip?token=x"},
      {"URL=https://host/p.zip?a=1&b=2", "URL", "https://host/p.zip?a=1&b=2"},
      {"k==v", "k", "=v"},
      {"=empty key", "", "empty key"},
      {"empty value=", "empty value", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto ini = NPINI::initWithString(std::string("[S]\n") + c.line + "\n");
    ASSERT_EQ(ini->sections().size(), 1u);
    const auto& items = ini->sections()[0]->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].key(), c.key);
    EXPECT_EQ(items[0].value(), c.value);
    EXPECT_EQ(ini->sections()[0]->valueForKey(c.key), std::optional<std::string>(c.value));
  }
}

// Section names and keys may repeat, and a lookup returns the first match. Case and blanks count:
// "device_xml", "Debug" for "debug" and a name with a leading blank all find nothing.
TEST(ManifestModel, FirstMatchLookupsAreExact) {
  auto ini = NPINI::initWithString(
      "[Device_XML]\nLatestVersion=1\nLatestVersion=2\n[Device_XML]\nLatestVersion=3\n"
      "[Mac_Installer_Taven]\ndebug=lower\n");
  ASSERT_EQ(ini->sections().size(), 3u);
  auto first = ini->sectionWithName("Device_XML");
  ASSERT_TRUE(first);
  // Compares pointers, so the lookup has to hand out the stored section itself and not an equal
  // copy.
  EXPECT_EQ(first, ini->sections()[0]);
  EXPECT_EQ(first->valueForKey("LatestVersion"), "1");
  // The second section of the same name is kept and can be reached by position, though the lookup
  // by name stops at the first.
  EXPECT_EQ(ini->sections()[1]->valueForKey("LatestVersion"), "3");
  EXPECT_EQ(ini->sectionWithName("device_xml"), nullptr);
  EXPECT_EQ(ini->sectionWithName("Mac_Installer_Taven")->valueForKey("Debug"), std::nullopt);
  EXPECT_EQ(ini->sectionWithName(" Device_XML"), nullptr);
}

TEST(ManifestModel, CRLFAndLFParseAlike) {
  std::string lf =
      "[Mac_Application]\nLatestVersion_10.15=Mac_Application_3.1\n[Mac_Application_3.1]\nURL=http:"
      "//h/a.zip\nMD5=abc\n";
  std::string crlf;
  // Turns each LF into CR LF, which gives the parser an extra empty line after each real one.
  // Those must add nothing to the result.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(dump(*NPINI::initWithString(lf)), dump(*NPINI::initWithString(crlf)));
}

// Each failure still gives an object that can be asked for its sections, and none leaves a log
// line.
TEST(ManifestModel, AbsentTextUnreadableFileAndBadUTF8GiveNoSections) {
  foundation::ScopedLogCapture log;
  EXPECT_TRUE(NPINI::initWithString(std::nullopt)->sections().empty());
  EXPECT_TRUE(NPINI::initWithContentOfFile("/nonexistent/update_mac.ini")->sections().empty());
  std::string dir = testsupport::makeTempDir("ini");
  // The bytes FF and FE cannot occur in UTF-8. They stand in one value only, yet the whole file is
  // refused, the readable header [A] included.
  auto bad = testsupport::writeFile(dir + "/bad.ini", "[A]\nk=\xFF\xFE\n");
  EXPECT_TRUE(NPINI::initWithContentOfFile(bad)->sections().empty());
  // The counterpart to the bad file: same folder and same call with readable text, so the empty
  // results above are not just a reader that finds nothing.
  auto good = testsupport::writeFile(dir + "/good.ini", "[A]\r\nk=v\r\n");
  auto ini = NPINI::initWithContentOfFile(good);
  ASSERT_EQ(ini->sections().size(), 1u);
  EXPECT_EQ(ini->path(), "");  // neither initialiser sets the path
  EXPECT_TRUE(log.messages().empty());
}

TEST(ManifestModel, SectionCopiesItsItemsAndTextForms) {
  NPINISection::Items items{NPINIItem::initWithKey("URL", "http://x"), nullptr};
  auto section = NPINISection::initWithName("Smart_Cards", items);
  items.push_back(NPINIItem::initWithKey("late", "1"));
  section->addItemWithKey("MD5", "d41d8cd98f00b204e9800998ecf8427e");
  ASSERT_EQ(section->items().size(), 2u);  // the null entry is dropped, the later push not seen
  EXPECT_EQ(section->description(), "Smart_Cards");
  EXPECT_EQ(section->items()[0].description(), "URL=http://x");
  EXPECT_EQ(foundation::format("%@", section), "Smart_Cards");
}

TEST(ManifestModel, UTF8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {{"", true},
               {"plain", true},
               {"\xC3\xA9", true},
               {"\xF0\x9F\x98\x80", true},
               {"\xC0\xAF", false},
               {"\xE0\x80\xAF", false},
               {"\xED\xA0\x80", false},  // U+D800, the first surrogate
               {"\xED\xBF\xBF", false},  // U+DFFF, the last one
               {"\xED\x9F\xBF", true},   // U+D7FF just below them
               {"\xEE\x80\x80", true},   // U+E000 just above them
               {"\xF4\x90\x80\x80", false},
               {"\xC3", false},
               {"\x80", false}};
  for (const auto& c : cases) EXPECT_EQ(NPIsValidUTF8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
