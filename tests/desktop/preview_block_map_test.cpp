/*
 * Checks the block map that ties each block of the preview to the place where its markup ends and
 * to the source line where it starts. One test cuts real preview HTML at the mapped ends. The
 * other plays the page's part: it sends random edits to one session, applies each returned change
 * to a kept map, and compares the result with the map a fresh session gives for the whole text.
 */
#include "desktop/preview_block_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "desktop/service_preview.h"
#include "engine/export.h"

namespace tavrin::desktop {
namespace {

// The vectors run in parallel: entry i of both describes block i. Ends are offsets from the start
// of the preview, lines count from 0.
struct Map {
  std::vector<size_t> ends, lines;
  bool operator==(const Map&) const = default;
};

// The page's side: the kept map after the service's change of it.
void apply(Map& map, const BlockMapChange& change, int64_t units) {
  // Stops before the loops below could index past the kept map.
  ASSERT_LE(change.from + change.removed, map.ends.size());
  Map next;
  for (size_t i = 0; i < change.from; ++i) {
    next.ends.push_back(map.ends[i]);
    next.lines.push_back(map.lines[i]);
  }
  next.ends.insert(next.ends.end(), change.ends.begin(), change.ends.end());
  next.lines.insert(next.lines.end(), change.lines.begin(), change.lines.end());
  // Blocks after the replaced ones keep their markup but move. With ends {10, 20, 30}, from 1,
  // removed 1, new ends {25} and units 5, the result is {10, 25, 35}. The sums are signed because
  // the preview can also shrink.
  for (size_t i = change.from + change.removed; i < map.ends.size(); ++i) {
    next.ends.push_back(static_cast<size_t>(static_cast<int64_t>(map.ends[i]) + units));
    next.lines.push_back(
        static_cast<size_t>(static_cast<int64_t>(map.lines[i]) + change.lineShift));
  }
  map = std::move(next);
}

Map wholeMap(const std::string& text) {
  PreviewSession fresh;
  PreviewDelta d = fresh.Edit(0, TextEdit{0, 0, text});
  // EXPECT, since a gtest ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(d.ok && d.map.has_value());
  Map map;
  if (d.map) {
    EXPECT_EQ(d.map->from, 0u);
    EXPECT_EQ(d.map->removed, 0u);
    map.ends = d.map->ends;
    map.lines = d.map->lines;
  }
  return map;
}

// The markup of a block ends where the map says, counted in the page's units (a four-byte
// character is two), and its line is the one the block starts on.
TEST(PreviewBlockMap, EndsAreInUnitsOfThePreviewAndLinesAreSourceLines) {
  const std::string text =
      "# T\xF0\x9F\x98\x80\r\n\r\npara \xC3\xA9\rmore\n\n| a |\n|---|\n| 1 |\n";
  PreviewSession session;
  PreviewDelta d = session.Edit(0, TextEdit{0, 0, text});
  ASSERT_TRUE(d.ok && d.map.has_value());
  const std::string html = *engine::PreviewHTML(text);
  ASSERT_EQ(d.map->ends.size(), 3u);
  EXPECT_EQ(d.map->lines, (std::vector<size_t>{0, 2, 5}));
  std::vector<std::string> blocks;
  size_t at = 0;
  for (size_t end : d.map->ends) {
    auto bytes = byteOffsetOfUnits(html, end);
    ASSERT_TRUE(bytes.has_value());
    std::string block = html.substr(at, *bytes - at);
    // Line ends between blocks fall at the front of the next slice, so they are cut off here. The
    // first slice also holds the wrapper's opening tag, which is why the heading is searched for
    // rather than expected at the start.
    blocks.push_back(block.substr(block.find_first_not_of("\n\t ")));
    at = *bytes;
  }
  EXPECT_NE(blocks[0].find("<h1"), std::string::npos);
  EXPECT_TRUE(blocks[0].ends_with("</h1>") || blocks[0].ends_with("</h1>\n")) << blocks[0];
  EXPECT_TRUE(blocks[1].starts_with("<p>")) << blocks[1];
  EXPECT_TRUE(blocks[2].starts_with("<table")) << blocks[2];
  EXPECT_NE(blocks[2].find("</table>"), std::string::npos) << blocks[2];
  EXPECT_EQ(html.substr(at).find('<'), html.substr(at).find("</div>"))
      << "the wrapper's end is left";
  EXPECT_EQ(countLineBreaks("a\r\nb\rc\nd\r"), 4u);
}

// Random edits, each answered as a change of the map: the page's map, kept by applying the
// changes, must always equal the map of the whole text rendered afresh.
TEST(PreviewBlockMap, ChangesKeepTheSameMapAsWholeTexts) {
  const std::vector<std::string> pieces = {"# Title\n",
                                           "para \xC3\xA9t\xC3\xA9\n",
                                           "\n",
                                           "\n\n",
                                           "- item \xF0\x9F\x98\x80\n",
                                           "| a | b |\n|---|--:|\n| 1 | 2 |\n",
                                           "```\ncode\n\n```\n",
                                           "\r\n",
                                           "Term\n: def\n",
                                           "<div>\nx\n</div>\n",
                                           "text\n---\n",
                                           "x"};
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(20261218);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  PreviewSession session;
  std::string text;
  uint64_t revision = 0;
  Map map;
  for (int round = 0; round < 300; ++round) {
    size_t units = utf16Length(text);
    size_t from = units == 0 ? 0 : pick(units + 1);
    while (!byteOffsetOfUnits(text, from)) --from;
    size_t removed = std::min<size_t>(pick(6), units - from);
    // A cut inside a surrogate pair has no byte offset, so it moves back: removing 1 unit of a
    // two-unit emoji becomes removing 0, which is always possible.
    while (
        !byteOffsetOfUnits(std::string_view(text).substr(*byteOffsetOfUnits(text, from)), removed))
      --removed;
    // Rounds 3, 7, 11 and so on insert nothing, so they only delete.
    TextEdit edit{from, removed, round % 4 == 3 ? std::string() : pieces[pick(pieces.size())]};
    size_t start = *byteOffsetOfUnits(text, from);
    size_t length = *byteOffsetOfUnits(std::string_view(text).substr(start), removed);
    text = text.substr(0, start) + edit.inserted + text.substr(start + length);
    // Each edit names the revision the last answer returned, which ties it to the text the session
    // holds.
    PreviewDelta delta = session.Edit(revision, edit);
    ASSERT_TRUE(delta.ok && delta.map.has_value()) << delta.error;
    revision = delta.revision;
    // The shift is the length of the new markup minus the units it replaces: 20 units in place of
    // 12 move later ends by 8.
    apply(map, *delta.map,
          static_cast<int64_t>(utf16Length(delta.value)) - static_cast<int64_t>(delta.removed));
    ASSERT_EQ(map, wholeMap(text)) << "round " << round << " text:\n" << text;
  }
}

}  // namespace
}  // namespace tavrin::desktop
