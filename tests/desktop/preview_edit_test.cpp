#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "desktop/dispatch.h"
#include "desktop/service_preview.h"
#include "engine/export.h"
#include "service_fixture.h"

namespace tavrin::desktop {
namespace {

using tavrin::testutil::spit;

// "é" is two bytes, "€" three, "😀" four (two UTF-16 units).
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";

TEST(PreviewEdit, UnitsOfThePageMapToBytesOnlyAtCharacterBoundaries) {
  EXPECT_EQ(utf16Length(kMixed), 6u);  // a é € (2 units) z
  struct Case {
    size_t units;
    std::optional<size_t> bytes;
  } cases[] = {
      {0, 0},
      {1, 1},
      {2, 3},
      {3, 6},
      {5, 10},
      {6, 11},
      {4, std::nullopt},  // between the two halves of the four-byte character
      {7, std::nullopt},  // past the end
  };
  for (const Case& c : cases)
    EXPECT_EQ(byteOffsetOfUnits(kMixed, c.units), c.bytes) << "units " << c.units;
}

// Applies an edit counted in UTF-16 units to UTF-8 text, as the page applies the HTML change.
std::string applyEdit(const std::string& text, const TextEdit& edit) {
  auto start = byteOffsetOfUnits(text, edit.from);
  EXPECT_TRUE(start.has_value()) << "edit starts inside a character";
  if (!start) return "";
  auto length = byteOffsetOfUnits(std::string_view(text).substr(*start), edit.removed);
  EXPECT_TRUE(length.has_value()) << "edit ends inside a character";
  if (!length) return "";
  return text.substr(0, *start) + edit.inserted + text.substr(*start + *length);
}

TEST(PreviewEdit, ChangedSpanNeverCutsACharacterAndRebuildsTheNewText) {
  struct Case {
    const char* name;
    std::string before, after;
    size_t from, removed;
  } cases[] = {
      {"same text", "abc", "abc", 3, 0},
      {"insert at start", "abc", "xabc", 0, 0},
      {"insert at end", "abc", "abcx", 3, 0},
      {"delete in the middle", "abXc", "abc", 2, 1},
      {"repeated letters", "aaaa", "aaaaa", 4, 0},
      // é (C3 A9) and è (C3 A8) share their first byte: the span starts at the character.
      {"two-byte characters sharing a lead byte", "x\xC3\xA9y", "x\xC3\xA8y", 1, 1},
      // 😀 and 😁 share three bytes and their first UTF-16 unit.
      {"four-byte characters sharing three bytes", "x\xF0\x9F\x98\x80y", "x\xF0\x9F\x98\x81y", 1,
       2},
      // Common end bytes inside a character: A9 ends both é and © (C2 A9).
      {"characters sharing their last byte", "x\xC3\xA9", "x\xC2\xA9", 1, 1},
      {"text emptied", kMixed, "", 0, 6},
      {"from empty", "", kMixed, 0, 0},
  };
  for (const Case& c : cases) {
    TextEdit edit = changedSpan(c.before, c.after);
    EXPECT_EQ(edit.from, c.from) << c.name;
    EXPECT_EQ(edit.removed, c.removed) << c.name;
    EXPECT_EQ(applyEdit(c.before, edit), c.after) << c.name;
  }
}

// The page's loop: random edits of a document with multi-byte characters, each sent as an edit; the
// HTML rebuilt from the answered changes must equal the whole preview of the same text.
TEST(PreviewEdit, EditsGiveTheSamePreviewAsWholeTexts) {
  const std::vector<std::string> pieces = {"# Title\n",
                                           "para **bold** \xC3\xA9t\xC3\xA9\n",
                                           "\n",
                                           "- item \xF0\x9F\x98\x80\n",
                                           "| a | b |\n|---|--:|\n| 1 | \xE2\x82\xAC |\n",
                                           "```\ncode\n```\n",
                                           "> quote\n",
                                           "x"};
  std::mt19937 random(20261215);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  PreviewSession session;
  std::string text, html;
  uint64_t revision = 0;
  for (int round = 0; round < 200; ++round) {
    // An edit at a character boundary: remove up to 3 characters, insert a piece or nothing.
    size_t units = utf16Length(text);
    size_t from = units == 0 ? 0 : pick(units + 1);
    while (!byteOffsetOfUnits(text, from)) --from;
    size_t removed = std::min<size_t>(pick(4), units - from);
    while (
        !byteOffsetOfUnits(std::string_view(text).substr(*byteOffsetOfUnits(text, from)), removed))
      --removed;
    TextEdit edit{from, removed, round % 5 == 4 ? std::string() : pieces[pick(pieces.size())]};
    std::string next = applyEdit(text, edit);
    PreviewDelta delta = session.Edit(revision, edit);
    ASSERT_TRUE(delta.ok) << delta.error;
    EXPECT_GT(delta.revision, revision);
    revision = delta.revision;
    text = next;
    html = applyEdit(html, TextEdit{delta.from, delta.removed, delta.value});
    auto whole = engine::PreviewHTML(text);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(html, *whole) << "round " << round << " text:\n" << text;
  }
}

TEST(PreviewEdit, AnEditOfAnotherTextIsRefusedAsStaleAndRevisionZeroStartsAfresh) {
  PreviewSession session;
  PreviewDelta first = session.Edit(0, TextEdit{0, 0, "# One\n"});
  ASSERT_TRUE(first.ok);
  struct Case {
    const char* name;
    uint64_t base;
    TextEdit edit;
  } stale[] = {
      {"an older revision", first.revision + 7, {0, 0, "x"}},
      {"an offset past the end", first.revision, {7, 0, "x"}},
      {"a removal past the end", first.revision, {2, 9, ""}},
  };
  for (const Case& c : stale) {
    PreviewDelta d = session.Edit(c.base, c.edit);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_TRUE(d.stale) << c.name;
  }
  // Nothing changed the kept text: an edit of the current revision still applies to "# One\n".
  PreviewDelta more = session.Edit(first.revision, TextEdit{5, 0, " more"});
  ASSERT_TRUE(more.ok) << more.error;
  PreviewDelta fresh = session.Edit(0, TextEdit{0, 0, "plain"});
  ASSERT_TRUE(fresh.ok);
  EXPECT_GT(fresh.revision, more.revision);
  EXPECT_EQ(fresh.from, 0u);
  EXPECT_EQ(fresh.removed, 0u);
  EXPECT_EQ(fresh.value, *engine::PreviewHTML("plain"));
  // A revision given up when the page started afresh never applies again.
  EXPECT_TRUE(session.Edit(more.revision, TextEdit{0, 0, "x"}).stale);
}

TEST_F(Service, PreviewEditTakesWholeNumbersAndAnswersTheChangeRecord) {
  auto answer = dispatch(*service, "PreviewEdit", Json::array({0, 0, 0, "# Hi"}));
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ((*answer)["ok"], true);
  EXPECT_EQ((*answer)["revision"], 1);
  EXPECT_EQ((*answer)["value"], *engine::PreviewHTML("# Hi"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "error", "stale", "revision", "from", "removed",
                                            "value", "map", "balanced"}));
  for (const Json& args :
       {Json::array({1, -1, 0, ""}), Json::array({1, 0, 1.5, ""}), Json::array({1, "2", 0, ""})}) {
    auto refused = dispatch(*service, "PreviewEdit", args);
    ASSERT_FALSE(refused.has_value()) << args.dump();
    EXPECT_NE(refused.error().message().find("must be a whole number from 0"), std::string::npos);
  }
}

// A document read for the preview is its next revision: the page asks for its HTML with an empty
// edit, edits it as it edits a text it sent, and keeps a draft of it without sending it.
TEST_F(Service, ADocumentReadForThePreviewNeedNotBeSentBack) {
  const std::string path = dir / "book.md";
  spit(path, "# Book\r\n\r\nA \"quote\" and *words*.\r\n");
  const std::string text = "# Book\n\nA \"quote\" and *words*.\n";
  auto plain = dispatch(*service, "ReadFile", Json::array({path, ""}));
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->contains("previewRevision"));

