// Embedding pictures: media parts, numbering, content types, relationships and the picture run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "docx/document.h"
#include "docx/picture_type.h"
#include "docx/zip.h"
#include "package_check.h"
#include "test_folder.h"

namespace tavrin::docx {
namespace {

using testing::kTinyPng;
using testing::packageProblems;
using testing::partOf;
using testing::TestFolder;

using testing::newDocument;

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// The expected text runs from the opening body tag to the section settings, so it also shows that
// the picture's paragraph is the only one. Sizes are given in inches and written in units of
// 914400 to the inch: 5.5 gives 5029200 and 3.5 gives 3200400. The drawing number (1) and the
// relationship number (rId9) are counted separately.
TEST(Picture, FirstPngBecomesImage1WithTheFullInlineDrawing) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  ASSERT_TRUE(doc.appendPicture(folder.write("shot.png", kTinyPng), 5.5, 3.5).has_value());

  std::string xml = doc.documentXml();
  EXPECT_NE(
      xml.find(
          "<w:body><w:p><w:r><w:drawing><wp:inline"
          " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
          " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
          " distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
          "<wp:extent cx=\"5029200\" cy=\"3200400\"></wp:extent>"
          "<wp:docPr id=\"1\" name=\"Image1\"></wp:docPr>"
          "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"></a:graphicFrameLocks>"
          "</wp:cNvGraphicFramePr>"
          "<a:graphic><a:graphicData "
          "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
          "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"Image1\" descr=\"\"></pic:cNvPr>"
          "<pic:cNvPicPr><a:picLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\"></a:picLocks>"
          "</pic:cNvPicPr></pic:nvPicPr>"
          "<pic:blipFill><a:blip r:embed=\"rId9\"></a:blip><a:stretch><a:fillRect></a:fillRect>"
          "</a:stretch></pic:blipFill>"
          "<pic:spPr><a:xfrm><a:ext cx=\"5029200\" cy=\"3200400\"></a:ext></a:xfrm>"
          "<a:prstGeom prst=\"rect\"></a:prstGeom></pic:spPr>"
          "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p><w:sectPr>"),
      std::string::npos)
      << xml;

  auto bytes = doc.packageBytes();
  ASSERT_TRUE(bytes.has_value());
  // The bytes must come out of the zip exactly as they were in the file; the picture is not
  // re-encoded.
  EXPECT_EQ(partOf(*bytes, "word/media/image1.png"), kTinyPng);
  // The target is relative to the word folder, where the document part lies, so it has no "word/"
  // in front.
  EXPECT_NE(partOf(*bytes, "word/_rels/document.xml.rels")
                .find("<Relationship Id=\"rId9\" Type=\"" + std::string(kImageRelationshipType) +
                      "\" Target=\"media/image1.png\"></Relationship>"),
            std::string::npos);
  EXPECT_EQ(packageProblems(*bytes), std::vector<std::string>{});
}

// The link's id is asked for first and takes rId9, so the picture has to move on to rId10. If
// pictures counted on their own, two relationships could end up with the same id and a reference
// would be ambiguous.
TEST(Picture, PicturesAndLinksShareTheRelationshipNumbers) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  std::string png = folder.write("a.png", kTinyPng);
  std::string link = doc.nextRelationshipId();
  ASSERT_TRUE(doc.appendPicture(png, 1, 1).has_value());
  EXPECT_EQ(link, "rId9");
  EXPECT_NE(doc.documentXml().find("r:embed=\"rId10\""), std::string::npos);
  EXPECT_EQ(doc.nextRelationshipId(), "rId11");
}

