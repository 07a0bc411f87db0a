// Property lists: XML and binary reading, XML writing, and bytes that must never crash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/PropertyList.h"
#include "tests/support/Sandbox.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// Sends values through the XML writer and the reader, and feeds the reader XML and binary bytes
// that are good, broken or randomly changed. Small helpers build the input: text becomes `Data`,
// and raw objects are laid out as a binary list with offsets and a trailer. Good input must
// compare equal after the round trip, while refused input must give no value and an `Error`. Tests
// that write files use fresh temporary folders, so they can also check that nothing is left
// behind.
Data bytesOf(const std::string& s) {
  return Data(s.begin(), s.end());
}

// A binary property list from raw objects (4-byte offsets and references), root first.
Data binaryList(const std::vector<Data>& objects, std::uint64_t root = 0) {
  // The parts follow in fixed order: header, objects, offset table, trailer. The header takes 8
  // bytes, so the first object has offset 8.
  Data out = bytesOf("bplist00");
  std::vector<std::uint32_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), o.begin(), o.end());
  }
  std::uint64_t table = out.size();
  // Writes the highest byte first, as the format requires: `put(8, 4)` gives 0, 0, 0, 8.
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (auto o : offsets) put(o, 4);
  // The trailer must be exactly 32 bytes, as readers find it from the end of the data: 6 zeros, 2
  // size bytes and three 8-byte numbers.
  out.insert(out.end(), 6, 0);
  out.push_back(4);  // offset size
  out.push_back(4);  // reference size
  put(objects.size(), 8);
  // An index into the objects, not a byte offset.
  put(root, 8);
  put(table, 8);
  return out;
}

// Four bytes with the highest first, to match the reference size `binaryList` puts in the trailer.
Data ref(std::uint32_t r) {
  return {static_cast<std::uint8_t>(r >> 24), static_cast<std::uint8_t>(r >> 16),
          static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r)};
}

// Joins a marker byte with its references: {0xA1} and `ref(1)` give A1 00 00 00 01.
Data concat(std::initializer_list<Data> parts) {
  Data out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Holds only what XML can give back unchanged, since the round trip compares for equality. The
// text has characters that need escaping, 2^53 does not fit in 32 bits, and the date is a whole
// second because XML dates carry no fraction.
Dictionary sample() {
  Array list{Value("a"), Value(1), Value(Dictionary{{"k", Value("v")}})};
  return Dictionary{
      {"Text", Value("a <b> & \"c\" \u00fc")},
      {"Integer", Value(42)},
      {"Negative", Value(-7)},
      {"Large", Value(static_cast<long long>(1) << 53)},
      {"Real", Value(0.1)},
      {"Yes", Value(true)},
      {"No", Value(false)},
      {"When", Value(Date{1709296215})},
      {"Blob", Value(Data{0, 1, 2, 255})},
      {"List", Value(list)},
      {"Empty", Value(Dictionary{})},
      {"EmptyText", Value("")},
  };
}

TEST(PropertyList, XmlRoundTripKeepsEveryType) {
  std::string file = testsupport::makeTempDir("plist") + "/sample.plist";
  ErrorPtr error;
  ASSERT_TRUE(PropertyList::writeFile(Value(sample()), file, &error))
      << (error ? error->description() : "");
  std::string text = testsupport::readFile(file);
  EXPECT_NE(text.find("<?xml"), std::string::npos) << "written as XML";
  EXPECT_NE(text.find("<date>2024-03-01T12:30:15Z</date>"), std::string::npos);

  auto back = PropertyList::readDictionary(file, &error);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
}

TEST(PropertyList, DatesAreWrittenToTheWholeSecond) {
  auto text = PropertyList::xmlText(Value(Dictionary{{"d", Value(Date{1709296215.75})}}));
  ASSERT_TRUE(text);
  auto back = PropertyList::readData(bytesOf(*text));
  ASSERT_TRUE(back && back->asDictionary());
  EXPECT_EQ(*back->asDictionary()->get("d"), Value(Date{1709296215}));
  // Before 2001 too (negative seconds in the property-list epoch).
  text = PropertyList::xmlText(Value(Date{0.5}));
  // The fraction must be cut downwards, not towards zero. Counted from 2001 this date is
  // -978307199.5; dropping the fraction would give -978307199, which is second 1 of 1970, while
  // rounding down gives -978307200, which is second 0.
  back = PropertyList::readData(bytesOf(*text));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Value(Date{0}));
}