  auto read = dispatch(*service, "ReadFile", Json::array({path, "", true}));
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ((*read)["value"], text);
  const uint64_t revision = (*read)["previewRevision"].get<uint64_t>();
  ASSERT_GT(revision, 0u);

  auto first = dispatch(*service, "PreviewEdit", Json::array({revision, 0, 0, ""}));
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ((*first)["ok"], true) << first->dump();
  EXPECT_EQ((*first)["from"], 0);
  EXPECT_EQ((*first)["removed"], 0);
  EXPECT_EQ((*first)["value"], *engine::PreviewHTML(text));
  EXPECT_EQ((*first)["map"]["ends"].size(), 2u);
  EXPECT_EQ((*first)["balanced"], true);

  const uint64_t next = (*first)["revision"].get<uint64_t>();
  auto more = dispatch(*service, "PreviewEdit", Json::array({next, 2, 0, "Long "}));
  ASSERT_TRUE(more.has_value());
  ASSERT_EQ((*more)["ok"], true) << more->dump();
  const std::string edited = "# Long Book\n\nA \"quote\" and *words*.\n";
  EXPECT_EQ(applyEdit(*engine::PreviewHTML(text),
                      TextEdit{(*more)["from"], (*more)["removed"], (*more)["value"]}),
            *engine::PreviewHTML(edited));

