// SPDX-License-Identifier: Apache-2.0
// Reading object list XML into records: which entries are verified, how each attribute
// converts, and which errors end the reading.
#include "lists/object_list.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/code_page.h"

namespace velmora {
namespace {

// Small hand-written lists go through ReadObjectItems, and the records, or parts of the error
// message, are compared with literal expectations. List supplies the UTF-8 declaration and the
// root, so most cases spell out only their entries; tests about encodings or broken documents
// build the whole text themselves. Most tests fill a plain vector, while the last two also fill an
// ObjectItems and expect the same entries from it. Nothing is shared between tests, and each
// reading gets a fresh container, so a size or emptiness check speaks of that reading alone.
std::string List(std::string_view entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<objects>\n" + std::string(entries) +
         "</objects>\n";
}

struct ReadCase {
  const char* what;
  std::string xml;
  std::vector<vtvitem> expected;
};

TEST(ObjectListTest, VerifiedEntriesBecomeRecordsInDocumentOrder) {
  // Carries no check attribute, so that a case can put its own in front or leave it out.
  const std::string full = R"(name="a.txt" path="/d/" size="3" hash="0x352441C2" alg="2" obj="0")";
  const vtvitem a{"a.txt", "/d/", 3, "0x352441C2", 2, false};
  const ReadCase cases[] = {
      {"empty root", List(""), {}},
      {"check 0 needs nothing else", List("<o check=\"0\"/><o check=\"00\"/><o check=\" 0 \"/>"), {}},
      {"empty hash ignores the entry",
       List(R"(<o check="1" hash="" name="x" size="not a number"/>)"), {}},
      {"no check is verified", List("<o " + full + "/>"), {a}},
      {"non-zero check, duplicates kept",
       List("<o check=\"1\" " + full + "/><b check=\"-7\" " + full + "/>"), {a, a}},
      {"comment and text under the root are no entries",
       List("<!-- note --><o check=\"1\" " + full + "/>"), {a}},
      {"hash blanks kept, entities resolved, tab normalised",
       List(R"(<o name="R&amp;D	x" path="HKEY_CURRENT_USER" size="-1" hash="0  D4 1D" alg="16" obj="1"/>)"),
       {{"R&D x", "HKEY_CURRENT_USER", -1, "0  D4 1D", 16, true}}},
      {"largest size, smallest alg",
       List(R"(<o name="n" path="p" size="9223372036854775807" hash="h" alg="-32768" obj="0"/>)"),
       {{"n", "p", 9223372036854775807LL, "h", -32768, false}}},
  };
  for (const ReadCase& c : cases) {
    std::vector<vtvitem> items;
    const auto status = ReadObjectItems(c.xml, items);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful status.
    ASSERT_TRUE(status.has_value()) << c.what << ": " << status.error().message;
    EXPECT_EQ(items, c.expected) << c.what;
  }
}

TEST(ObjectListTest, ObjAcceptsNumbersAndWordsInAnyCase) {
  // Any non-zero number is true, -1 included, and "0.0" is false because its value is zero. Words
  // are limited to true and false: the error cases below show that "yes" is refused.
  const std::pair<const char*, bool> spellings[] = {
      {"0", false}, {"1", true}, {"2", true}, {"-1", true}, {"0.0", false},
      {"true", true}, {"TRUE", true}, {"False", false}, {"false", false},
  };
  for (const auto& [text, expected] : spellings) {
    std::vector<vtvitem> items;
    const auto xml = List(std::string(R"(<o name="n" path="p" size="0" hash="h" alg="5" obj=")") +
                          text + "\"/>");
    ASSERT_TRUE(ReadObjectItems(xml, items).has_value()) << text;
    // Must end the test on a wrong count, because items[0] on an empty vector is undefined.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].obj, expected) << text;
  }
}

TEST(ObjectListTest, Utf16DocumentWithByteOrderMarkIsRead) {
  const std::u16string text =
      u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><list><e check=\"1\" "
      u"name=\"caf\u00E9.txt\" path=\"/d/\" size=\"1\" hash=\"0x00000000\" alg=\"2\" obj=\"0\"/></list>";
  std::string bytes;
  for (char16_t unit : text) {
    // The low byte goes first, which gives UTF-16LE whatever the host's byte order: U+FEFF becomes
    // FF FE, and U+00E9 becomes E9 00.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  std::vector<vtvitem> items;
  ASSERT_TRUE(ReadObjectItems(bytes, items).has_value());
  ASSERT_EQ(items.size(), 1u);
  // Records hold names in the system's ANSI code page, so the expected name has to pass through
  // the same conversion instead of being compared as UTF-8.
  EXPECT_EQ(items[0].name, platform::Utf8ToAnsi("caf\xC3\xA9.txt"));
  EXPECT_EQ(items[0].hash, "0x00000000");
}

// The declaration's code page is converted before parsing: windows-1251, cp866 and
// koi8-r names read as the same Cyrillic name; UTF-8 and Latin-1 are the parser's own.
TEST(ObjectListTest, DeclaredCodePagesAreReadInThatCodePage) {
  const std::string privet = platform::Utf8ToAnsi("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt");
  // The declarations also differ in form: single quotes, blanks around the equals sign, a line
  // break before encoding, upper case, and a standalone attribute after it. The first letter shows
  // the code pages at work: CF, 8F and F0 all have to arrive as the letter that UTF-8 writes as D0
  // 9F.
  const struct {
    const char* declaration;
    std::string name;
    std::string expected;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "\xCF\xF0\xE8\xE2\xE5\xF2.txt", privet},
      {"<?xml version=\"1.0\" encoding = 'CP866' standalone=\"yes\"?>", "\x8F\xE0\xA8\xA2\xA5\xE2.txt", privet},
      {"<?xml version=\"1.0\"\r\n encoding=\"koi8-r\"?>", "\xF0\xD2\xC9\xD7\xC5\xD4.txt", privet},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", privet},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "caf\xE9.txt", platform::Utf8ToAnsi("caf\xC3\xA9.txt")},
  };
  for (const auto& c : cases) {
    std::vector<vtvitem> items;
    const std::string xml = std::string(c.declaration) + "<list><o name=\"" + c.name +
                            R"(" path="/d/" size="1" hash="h" alg="2" obj="0"/></list>)";
    const auto status = ReadObjectItems(xml, items);
    ASSERT_TRUE(status) << c.declaration << ": " << status.error().message;
    ASSERT_EQ(items.size(), 1u) << c.declaration;
    EXPECT_EQ(items[0].name, c.expected) << c.declaration;
  }
  std::vector<vtvitem> items;
  // The list is empty, so the error can only come from the declaration, not from a name that fails
  // to convert.
  const auto unknown = ReadObjectItems("<?xml version=\"1.0\" encoding=\"x-klingon\"?><list/>", items);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "object list: the encoding \"x-klingon\" is not one this system can convert");
}