TEST(Picture, TwoPicturesOfOneTypeShareTheDefaultContentType) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  // Two files: two uses of one file would share a single part.
  ASSERT_TRUE(doc.appendPicture(folder.write("a.png", kTinyPng), 1, 1).has_value());
  ASSERT_TRUE(doc.appendPicture(folder.write("b.png", kTinyPng), 1, 1).has_value());
  std::string types = doc.contentTypesXml();
  // A default belongs to an extension and an override to a part, so two PNG files give one default
  // but two overrides.
  EXPECT_EQ(count(types, "<Default Extension=\"png\" ContentType=\"image/png\"></Default>"), 1u)
      << types;
  EXPECT_EQ(
      count(types, "<Override PartName=\"/word/media/image1.png\" ContentType=\"image/png\">"), 1u);
  EXPECT_EQ(
      count(types, "<Override PartName=\"/word/media/image2.png\" ContentType=\"image/png\">"), 1u);
  // jpeg is a template default already; jpg is not.
  ASSERT_TRUE(doc.appendPicture(folder.write("c.jpeg", "\xFF\xD8\xFF\xE0"), 1, 1).has_value());
  // The two spellings share a media type but are separate extensions, so jpg needs a default of
  // its own beside the template's jpeg.
  ASSERT_TRUE(doc.appendPicture(folder.write("d.jpg", "\xFF\xD8\xFF\xE1"), 1, 1).has_value());
  types = doc.contentTypesXml();
  EXPECT_EQ(count(types, "Extension=\"jpeg\""), 1u);
  EXPECT_EQ(count(types, "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"></Default>"), 1u);
}

// Files that cannot be read (missing, a folder, a FIFO, too large) use up no number; a file of
// the wrong type does. Only the last attempt, a PNG named in capitals, is embedded.
TEST(Picture, OnlyRegularPictureFilesAreEmbeddedAndFailuresUseUpNumbersAsTheyDid) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  // A plain open of a pipe for reading waits until someone writes to it. The attempt must end in
  // an error, or the test would hang here.
  ASSERT_EQ(::mkfifo(folder.file("pipe.png").c_str(), 0600), 0);
  std::string huge = folder.file("huge.png");
  // Stretches a valid PNG to one byte over the limit without writing 50 MiB of data. The signature
  // is right, so only the size can be the reason for refusal.
  ASSERT_EQ(::truncate(folder.write("huge.png", kTinyPng).c_str(), kMaxPictureBytes + 1), 0);
  struct Attempt {
    std::string path;
    std::string error;  // empty: embedded
  };
  // The order matters, as the last attempt's number depends on the failures before it. The two
  // unsupported extensions and the false PNG take 1, 2 and 3, and the four files that fail on
  // opening or reading, the folder and the device among them, take none, so upper.PNG becomes
  // number 4.
  const Attempt attempts[] = {
      {folder.file("missing.png"),
       "open " + folder.file("missing.png") + ": no such file or directory"},
      {folder.write("noext", kTinyPng), "unsupported file extension"},   // number 1
      {folder.write("x.webp", kTinyPng), "unsupported file extension"},  // number 2
      {folder.path(), "read " + folder.path() + ": is a directory"},     // no number
      {folder.file("pipe.png"), folder.file("pipe.png") + ": not a regular file"},
      {huge, huge + ": larger than 52428800 bytes"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {folder.write("shadow.png", "root:$6$salt$hash:19000:0:99999:7:::\n"),
       "not a png picture"},                      // 3
      {folder.write("upper.PNG", kTinyPng), ""},  // number 4
  };
  for (const Attempt& a : attempts) {
    Status result = doc.appendPicture(a.path, 1, 1);
    if (a.error.empty()) {
      EXPECT_TRUE(result.has_value()) << a.path;
    } else {
      // Fatal, because error() below may be read only when there is no value.
      ASSERT_FALSE(result.has_value()) << a.path;
      EXPECT_EQ(result.error().message(), a.error);
    }
  }
  // Every attempt left its paragraph; only the last holds a picture.
  EXPECT_EQ(doc.body().size(), std::size(attempts));
  std::string xml = doc.documentXml();
  // Nine attempts leave nine paragraphs, eight of them empty.
  EXPECT_EQ(count(xml, "<w:p></w:p>"), std::size(attempts) - 1);
  EXPECT_NE(xml.find("<wp:docPr id=\"4\" name=\"Image4\">"), std::string::npos);
  // Only the embedded picture took a relationship.
  EXPECT_NE(xml.find("r:embed=\"rId9\""), std::string::npos);
  auto bytes = doc.packageBytes();
  ASSERT_TRUE(bytes.has_value());
  // The part is named after the drawing number, so the only picture in the package is image4, not
  // image1.
  EXPECT_EQ(partOf(*bytes, "word/media/image4.png"), kTinyPng);
  EXPECT_NE(doc.contentTypesXml().find("<Default Extension=\"png\" ContentType=\"image/png\">"),
            std::string::npos);
  EXPECT_EQ(packageProblems(*bytes), std::vector<std::string>{});
}

// One file is one part, whichever path leads to it: the name itself, a hard link, a symbolic
// link. Every use gets its own drawing number but the same relationship.
TEST(Picture, EveryUseOfOneFileSharesItsPartAndRelationship) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  std::string png = folder.write("p.png", kTinyPng);
  // Both links lead to the same file under another name, so a check that compared path strings
  // would embed it three times.
  ASSERT_EQ(::link(png.c_str(), folder.file("hard.png").c_str()), 0);
  ASSERT_EQ(::symlink(png.c_str(), folder.file("soft.png").c_str()), 0);
  for (const char* name : {"p.png", "hard.png", "soft.png"}) {
    ASSERT_TRUE(doc.appendPicture(folder.file(name), 1, 1).has_value()) << name;
  }
  // The relationships go on from where the picture left them.
  EXPECT_EQ(doc.nextRelationshipId(), "rId10");

  std::string xml = doc.documentXml();
  EXPECT_EQ(count(xml, "r:embed=\"rId9\""), 3u) << xml;
  // Together with the line above, this shows that no use refers to any other relationship.
  EXPECT_EQ(count(xml, "r:embed="), 3u);
  for (const char* id : {"1", "2", "3"}) {
    // Drawing numbers still go up by one with each use, so ids within the document stay unique
    // although the picture is shared.
    EXPECT_EQ(count(xml, "<wp:docPr id=\"" + std::string(id) + "\" name=\"Image" + id + "\">"), 1u);
  }
  std::string rels = doc.documentRelationshipsXml();
  // The type appears once in each image relationship, so counting it counts the relationships.
  EXPECT_EQ(count(rels, std::string(kImageRelationshipType)), 1u) << rels;
  EXPECT_EQ(count(rels, "Target=\"media/image1.png\""), 1u);
  std::string types = doc.contentTypesXml();
  // The prefix matches an override for any media part, so a second one under another name would be
  // caught too.
  EXPECT_EQ(count(types, "<Override PartName=\"/word/media/"), 1u) << types;

  auto bytes = doc.packageBytes();
  ASSERT_TRUE(bytes.has_value());
  auto entries = readZip(*bytes);
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> media;
  for (const ZipEntry& e : *entries) {
    if (e.name.starts_with("word/media/")) media.push_back(e.name);
  }
  // Reads the saved zip as well, since a spare copy of the part could be written without any
  // relationship leading to it.
  EXPECT_EQ(media, std::vector<std::string>{"word/media/image1.png"});
  EXPECT_EQ(packageProblems(*bytes), std::vector<std::string>{});
}

