// Streamed compression: a part compressed in stretches, with a final stream after it, must read
// back as the whole part, both by itself and inside an archive (whose reader checks the size and
// CRC of each entry).
#include "docx/deflate.h"

#include <gtest/gtest.h>

#include "docx/streamed_part.h"
#include "docx/zip.h"
#include "noise.h"

namespace tavrin::docx {
namespace {

using testing::noise;

std::string markup(size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    out += "<w:p><w:r><w:t>paragraph " + std::to_string(i) + "</w:t></w:r></w:p>";
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& pieces) {
  std::string out;
  for (std::string_view p : pieces) out += p;
  return out;
}

// Cases: nothing streamed, one stretch, markup over many stretches, and noise whose compressed
// form fills the stream's first chunk and goes on in the next.
TEST(Deflate, AStreamInStretchesAndItsEndingReadBackAsTheWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> stretches;
    std::string ending;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back(markup(50000 + i));
  const Case cases[] = {
      {"ending only", {}, "</w:body>"},
      {"one stretch, empty ending", {markup(1000)}, ""},
      {"many stretches", many, "</w:body></w:document>"},
      {"incompressible", {noise(200000, 1), noise(200000, 2), noise(50000, 3)}, noise(99, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeflateStream stream;
    std::string whole;
    for (const std::string& s : c.stretches) {
      ASSERT_TRUE(stream.append(s).has_value());
      whole += s;
      // Synced after every append: what is there so far reads back by itself.
      auto sofar = inflateKnownSize(stream.pieces(), stream.size());
      ASSERT_TRUE(sofar.has_value()) << sofar.error().message();
      ASSERT_TRUE(*sofar == whole);
    }
    EXPECT_EQ(stream.size(), whole.size());
    EXPECT_EQ(stream.crc(), crc32(0, whole));

    auto ending = deflateWhole(c.ending);
    ASSERT_TRUE(ending.has_value());
    DeflatedContent content{stream.pieces(), whole.size() + c.ending.size(),
                            crc32(stream.crc(), c.ending)};
    content.pieces.push_back(*ending);
    whole += c.ending;
    EXPECT_EQ(content.crc, crc32(0, whole));
    auto back = inflateKnownSize(content.pieces, content.size);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_TRUE(*back == whole);

    ZipPart parts[] = {{"first.xml", "<a/>"}, {"streamed.xml", {}, true, &content}};
    auto archive = writeZip(parts);
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    auto entries = readZip(*archive);
    ASSERT_TRUE(entries.has_value()) << entries.error().message();
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_TRUE((*entries)[1].data == whole);
  }
}

TEST(Deflate, DamagedOrShortStreamsAreErrors) {
  auto stream = deflateWhole(markup(10000));
  ASSERT_TRUE(stream.has_value());
  EXPECT_FALSE(inflateKnownSize({std::string_view(*stream)}, 20000).has_value());  // too short
  std::string damaged = *stream;
  damaged[0] = static_cast<char>(0xff);  // a reserved block type
  EXPECT_FALSE(inflateKnownSize({std::string_view(damaged)}, 10000).has_value());
}

// Where the stretches end depends on the text alone: written in one piece or in many, packaged
// midway or not, a part gives the same compressed bytes.
TEST(StreamedPart, TheSameTextGivesTheSameBytesHoweverItWasWritten) {
  const std::string text = markup(1500000);
  StreamedPart once;
  once.text() = text;
  once.compressStretches();
  StreamedPart pieces;
  for (size_t at = 0; at < text.size(); at += 7777) {
    pieces.text() += text.substr(at, 7777);
    pieces.compressStretches();
    if (at / 7777 == 50) {
      std::string scratch;
      ASSERT_TRUE(pieces.close("</end>", scratch).has_value());
    }
  }
  std::string onceEnd, piecesEnd;
  auto a = once.close("</end>", onceEnd);
  auto b = pieces.close("</end>", piecesEnd);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_TRUE(joined(a->pieces) == joined(b->pieces));
  EXPECT_EQ(a->crc, b->crc);
  EXPECT_TRUE(inflateKnownSize(a->pieces, a->size).value_or("") == text + "</end>");
  EXPECT_TRUE(once.uncompressed() == text);
}

}  // namespace
}  // namespace tavrin::docx
