// Writing and reading archives.
#include "docx/zip.h"

#include <gtest/gtest.h>

#include "noise.h"
#include "support/files.h"
#include "test_folder.h"

namespace tavrin::docx {
namespace {

using testing::TestFolder;

TEST(Zip, AFileKeepsEveryEntryItsOrderAndCompression) {
  TestFolder folder;
  std::string path = folder.file("p.zip");
  std::vector<ZipEntry> entries = {{"z.xml", std::string(10000, 'z'), true},
                                   {"a/stored.bin", std::string("\0\1\2", 3), false},
                                   {"word/document.xml", "<old/>", true}};
  ASSERT_TRUE(writeZipFile(path, entries).has_value());
  auto back = readZipFile(path);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*back)[i].name, entries[i].name);
    EXPECT_TRUE((*back)[i].data == entries[i].data) << entries[i].name;
    EXPECT_EQ((*back)[i].deflate, entries[i].deflate) << entries[i].name;
  }
}

// Entries are compressed before the archive is framed; whatever the content, the archive reads
// back to the same bytes (the reader checks each entry's size and CRC).
TEST(Zip, EveryKindOfContentReadsBackUnchanged) {
  const std::string noise = testing::noise(300000, 12345);
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"incompressible", noise},
      {"long repetition", std::string(3 << 20, 'r')},
      {"text", std::string(2000, 'a') + "<w:t>tail</w:t>"},
  };
  for (bool deflate : {true, false}) {
    std::vector<ZipEntry> entries;
    for (const Case& c : cases) entries.push_back({c.name, c.data, deflate});
    auto archive = writeZip(entries);
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    auto back = readZip(*archive);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_EQ(back->size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ((*back)[i].name, cases[i].name);
      EXPECT_TRUE((*back)[i].data == cases[i].data) << cases[i].name << " deflate " << deflate;
      EXPECT_EQ((*back)[i].deflate, deflate) << cases[i].name;
    }
  }
}

// Names beyond ASCII are marked as UTF-8 (general purpose flag bit 11, in the first entry's
// header at byte 7), so that no reader takes them for the old DOS code page; names that are not
// UTF-8 are left unmarked.
TEST(Zip, NamesReadBackAsWrittenMarkedAsUtf8WhereTheyAre) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    bool markedUtf8;
  };
  const Case cases[] = {
      {"ascii", {{"word/document.xml", "<a/>", true}, {"_rels/.rels", "", true}}, false},
      {"utf-8", {{"caf\u00e9/\u4e2d\u6587.xml", "x", true}, {"na\u00efve.bin", "y", false}}, true},
      {"not utf-8", {{"caf\xe9.xml", "x", true}}, false},
  };
  for (const Case& c : cases) {
    auto archive = writeZip(c.entries);
    ASSERT_TRUE(archive.has_value()) << c.name << ": " << archive.error().message();
    EXPECT_EQ(((*archive)[7] & 0x08) != 0, c.markedUtf8) << c.name;
    auto back = readZip(*archive);
    ASSERT_TRUE(back.has_value()) << c.name << ": " << back.error().message();
    ASSERT_EQ(back->size(), c.entries.size()) << c.name;
    if (c.markedUtf8) {
      for (size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ((*back)[i].name, c.entries[i].name);
    }
  }
}

TEST(Zip, DamagedOrMissingArchivesAndEntriesAreErrors) {
  TestFolder folder;
  EXPECT_FALSE(readZip("not a zip at all").has_value());
  EXPECT_FALSE(readZip("").has_value());
  auto missing = readZipFile(folder.file("none.zip"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "open " + folder.file("none.zip") + ": no such file or directory");

  // A truncated archive fails to open or to read, never crashes.
  auto good = writeZip({{"a.xml", std::string(5000, 'a'), true}});
  ASSERT_TRUE(good.has_value());
  for (size_t cut : {good->size() - 1, good->size() / 2, size_t{30}}) {
    EXPECT_FALSE(readZip(std::string_view(*good).substr(0, cut)).has_value()) << cut;
  }
}

// Every single damaged byte of a real package either reads or fails cleanly (run under the
// sanitizers to see the difference).
TEST(Zip, DamagedBytesNeverCrashTheReader) {
  auto good = writeZip(
      {{"[Content_Types].xml", "<Types/>", true}, {"a/b.bin", std::string(300, 'b'), false}});
  ASSERT_TRUE(good.has_value());
  for (size_t at = 0; at < good->size(); ++at) {
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string bad = *good;
      bad[at] = static_cast<char>(static_cast<unsigned char>(bad[at]) ^ flip);
      auto entries = readZip(bad);
      if (entries) {
        for (const ZipEntry& e : *entries) EXPECT_LE(e.data.size(), 300u);
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::docx