// Sharing follows the file, not its bytes: two files with equal contents are two pictures, as
// they would be if one of them changed later. A second use is still checked against the type
// its own name claims.
TEST(Picture, EqualBytesInTwoFilesAreTwoPartsAndEachUseIsChecked) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  std::string a = folder.write("a.png", kTinyPng);
  std::string b = folder.write("b.png", kTinyPng);
  // These links lead to a file that is already embedded, but their names claim other types.
  // Finding the file again must not bypass the checks on the name and the signature.
  ASSERT_EQ(::symlink(a.c_str(), folder.file("a.gif").c_str()), 0);
  ASSERT_EQ(::symlink(a.c_str(), folder.file("a.webp").c_str()), 0);
  ASSERT_TRUE(doc.appendPicture(a, 1, 1).has_value());
  ASSERT_TRUE(doc.appendPicture(b, 1, 1).has_value());
  Status gif = doc.appendPicture(folder.file("a.gif"), 1, 1);
  ASSERT_FALSE(gif.has_value());
  // The bytes are a PNG, so the name's claim of GIF is refused even though the same bytes were
  // accepted as a.png.
  EXPECT_EQ(gif.error().message(), "not a gif picture");
  Status webp = doc.appendPicture(folder.file("a.webp"), 1, 1);
  ASSERT_FALSE(webp.has_value());
  EXPECT_EQ(webp.error().message(), "unsupported file extension");
  // The failed uses in between must not have disturbed what is remembered about the file: it still
  // finds its first part.
  ASSERT_TRUE(doc.appendPicture(folder.file("a.png"), 1, 1).has_value());

  std::string xml = doc.documentXml();
  // The first and last uses of a.png share rId9, and b.png has rId10 despite its equal bytes.
  EXPECT_EQ(count(xml, "r:embed=\"rId9\""), 2u) << xml;
  EXPECT_EQ(count(xml, "r:embed=\"rId10\""), 1u);
  // The failed uses took their numbers, as failed type checks always have.
  EXPECT_NE(xml.find("<wp:docPr id=\"5\" name=\"Image5\">"), std::string::npos);
  auto bytes = doc.packageBytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(partOf(*bytes, "word/media/image1.png"), kTinyPng);
  EXPECT_EQ(partOf(*bytes, "word/media/image2.png"), kTinyPng);
  EXPECT_EQ(packageProblems(*bytes), std::vector<std::string>{});
}