// Dates far from today, as an application's settings may hold them (a licence valid until
// 4001), read and write exactly, in both directions.
TEST(PropertyList, DatesOfAnyYearReadAndWriteExactly) {
  // Some dates sit at the limits of 32-bit seconds counted from 2001: the one in 1932 is exactly
  // 2^31 seconds before it, and the one in 2070 is 2193048000 after it, above the largest signed
  // value 2147483647. The last two are the first and last seconds of the four-digit years.
  struct Case {
    const char* text;
    double secondsSince1970;
  } cases[] = {
      {"4001-01-01T00:00:00Z", 64092211200},  {"1900-01-01T00:00:00Z", -2208988800},
      {"1932-12-13T20:45:52Z", -1169176448},  {"2070-06-30T12:00:00Z", 3171355200},
      {"2001-01-01T00:00:00Z", 978307200},    {"1969-12-31T23:59:59Z", -1},
      {"0001-01-01T00:00:00Z", -62135596800}, {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                            "<plist version=\"1.0\"><dict><key>until</key><date>" + c.text +
                            "</date><key>note</key><string>&lt;date&gt;x&lt;/date&gt;</string>"
                            "</dict></plist>\n";
    auto read = PropertyList::readData(Data(xml.begin(), xml.end()));
    ASSERT_TRUE(read && read->asDictionary());
    ASSERT_TRUE(read->asDictionary()->get("until")->asDate());
    EXPECT_EQ(read->asDictionary()->get("until")->asDate()->secondsSince1970, c.secondsSince1970);
    // Escaped text that looks like a date element must stay text, so handling of dates must not
    // touch it.
    EXPECT_EQ(read->asDictionary()->string("note"), "<date>x</date>");
    auto written = PropertyList::xmlText(*read);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find(std::string("<date>") + c.text + "</date>"), std::string::npos)
        << *written;
    auto again = PropertyList::readData(Data(written->begin(), written->end()));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
  }
}

// A settings file holding a value that cannot be read as its type is rewritten with that value
// as it stood, and the value reads as no date, number or data.
TEST(PropertyList, UnreadableValuesAreKeptByteForByte) {
  const char* rows[] = {
      "<date>10000-01-01T00:00:00Z</date>",      // beyond the year 9999
      "<date>-44-03-15T12:00:00Z</date>",        // before the year 0
      "<date></date>",                           // empty
      "<date>2024-03-01</date>",                 // without its time
      "<date>2024-02-30T00:00:00Z</date>",       // no such day
      "<date>2024-03-01T24:00:00Z</date>",       // no such hour
      "<date>2024-03-01T12:30:15+2</date>",      // half an offset
      "<date>0000-01-01T00:30:00+01:00</date>",  // before the year 0 in UTC
      "<date> 2024-03-01T12:30:15Z x</date>",
      "<integer>18446744073709551616</integer>",  // beyond 64 bits
      "<integer>12abc</integer>",
      "<integer></integer>",
      "<real>one</real>",
      "<data>!!!</data>",
  };
  for (const char* element : rows) {
    SCOPED_TRACE(element);
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                            "<plist version=\"1.0\"><dict><key>kept</key>" + element +
                            "<key>other</key><string>x</string></dict></plist>\n";
    auto read = PropertyList::readData(bytesOf(xml));
    ASSERT_TRUE(read && read->asDictionary()) << "the rest of the file is read";
    const Value* kept = read->asDictionary()->get("kept");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->type(), Value::Type::Object) << "no date, number or data";
    EXPECT_EQ(read->asDictionary()->string("other"), "x");

    Dictionary changed = *read->asDictionary();
    changed.set("other", Value("y"));
    auto written = PropertyList::xmlText(Value(changed));
    ASSERT_TRUE(written);
    EXPECT_NE(written->find(element), std::string::npos) << *written;
    auto again = PropertyList::readData(bytesOf(*written));
    ASSERT_TRUE(again && again->asDictionary());
    EXPECT_EQ(PropertyList::xmlText(*again), written) << "and again on the next rewrite";
  }
}

