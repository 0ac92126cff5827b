// Edits rendered only around the edited blocks must leave the page exactly as a render of the
// whole text would: the same HTML and the same block map.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "desktop/service_preview.h"
#include "engine/export.h"

namespace tavrin::desktop {
namespace {

// What the page keeps: the preview's HTML and its block map, changed only by the answers.
struct Page {
  // The HTML as the answers have built it up, in UTF-8 bytes, although the answers count their
  // offsets in UTF-16 units.
  std::string html;
  // One entry per block in both vectors, so they keep the same length. An entry of ends is a
  // UTF-16 offset into html and moves with the HTML's length, while an entry of lines moves with
  // the block map's lineShift.
  std::vector<size_t> ends, lines;
};

// Swaps a span counted in UTF-16 units inside UTF-8 text. The removed length is measured from the
// start already found, and value() throws when an offset is past the end or splits a character, so
// a malformed answer fails the test instead of giving altered text.
std::string replaceUnits(const std::string& text, size_t from, size_t removed,
                         const std::string& inserted) {
  size_t start = byteOffsetOfUnits(text, from).value();
  size_t length = byteOffsetOfUnits(std::string_view(text).substr(start), removed).value();
  return text.substr(0, start) + inserted + text.substr(start + length);
}

// Plays the page's part: splices the new HTML in, then rebuilds the block map from the kept head,
// the answered blocks and the shifted tail. A failed ASSERT here returns from this helper alone
// and the calling test runs on.
void apply(Page& page, const PreviewDelta& delta) {
  // The growth of the HTML has to be signed because an edit can shorten it: 10 units inserted for
  // 14 removed give -4, and a later block that ended at 50 then ends at 46.
  const auto units =
      static_cast<int64_t>(utf16Length(delta.value)) - static_cast<int64_t>(delta.removed);
  page.html = replaceUnits(page.html, delta.from, delta.removed, delta.value);
  // An answer without a map leaves the page with none. Keeping the old entries would describe
  // blocks of HTML that has just been replaced.
  if (!delta.map) {
    page.ends.clear();
    page.lines.clear();
    return;
  }
  const BlockMapChange& c = *delta.map;
  // Checked before the iterator arithmetic below, which would run past the vectors if the replaced
  // range were not inside the kept map.
  ASSERT_LE(c.from + c.removed, page.ends.size());
  std::vector<size_t> ends(page.ends.begin(), page.ends.begin() + c.from);
  std::vector<size_t> lines(page.lines.begin(), page.lines.begin() + c.from);
  ends.insert(ends.end(), c.ends.begin(), c.ends.end());
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  // Blocks after the replaced range keep their HTML and merely move. With ends {10, 25, 40}, one
  // block replaced at index 1 by an end of 31 and 6 units of growth, the result is {10, 31, 46}.
  for (size_t i = c.from + c.removed; i < page.ends.size(); ++i) {
    ends.push_back(static_cast<size_t>(static_cast<int64_t>(page.ends[i]) + units));
    lines.push_back(static_cast<size_t>(static_cast<int64_t>(page.lines[i]) + c.lineShift));
  }
  page.ends = std::move(ends);
  page.lines = std::move(lines);
}

// The page after a fresh session previews the whole text at once.
Page wholePage(const std::string& text, bool colourCode) {
  PreviewSession fresh;
  Page page;
  // Revision 0 starts from nothing, so this single answer carries the HTML and map of the entire
  // text and can be applied to an empty page.
  apply(page, fresh.Edit(0, TextEdit{0, 0, text}, colourCode));
  return page;
}

// One of each kind of block, smart quotes whose direction only the quotes before them tell, and
// characters of two, three and four bytes.
const std::string kDocument =
    "# Title \xC3\xA9\n"
    "\n"
    "A paragraph with *emphasis*, `code` and a [link](http://x.test) \"quoted\".\n"
    "It goes on \" here and ends.\n"
    "\n"
    "Setext heading\n"
    "--------------\n"
    "\n"
    "- one \xF0\x9F\x98\x80\n"
    "- two\n"
    "\n"
    "  still two\n"
    "\n"
    "> a quote\n"
    "lazy line\n"
    "\n"
    "| a | b |\n"
    "|---|--:|\n"
    "| 1 | \xE2\x82\xAC |\n"
    "\n"
    "```c\n"
    "int x = 1;\n"
    "```\n"
    "\n"
    "    indented code\n"
    "\n"
    "<div>\n"
    "raw\n"
    "</div>\n"
    "\n"
    "Term\n"
    ": definition\n"
    "\n"
    "***\n"
    "\n"
    "Another \" open quote paragraph.\n"
    "\n"
    "1. first\n"
    "2. second\n"
    "\n"
    "Last paragraph \" closes.\n";

// Compares two routes to the same page after each edit: one session fed small changes, and a fresh
// session given the full text. The fixed seed repeats the same edits on a rerun with the same
// standard library.
TEST(PreviewPart, RandomEditsLeaveThePageAsTheWholeRenderWould) {
  const std::vector<std::string> pieces = {
      "x",     "```",  "```\n",    "[x]: /u\n", "[^1]",    "> ",   "- ",    "|---|\n", "===\n",
      "\n",    "\n\n", "\"",       " \" ",      "<div>\n", "    ", ": ",    "# ",      "1. ",
      "---\n", "\r\n", "\xC3\xA9", "[x]",       "*",       "<!--", "-->\n", "|"};
  std::mt19937 random(20261218);
  // Gives 0 to n - 1, so n must not be 0, where n - 1 would wrap round to the largest size_t. The
  // callers pass units + 1, a constant or the size of a filled list.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  size_t edits = 0;
  size_t parts = 0;
  for (int run = 0; run < 6; ++run) {
    // Odd runs colour code. The flag stays the same for a whole run, because a change of colouring
    // is rendered as a whole text and would not exercise the short way.
    const bool colourCode = run % 2 == 1;
    PreviewSession session;
    Page page;
    std::string text = kDocument + "\n" + kDocument;
    PreviewDelta first = session.Edit(0, TextEdit{0, 0, text}, colourCode);
    ASSERT_TRUE(first.ok);
    apply(page, first);
    uint64_t revision = first.revision;
    for (int round = 0; round < 60; ++round) {
      const size_t units = utf16Length(text);
      // The draw may fall between the two units of a four-byte character, so the loop steps back
      // to a boundary. It ends at 0 at the latest, which is a boundary in any text.
      size_t from = pick(units + 1);
      while (!byteOffsetOfUnits(text, from)) --from;
      // Removes 0 to 4 units, cut to what is left after from. The loop below shortens the span
      // further if it would end inside a character.
      size_t removed = std::min<size_t>(pick(5), units - from);
      size_t start = *byteOffsetOfUnits(text, from);
      while (!byteOffsetOfUnits(std::string_view(text).substr(start), removed)) --removed;
      // Definitions are rare, so that most of the run has none.
      std::string inserted = round % 4 == 3 ? "" : pieces[pick(pieces.size())];
      // The colon in the test keeps the bare reference "[x]" out of this; a drawn definition
      // survives one time in four.
      if (inserted.starts_with("[x]:") && pick(4) != 0) inserted = "y";
      // The counter runs on for the life of the session, so the difference across the edit tells
      // whether this edit took the short way.
      const size_t partsBefore = session.renders().part;
      PreviewDelta delta = session.Edit(revision, TextEdit{from, removed, inserted}, colourCode);
      ASSERT_TRUE(delta.ok) << delta.error;
      revision = delta.revision;
      const std::string before = text;
      text = replaceUnits(text, from, removed, inserted);
      const std::string what = "run " + std::to_string(run) + " round " + std::to_string(round) +
                               ": at " + std::to_string(from) + " removed " +
                               std::to_string(removed) + " inserted [" + inserted + "] into:\n" +
                               before + "\n----\n";
      apply(page, delta);
      ++edits;
      parts += session.renders().part - partsBefore;
      Page whole = wholePage(text, colourCode);
      // These checks are fatal because the next round edits the page left by this one: after a
      // first difference, later rounds would report the same error again.
      ASSERT_EQ(page.html, whole.html) << what;
      ASSERT_EQ(page.lines, whole.lines) << what;
      ASSERT_EQ(page.ends, whole.ends) << what;
    }
  }
  // Most edits must take the short way: a part that always failed would pass the checks above.
  EXPECT_GT(parts, edits / 2) << parts << " of " << edits;
}

// A long text of paragraphs between the cases' own blocks, so that a part is much shorter than it.
std::string padded(const std::string& head, const std::string& tail) {
  std::string text = head;
  // Each paragraph brings its own blank line before it, but none follows paragraph 39. A tail that
  // must be a block of its own therefore begins with a newline, and one such as "last" continues
  // that paragraph.
  for (int i = 0; i < 40; ++i) text += "\nParagraph " + std::to_string(i) + " of filler.\n";
  return text + tail;
}

TEST(PreviewPart, EditsThatReachBeyondTheirBlocksOrUseTheWholeDocument) {
  // A case is one text and one edit of it. Edits that add or take away a link definition expect
  // the whole render, since a definition can change links anywhere in the text.
  struct Case {
    const char* name;
    std::string text;
    std::string marker;  // the edit goes right after its first occurrence ("" : at the start)
    size_t removed;      // units removed there
    std::string inserted;
    bool part;  // whether the short way must be taken
  } cases[] = {
      {"plain edit in a paragraph", padded("", ""), "Paragraph 20", 0, " more", true},
      {"fence opened swallows the rest", padded("", ""), "Paragraph 5 of filler.\n", 0, "```\n",
       true},
      {"fence closed again", padded("```\ncode\n", "```\nafter\n"), "code\n", 0, "```\n", true},
      {"fence closed far after an opener that had no end", padded("```\n", ""),
       "Paragraph 30 of filler.\n", 0, "```\n", true},
      {"HTML block ended far after its start", padded("<div>\n", ""), "Paragraph 30 of filler.\n",
       0, "</div>\n", true},
      {"comment ended far after its start", padded("<!--\n", ""), "Paragraph 30 of filler.\n", 0,
       "-->\n", true},
      {"definition added far from its use", padded("see [x]\n", ""), "Paragraph 35 of filler.\n", 0,
       "\n[x]: /u\n", false},
      {"link edited far from its definition", padded("see [x] here\n", "\n[x]: /u\n"), "see", 0,
       " also", true},
      {"definition taken away far from its use", padded("see [x] here\n", "\n[x]: /u\n"),
       "Paragraph 39 of filler.\n\n", 7, "", false},
      {"footnote-like text", padded("", ""), "Paragraph 3", 0, "[^1]", true},
      {"lazy continuation joins the quote before", padded("> quote\n", ""), "> quote\n", 1, "",
       true},
      {"setext underline turns the paragraph before", padded("", ""), "Paragraph 7 of filler.\n", 0,
       "===\n", true},
      {"delimiter row makes a table", padded("", "a | b\n"), "a | b\n", 0, "--|--\n", true},
      {"edit in the last block", padded("", "last"), "last", 0, " words", true},
      {"edit in the first block", padded("# Head\n", ""), "# Head", 0, "er", true},
      {"smart quote opened changes a later paragraph", padded("", "\nend \" quote.\n"),
       "Paragraph 2 ", 0, " \" ", true},
      {"everything removed", "one\n\ntwo\n", "", 9, "", false},
  };
  for (const Case& c : cases) {
    PreviewSession session;
    Page page;
    PreviewDelta first = session.Edit(0, TextEdit{0, 0, c.text});
    ASSERT_TRUE(first.ok) << c.name;
    apply(page, first);
    size_t at = c.marker.empty() ? 0 : c.text.find(c.marker) + c.marker.size();
    ASSERT_NE(at, std::string::npos) << c.name;
    // The marker is found in bytes but the session counts UTF-16 units, so the text before the
    // edit is measured again.
    const size_t from = utf16Length(c.text.substr(0, at));
    PreviewDelta delta = session.Edit(first.revision, TextEdit{from, c.removed, c.inserted});
    ASSERT_TRUE(delta.ok) << c.name << ": " << delta.error;
    apply(page, delta);
    const std::string text = replaceUnits(c.text, from, c.removed, c.inserted);
    Page whole = wholePage(text, false);
    EXPECT_EQ(page.html, whole.html) << c.name;
    EXPECT_EQ(page.ends, whole.ends) << c.name;
    EXPECT_EQ(page.lines, whole.lines) << c.name;
    // The session is new for each case and its first render is of the whole text, so the count is
    // 1 or 0 for the edit alone.
    EXPECT_EQ(session.renders().part, c.part ? 1u : 0u) << c.name;
  }
  // Another colouring of code than the kept preview's is the whole text's to render.
  {
    const std::string text = padded("```c\nint x;\n```\n", "");
    PreviewSession session;
    Page page;
    PreviewDelta d = session.Edit(0, TextEdit{0, 0, text}, false);
    apply(page, d);
    // Appending to the last block would otherwise go the short way, as a case above shows; here
    // the changed colouring alone forces the whole render.
    d = session.Edit(d.revision, TextEdit{utf16Length(text), 0, "x"}, true);
    ASSERT_TRUE(d.ok) << d.error;
    apply(page, d);
    EXPECT_EQ(page.html, wholePage(text + "x", true).html);
    EXPECT_EQ(session.renders().part, 0u);
  }
  // The empty document, edited into text and back.
  PreviewSession session;
  Page page;
  PreviewDelta d = session.Edit(0, TextEdit{0, 0, ""});
  ASSERT_TRUE(d.ok);
  apply(page, d);
  // The first edit fills the empty document with 5 units and the second removes those 5. In both
  // steps the inserted string is thus the entire resulting text, which is why it can serve as the
  // reference.
  for (TextEdit edit : {TextEdit{0, 0, "a\n\nb\n"}, TextEdit{0, 5, ""}}) {
    d = session.Edit(d.revision, edit);
    ASSERT_TRUE(d.ok) << d.error;
    apply(page, d);
    EXPECT_EQ(page.html, wholePage(edit.inserted, false).html);
  }
}

}  // namespace
}  // namespace tavrin::desktop