// The distinct pictures of a document share one byte budget. A picture that does not fit is not
// read and takes no number; repeats of embedded pictures cost nothing, and a smaller picture that
// still fits is embedded.
TEST(Picture, PicturesPastTheBudgetAreNotEmbedded) {
  TestFolder folder;
  DocxDocument doc = newDocument();
  const std::string small = "\x89PNG\r\n\x1a\n" + std::string(12, 'x');  // 20 bytes
  std::string a = folder.write("a.png", kTinyPng);
  std::string b = folder.write("b.png", kTinyPng);
  std::string c = folder.write("c.png", kTinyPng);
  std::string d = folder.write("d.png", small);
  // Room for exactly two of the tiny pictures and the small one. After a and b, 20 bytes are left:
  // too few for c, but just enough for d, so a picture that fills the budget to the last byte is
  // still accepted.
  doc.setPictureBudget(2 * kTinyPng.size() + small.size());
  struct Attempt {
    std::string path;
    // The second a comes when only 20 bytes are left and succeeds because a repeat costs nothing.
    // The second c shows that an earlier refusal is not remembered as an embedded picture.
    bool embedded;
  } attempts[] = {{a, true}, {b, true}, {c, false}, {a, true}, {d, true}, {c, false}};
  for (const Attempt& at : attempts) {
    Status result = doc.appendPicture(at.path, 1, 1);
    EXPECT_EQ(result.has_value(), at.embedded) << at.path;
    if (!result) {
      // Only c is ever refused, so its path can stand in the expected text. The message gives the
      // whole budget, not what is left of it.
      EXPECT_EQ(result.error().message(), c + ": the document's pictures would pass " +
                                              std::to_string(2 * kTinyPng.size() + small.size()) +
                                              " bytes");
    }
  }
  std::string xml = doc.documentXml();
  // One for each refused attempt at c, which leaves its paragraph behind without a picture.
  EXPECT_EQ(count(xml, "<w:p></w:p>"), 2u);
  EXPECT_EQ(count(xml, "<wp:docPr "), 4u);
  // The embedded uses are a, b, a and d, numbered 1 to 4. Had c taken a number, d would be 5 and
  // its part would not be image4.
  EXPECT_NE(xml.find("<wp:docPr id=\"4\" name=\"Image4\">"), std::string::npos);
  auto bytes = doc.packageBytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(partOf(*bytes, "word/media/image4.png"), small);
  // Three parts for four drawings, because a is used twice.
  EXPECT_EQ(count(doc.contentTypesXml(), "<Override PartName=\"/word/media/"), 3u);
  EXPECT_EQ(packageProblems(*bytes), std::vector<std::string>{});
}