// A date with an offset from UTC or a fraction of a second is read as its moment, and written in
// UTC to the whole second.
TEST(PropertyList, DatesWithAnOffsetAreReadAsTheirMoment) {
  struct Case {
    const char* text;
    double secondsSince1970;
    const char* written;
  } cases[] = {
      {"2024-03-01T14:30:15+02:00", 1709296215, "2024-03-01T12:30:15Z"},
      {"2024-03-01T07:00:15-05:30", 1709296215, "2024-03-01T12:30:15Z"},
      {"2024-03-01T12:30:15+00:00", 1709296215, "2024-03-01T12:30:15Z"},
      {"2024-03-01T00:30:15+14:00", 1709202615, "2024-02-29T10:30:15Z"},
      {"2024-03-01T12:30:15.25Z", 1709296215.25, "2024-03-01T12:30:15Z"},
      {"  2024-03-01T12:30:15Z\n", 1709296215, "2024-03-01T12:30:15Z"},
      {"2024-02-29T00:00:00Z", 1709164800, "2024-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = PropertyList::readData(
        bytesOf(std::string("<plist version=\"1.0\"><date>") + c.text + "</date></plist>"));
    ASSERT_TRUE(read && read->asDate());
    EXPECT_EQ(read->asDate()->secondsSince1970, c.secondsSince1970);
    auto written = PropertyList::xmlText(*read);
    ASSERT_TRUE(written);
    EXPECT_NE(written->find(std::string("<date>") + c.written + "</date>"), std::string::npos)
        << *written;
  }
}

// Texts come back exactly as they were written: blanks, line ends, characters XML must escape.
TEST(PropertyList, TextsRoundTripExactly) {
  const std::string texts[] = {
      "",
      " ",
      "  two  ",
      "\n",
      "a\r\nb",
      "\r",
      "tab\there",
      "\x01\x1f control",
      "]]> <![CDATA[",
      "&amp; is not &",
      "\u00fc \u4e16\u754c \U0001F600",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const Value value(Dictionary{{text, Value(text)}, {"list", Value(Array{Value(text)})}});
    auto written = PropertyList::xmlText(value);
    ASSERT_TRUE(written);
    auto back = PropertyList::readData(bytesOf(*written));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value) << *written;
  }
}

// The bound on objects (keys count, as do the containers): exactly kMaxObjects are read, one
// more is refused, in XML and in binary lists.
TEST(PropertyList, ObjectBoundIsExact) {
  constexpr std::uint64_t bound = PropertyList::kMaxObjects;
  auto xmlArray = [](std::uint64_t items) {
    std::string x = "<plist version=\"1.0\"><array>";
    for (std::uint64_t i = 0; i < items; ++i) x += "<true/>";
    return bytesOf(x + "</array></plist>");
  };
  auto xmlDict = [](std::uint64_t entries) {
    std::string x = "<plist version=\"1.0\"><dict>";
    for (std::uint64_t i = 0; i < entries; ++i) x += "<key>" + std::to_string(i) + "</key><true/>";
    return bytesOf(x + "</dict></plist>");
  };
  // One root array referring items times to one shared leaf.
  auto binaryArray = [](std::uint64_t items) {
    Data root{0xAF, 0x12};
    for (int shift = 24; shift >= 0; shift -= 8)
      root.push_back(static_cast<std::uint8_t>(items >> shift));
    for (std::uint64_t i = 0; i < items; ++i) {
      const Data r = ref(1);
      root.insert(root.end(), r.begin(), r.end());
    }
    return binaryList({root, {0x09}});
  };
  struct Case {
    const char* name;
    Data bytes;
    std::size_t items;  // of the root container when read
    bool read;
  };
  const Case cases[] = {
      {"xml array at the bound", xmlArray(bound - 1), bound - 1, true},
      {"xml array one over", xmlArray(bound), 0, false},
      {"xml dict at the bound less one", xmlDict((bound - 2) / 2), (bound - 2) / 2, true},
      {"xml dict one over", xmlDict(bound / 2), 0, false},
      {"binary array at the bound", binaryArray(bound - 1), bound - 1, true},
      {"binary array one over", binaryArray(bound), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorPtr error;
    auto value = PropertyList::readData(c.bytes, &error);
    ASSERT_EQ(value.has_value(), c.read) << (error ? error->description() : "");
    if (!c.read) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code(), 3840);
      continue;
    }
    const std::size_t items =
        value->asArray() ? value->asArray()->size() : value->asDictionary()->size();
    EXPECT_EQ(items, c.items);
  }
}