struct ErrorCase {
  std::string xml;
  std::vector<std::string> mentions;  // parts the error message must contain
};

TEST(ObjectListTest, UnconvertibleValueOrBadDocumentIsAnErrorAndLeavesNoRecords) {
  const std::string good = R"(<o name="n" path="p" size="1" hash="h" alg="2" obj="0"/>)";
  // Entries are counted from 1, and the valid ones in front count too, so good followed by a bad
  // entry reports "entry 2". The entry with check="yes" also lacks name, path and size, yet the
  // message names check, which is therefore judged first. 32768 is one above the largest signed
  // 16-bit value.
  const ErrorCase cases[] = {
      {List(good + R"(<o check="yes" hash="h"/>)"), {"entry 2", "\"check\"", "yes"}},
      {List(good + R"(<o name="n" path="p" size="12a" hash="h" alg="2" obj="0"/>)"),
       {"entry 2", "\"size\"", "12a"}},
      {List(R"(<o name="n" path="p" size="1" hash="h" alg="32768" obj="0"/>)"),
       {"entry 1", "\"alg\"", "32768"}},
      {List(good + good + R"(<o name="n" path="p" size="1" hash="h" alg="2" obj="yes"/>)"),
       {"entry 3", "\"obj\""}},
      {List(R"(<o name="n" path="p" hash="h" alg="2" obj="0"/>)"), {"entry 1", "\"size\"", "missing"}},
      {"<objects><o check=\"1\"></objects>", {"not well-formed"}},
      {"<?xml version=\"1.0\"?>\n", {"not well-formed", "No document element"}},
  };
  for (const ErrorCase& c : cases) {
    std::vector<vtvitem> items;
    const auto status = ReadObjectItems(c.xml, items);
    ASSERT_FALSE(status.has_value()) << c.xml;
    for (const std::string& part : c.mentions)
      EXPECT_NE(status.error().message.find(part), std::string::npos)
          << status.error().message << " lacks " << part;
    // Valid entries read before the bad one must not remain either: all records or none.
    EXPECT_TRUE(items.empty()) << c.xml;
  }
}