// Each type is recognised by its own signature and nothing else's.
TEST(Picture, BytesMustBeThePictureTypeTheyClaim) {
  // 2 + 12 + 4 = 18 bytes. The lengths are passed explicitly because a literal with zero bytes
  // would otherwise end at the first of them; the TIFF cases below do the same. Starting with "BM"
  // is not enough to be a bitmap, as the text case shows.
  const std::string bmpHeader =
      std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
  struct Case {
    const char* name;
    std::string bytes;
    std::string_view type;  // the one type it matches; empty for none
  } cases[] = {
      {"png", std::string(kTinyPng), "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xDB", "image/jpeg"},
      {"gif87", "GIF87a....", "image/gif"},
      {"gif89", "GIF89a", "image/gif"},
      {"bmp", bmpHeader, "image/bmp"},
      {"tiff little-endian", std::string("II*\0", 4), "image/tiff"},
      {"tiff big-endian", std::string("MM\0*", 4), "image/tiff"},
      {"text starting with BM", "BMW owners club, minutes of the meeting", ""},
      {"truncated png", "\x89PNG", ""},
      {"empty", "", ""},
      {"password file", "root:x:0:0:root:/root:/bin/bash\n", ""},
      {"svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", ""},
  };
  // No case is a PDF, so that type must be refused for every one of them.
  const std::string_view types[] = {"image/png", "image/jpeg", "image/gif",
                                    "image/bmp", "image/tiff", "application/pdf"};
  for (const Case& c : cases) {
    for (std::string_view type : types) {
      // Every case is tried against every type, 12 times 6. The result must be true only for the
      // case's own type, and for a case with an empty type it must be false all six times.
      EXPECT_EQ(isPictureOfType(c.bytes, type), type == c.type) << c.name << " as " << type;
    }
  }
}

TEST(Picture, ExtensionIsTakenOnlyFromTheLastPathElement) {
  TestFolder folder;
  // The folder must exist before a file can be written into it. Its name ends in ".png", but the
  // file inside has no dot.
  ASSERT_TRUE(mkdirAll(folder.file("dir.png")).has_value());
  DocxDocument doc = newDocument();
  Status result = doc.appendPicture(folder.write("dir.png/picture", kTinyPng), 1, 1);
  ASSERT_FALSE(result.has_value());
  // The bytes are a real PNG, so the refusal comes from the name alone: the folder's extension
  // does not count.
  EXPECT_EQ(result.error().message(), "unsupported file extension");
}

// The extension is given without its dot. The answer is in small letters whatever the case asked
// for, and an unknown or empty extension gives an empty type instead of an error.
TEST(Picture, MediaTypesIgnoreLetterCase) {
  EXPECT_EQ(mediaTypeForExtension("png"), "image/png");
  EXPECT_EQ(mediaTypeForExtension("tif"), "image/tiff");
  EXPECT_EQ(mediaTypeForExtension("Png"), "image/png");
  EXPECT_EQ(mediaTypeForExtension("JPG"), "image/jpeg");
  EXPECT_EQ(mediaTypeForExtension("webp"), "");
  EXPECT_EQ(mediaTypeForExtension(""), "");
}

}  // namespace
}  // namespace tavrin::docx