// Containers nested kMaxDepth deep are read and written; one level more is neither.
TEST(PropertyList, NestingBoundIsExact) {
  auto nested = [](std::size_t levels) {
    Value v(true);
    for (std::size_t i = 0; i < levels; ++i) v = Value(Array{v});
    return v;
  };
  auto xml = [](std::size_t levels) {
    std::string x = "<plist version=\"1.0\">";
    for (std::size_t i = 0; i < levels; ++i) x += "<array>";
    x += "<true/>";
    for (std::size_t i = 0; i < levels; ++i) x += "</array>";
    return bytesOf(x + "</plist>");
  };
  constexpr std::size_t bound = PropertyList::kMaxDepth;
  auto read = PropertyList::readData(xml(bound));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, nested(bound));
  EXPECT_TRUE(PropertyList::xmlText(nested(bound)));
  EXPECT_FALSE(PropertyList::readData(xml(bound + 1)));
  EXPECT_FALSE(PropertyList::xmlText(nested(bound + 1)));
}

TEST(PropertyList, ReadsTheBinaryFixture) {
  std::string fixture = testsupport::sourceDir() + "/tests/data/binary-sample.plist";
  ErrorPtr error;
  auto d = PropertyList::readDictionary(fixture, &error);
  ASSERT_TRUE(d) << (error ? error->description() : "");
  EXPECT_EQ(d->string("CFBundleIdentifier"), "com.example.binary");
  EXPECT_EQ(d->integer("Count"), 42);
  EXPECT_EQ(d->integer("Negative"), -7);
  // This is 2^53 + 1, which a double cannot hold, so an integer read by way of a double would come
  // out one too small.
  EXPECT_EQ(d->integer("Big"), 9007199254740993LL);
  EXPECT_EQ(*d->get("Pi"), Value(3.25));
  EXPECT_EQ(d->boolean("Yes"), true);
  EXPECT_EQ(d->boolean("No"), false);
  ASSERT_TRUE(d->get("When") && d->get("When")->asDate());
  // Binary dates are stored as real seconds, so the half second survives here. The XML copy below
  // loses it.
  EXPECT_NEAR(d->get("When")->asDate()->secondsSince1970, 1709296215.5, 1e-3);
  EXPECT_EQ(*d->get("Blob"), Value(Data{0, 1, 2, 255}));
  EXPECT_EQ(d->string("Unicode"), "Gr\u00fc\u00dfe, \u4e16\u754c");
  EXPECT_EQ(*d->get("List"),
            Value(Array{Value("a"), Value(1), Value(Dictionary{{"k", Value("v")}})}));
  EXPECT_EQ(*d->get("Empty"), Value(Dictionary{}));

  // Written back it becomes XML with the same content (dates to the second).
  std::string copy = testsupport::makeTempDir("plist") + "/copy.plist";
  ASSERT_TRUE(PropertyList::writeFile(Value(*d), copy));
  auto again = PropertyList::readDictionary(copy);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->string("Unicode"), d->string("Unicode"));
  EXPECT_EQ(*again->get("When"), Value(Date{1709296215}));
}

TEST(PropertyList, ReadsHandWrittenXml) {
  // The input starts with a UTF-8 byte order mark and has a comment before the root, both of which
  // must be skipped. It also has an entity inside a key, a real with an exponent, and a CDATA
  // section whose angle brackets are plain text.
  auto v = PropertyList::readData(bytesOf(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a comment -->\n<plist "
      "version=\"1.0\">"
      "<dict><key>a&amp;b</key><integer>-5</integer><key>r</key><real>1e3</real><key>t</key><true/>"
      "<key>s</key><string><![CDATA[<raw>]]></string></dict></plist>\n"));
  ASSERT_TRUE(v && v->asDictionary());
  EXPECT_EQ(
      *v,
      Value(Dictionary{
          {"a&b", Value(-5)}, {"r", Value(1000.0)}, {"t", Value(true)}, {"s", Value("<raw>")}}));
}