// Directory records are entries with check 0: the records a reader of the original format
// takes are those it always took; the compact reader also hands out the directories, in
// list order, with their excludes.
TEST(ObjectListTest, DirectoryRecordsStandBesideTheEntriesAndChangeNone) {
  const std::string a = R"(<o check="1" name="a" path="/d/" size="1" hash="0x1" alg="2" obj="0"/>)";
  const std::string xml = List(R"(<o check="0" dir="1" path="/d/" excludes="*.log;a%3Bb%25"/>)" + a + a +
                               R"(<o check="0" dir="true" path="/d/e/"/><o check="0" dir="0" path="/x/"/>)");
  std::vector<vtvitem> items, ignored;
  ASSERT_TRUE(ReadObjectItems(xml, items, &ignored).has_value());
  EXPECT_EQ(items, (std::vector<vtvitem>{{"a", "/d/", 1, "0x1", 2, false}, {"a", "/d/", 1, "0x1", 2, false}}));
  ASSERT_EQ(ignored.size(), 1u);  // dir="0" is no record: an entry the service skips, as ever
  EXPECT_EQ(ignored[0].path, "/x/");

  // One worker and several must give the same result.
  for (const unsigned workers : {1u, 4u}) {
    ObjectItems compact;
    std::vector<vtvitem> skipped;
    ASSERT_TRUE(ReadObjectItems(std::string(xml), compact, &skipped, nullptr, workers).has_value());
    EXPECT_EQ(compact.size(), 2u);
    EXPECT_EQ(skipped.size(), 1u);
    ASSERT_EQ(compact.Directories().size(), 2u);
    EXPECT_EQ(compact.Directories()[0].path, "/d/");
    // The text is split at semicolons first and unescaped afterwards: "*.log;a%3Bb%25" gives
    // "*.log" and "a%3Bb%25", and the second becomes "a;b%". Unescaping first would split that
    // name in two.
    EXPECT_EQ(compact.Directories()[0].excludes, (std::vector<std::string>{"*.log", "a;b%"}));
    EXPECT_EQ(compact.Directories()[0].position, 0u);
    EXPECT_EQ(compact.Directories()[1].path, "/d/e/");
    EXPECT_EQ(compact.Directories()[1].excludes, std::vector<std::string>{});
    // The position counts the verified records before the directory, not the elements: two records
    // precede "/d/e/", and the earlier directory is left out of the count.
    EXPECT_EQ(compact.Directories()[1].position, 2u);
  }
  // The round trip needs the percent sign escaped as well as the semicolon, or a name that is
  // literally "%3B" would come back as ";". An empty list and an empty first name must survive
  // too.
  for (const std::vector<std::string>& excludes :
       {std::vector<std::string>{}, {"plain"}, {"a;b", "%3B", "%", ";;"}, {"", "x"}})
    EXPECT_EQ(ExcludesFromText(ExcludesText(excludes)), excludes) << ExcludesText(excludes);
}

TEST(ObjectListTest, AnAttributeWrittenTwiceCountsAsItsFirstWriting) {
  // As for name, hash or size: an entry's first writing of an attribute is the one read.
  const std::string xml = List(
      R"(<o check="1" name="a" path="/d/" size="1" hash="0x1" alg="2" obj="0" mode="0644" owner="0" mode="4755"/>)");
  // Values stay text as written, so "0644" keeps its leading zero.
  const platform::FileAttributeValues expected{{platform::FileAttribute::kMode, "0644"},
                                               {platform::FileAttribute::kOwner, "0"}};
  std::vector<vtvitem> items;
  ASSERT_TRUE(ReadObjectItems(xml, items).has_value());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].attributes, expected);
  ObjectItems compact;
  ASSERT_TRUE(ReadObjectItems(std::string(xml), compact).has_value());
  ASSERT_EQ(compact.size(), 1u);
  EXPECT_EQ(compact.AttributesAt(0), expected);
}

}  // namespace
}  // namespace velmora