  // The draft is the text of the revision the page names, and only of the current one.
  auto stale = dispatch(*service, "SaveDraftOfPreview", Json::array({path, next}));
  ASSERT_TRUE(stale.has_value());
  EXPECT_EQ((*stale)["ok"], false);
  auto kept = dispatch(*service, "SaveDraftOfPreview", Json::array({path, (*more)["revision"]}));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ((*kept)["ok"], true) << kept->dump();
  std::vector<std::string> drafts;
  for (const auto& e : std::filesystem::directory_iterator(home / "drafts"))
    if (e.path().extension() == ".json") drafts.push_back(e.path());
  ASSERT_EQ(drafts.size(), 1u);
  std::ifstream in(drafts[0]);
  Json saved = Json::parse(in);
  EXPECT_EQ(saved["text"], edited);
  EXPECT_EQ(saved["path"], path);
}

// Raw HTML in the text may nest across blocks: the page must then read the markup itself.
TEST(PreviewEdit, OnlyAWholeRenderWithoutRawHtmlIsBalanced) {
  struct Case {
    const char* text;
    bool balanced;
  } cases[] = {
      {"# A\n\npara *b*\n\n- c\n", true},
      {"<div>\n\npara\n", false},
      {"para <b>x\n\nmore</b>\n", false},
  };
  for (const Case& c : cases) {
    PreviewSession session;
    PreviewDelta whole = session.Edit(0, TextEdit{0, 0, c.text});
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.balanced, c.balanced) << c.text;
  }
}

// The saved choice to colour code reaches the preview, its edits and the copy; off they stay
// the plain fragment.
TEST_F(Service, PreviewAndCopyColourCodeWhenTheChoiceIsSaved) {
  const std::string text = "```python\nreturn 1\n```\n";
  const std::string span = "<span style=\"color:#6d28d9\">return</span>";
  for (bool on : {false, true}) {
    store::Settings settings = store->Settings();
    settings.Highlight = on;
    ASSERT_TRUE(store->SaveSettings(settings));
    TextResult preview = service->Preview(text);
    TextResult copy = service->CopyHTML(text);
    ASSERT_TRUE(preview.ok && copy.ok);
    EXPECT_EQ(preview.value, *engine::PreviewHTML(text, on));
    EXPECT_EQ(copy.value, *engine::CopyHTML(text, on));
    EXPECT_EQ(copy.value.find(span) != std::string::npos, on) << copy.value;
    EXPECT_EQ(*engine::CopyHTML(text, false), *engine::CopyHTML(text));
    auto edit = dispatch(*service, "PreviewEdit", Json::array({0, 0, 0, text}));
    ASSERT_TRUE(edit.has_value()) << edit.error().message();
    EXPECT_EQ((*edit)["value"], preview.value);
  }
}

}  // namespace
}  // namespace tavrin::desktop