TEST(PropertyList, MissingFileIsCode4AndNonDictionaryRootIsRefused) {
  ErrorPtr error;
  EXPECT_FALSE(PropertyList::readFile("/nonexistent/x.plist", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
  EXPECT_EQ(error->code(), NSFileNoSuchFileError);

  std::string file = testsupport::makeTempDir("plist") + "/list.plist";
  // A list is a valid root for `writeFile` and `readFile`; only `readDictionary` insists on a
  // dictionary.
  ASSERT_TRUE(PropertyList::writeFile(Value(Array{Value(1)}), file));
  EXPECT_TRUE(PropertyList::readFile(file));
  // Cleared so that the error checked below can only come from the second call.
  error.reset();
  EXPECT_FALSE(PropertyList::readDictionary(file, &error));
  EXPECT_TRUE(error);
}

TEST(PropertyList, ValuesThatAreNoPropertyListValuesAreNotWritten) {
  std::string dir = testsupport::makeTempDir("plist");
  ErrorPtr error;
  // An `Error` can be held in a `Value` but has no property-list form. The same goes for the null
  // and for the text with a NUL below.
  EXPECT_FALSE(PropertyList::writeFile(Value(Dictionary{{"e", Value(Error::make("D", 1))}}),
                                       dir + "/a.plist", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 3852);
  EXPECT_FALSE(PropertyList::xmlText(Value(Array{Value()})));
  EXPECT_FALSE(PropertyList::xmlText(Value(std::string("a\0b", 3))));
  // The last second of the year 9999 is 253402300799, well below 1e12.
  EXPECT_FALSE(PropertyList::xmlText(Value(Date{1e12})));  // beyond the year 9999
  EXPECT_FALSE(fs::exists(dir + "/a.plist"));
  EXPECT_TRUE(fs::is_empty(dir)) << "no temporary file left behind";
}

TEST(PropertyList, WritingReplacesAtomicallyAndKeepsTheMode) {
  std::string dir = testsupport::makeTempDir("plist");
  std::string file = dir + "/settings.plist";
  ASSERT_TRUE(PropertyList::writeFile(Value(Dictionary{{"a", Value(1)}}), file));
  // The new content must take over the mode of the file it replaces, so the file gets a mode of
  // its own between the two writes.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(PropertyList::writeFile(Value(Dictionary{{"a", Value(2)}}), file));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(PropertyList::readDictionary(file)->integer("a"), 2);
  // One entry means that only the settings file remains and no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Each of these must come back absent (or, for the few that are valid, as a value) without
// crashing, hanging or exhausting memory.
TEST(PropertyList, BadBytesNeverCrash) {
  std::vector<std::pair<std::string, Data>> inputs = {
      {"empty", {}},
      {"magic only", bytesOf("bplist00")},
      {"garbage", bytesOf("\x01\x02\x03 not a plist \xff\xfe")},
      {"truncated xml", bytesOf("<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b")},
      {"key without value", bytesOf("<plist><dict><key>a</key></dict></plist>")},
      {"value without key", bytesOf("<plist><dict><string>x</string></dict></plist>")},
      {"bad integer", bytesOf("<plist><integer>abc</integer></plist>")},
      {"bad date", bytesOf("<plist><date>garbage</date></plist>")},
      {"bad data", bytesOf("<plist><data>!!!</data></plist>")},
      {"bad entity", bytesOf("<plist><string>&bogus;</string></plist>")},
      {"nul in xml key",
       bytesOf(std::string("<plist><dict><key>a\0b</key><string>v</string></dict></plist>", 59))},
      {"nul in xml text", bytesOf(std::string("<plist><string>a\0b</string></plist>", 35))},
      {"unclosed comment", bytesOf("<plist><!-- <array>")},
      {"lone angle brackets", bytesOf(std::string(200000, '<'))},
      {"many declarations", bytesOf([] {
         // The bracket stands after the last declaration. A reader searching for it afresh from
         // each one would pass over up to 800,000 bytes 200,000 times, and seem to hang.
         std::string s;
         for (int i = 0; i < 200000; ++i) s += "<!x>";
         return s + "[";
       }())},
      {"unterminated quote", bytesOf("<plist><array a=\"" + std::string(100000, '<'))},
      {"binary nul in key",
       binaryList({concat({{0xD1}, ref(1), ref(2)}), {0x53, 'a', 0, 'b'}, {0x51, 'v'}})},
      {"binary cycle", binaryList({concat({{0xA1}, ref(1)}), concat({{0xA1}, ref(0)})})},
      {"binary self reference", binaryList({concat({{0xA1}, ref(0)})})},
      {"binary reference out of range", binaryList({concat({{0xA1}, ref(7)})})},
      {"binary array key", binaryList({concat({{0xD1}, ref(1), ref(1)}), {0xA0}})},
      {"binary huge count",
       binaryList({{0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
  };
  {
    // Every array is closed, so depth is the only reason to refuse this text. A reader that calls
    // itself for each level could run out of stack.
    std::string deep = "<plist>";
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    for (int i = 0; i < 100000; ++i) deep += "</array>";
    inputs.push_back({"deep xml arrays", bytesOf(deep + "</plist>")});
    // Counting tags without regard to comments would find each array closed at once, while the
    // real depth grows to 100,000.
    std::string fake = "<plist>";
    for (int i = 0; i < 100000; ++i) fake += "<array><!-- </array> -->";
    inputs.push_back({"closing tags in comments", bytesOf(fake)});
    std::string dicts = "<plist>";
    for (int i = 0; i < 100000; ++i) dicts += "<dict><key>k</key>";
    inputs.push_back({"deep unclosed dicts", bytesOf(dicts)});
  }
  {
    std::vector<Data> chain;
    // Each object is an array holding the next one, and the last is a plain integer, so all
    // references are valid and only the depth is at fault.
    for (std::uint32_t i = 0; i < 100000; ++i) chain.push_back(concat({{0xA1}, ref(i + 1)}));
    chain.push_back({0x10, 0x01});
    inputs.push_back({"deep binary", binaryList(chain)});
    // Each level refers twice to the next: 2^60 nodes once expanded.
    std::vector<Data> laughs;
    for (std::uint32_t i = 0; i < 60; ++i)
      laughs.push_back(concat({{0xA2}, ref(i + 1), ref(i + 1)}));
    // The whole list takes just 826 bytes, so a limit on input size would not stop it; the growth
    // comes from expanding the shared objects.
    laughs.push_back({0x10, 0x01});
    inputs.push_back({"shared binary objects", binaryList(laughs)});
  }
  for (const auto& [name, bytes] : inputs) {
    ErrorPtr error;
    auto value = PropertyList::readData(bytes, &error);
    // Either outcome is accepted here, but a missing value must come with an error in the Cocoa
    // domain.
    if (!value) {
      ASSERT_TRUE(error) << name;
      EXPECT_EQ(error->domain(), NSCocoaErrorDomain) << name;
    }
  }
  // These are refused, not half read.
  for (const char* name :
       {"empty", "magic only", "binary cycle", "binary self reference", "deep binary",
        "shared binary objects", "deep xml arrays", "closing tags in comments"}) {
    // The search result is used directly, so each name above must be spelled exactly as in
    // `inputs`.
    auto it =
        std::find_if(inputs.begin(), inputs.end(), [&](const auto& p) { return p.first == name; });
    EXPECT_FALSE(PropertyList::readData(it->second)) << name;
  }
  // Moderate nesting and sharing are fine.
  std::vector<Data> shared;
  // Ten levels of doubling expand to 1024 integers, so a limit on depth or expansion has to leave
  // room for this much.
  for (std::uint32_t i = 0; i < 10; ++i) shared.push_back(concat({{0xA2}, ref(i + 1), ref(i + 1)}));
  shared.push_back({0x10, 0x01});
  EXPECT_TRUE(PropertyList::readData(binaryList(shared)));
}

TEST(PropertyList, MutatedFixturesNeverCrash) {
  std::string fixture = testsupport::sourceDir() + "/tests/data/binary-sample.plist";
  auto binary = FileManager::defaultManager().contentsAtPath(fixture);
  ASSERT_TRUE(binary);
  auto xml = PropertyList::xmlText(Value(sample()));
  ASSERT_TRUE(xml);
  // The fixed seed gives the same changes on every run, so a failure can be repeated.
  std::mt19937 rng(20240601);
  for (const Data& seed : {*binary, bytesOf(*xml)}) {
    for (int round = 0; round < 3000; ++round) {
      Data m = seed;
      // One to four bytes are overwritten, which keeps most of the input intact and lets the
      // reader get past its first checks.
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) m[rng() % m.size()] = static_cast<std::uint8_t>(rng());
      // About one input in five is also cut short, to between one byte and its full length, so it
      // is not empty.
      if (rng() % 5 == 0) m.resize(1 + rng() % m.size());
      // The result does not matter, as many changed inputs are still valid; the test is that each
      // call returns.
      PropertyList::readData(m);
    }
  }
}

}  // namespace
