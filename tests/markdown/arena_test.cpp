// The storage of a tree: what is made before a mark survives a release, and the room after it
// is used again, also when the released part spanned several blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/node.h"

namespace tavrin::markdown {
namespace {

TEST(NodeArena, ReleaseKeepsWhatCameBeforeAndReusesTheRest) {
  NodeArena arena;
  std::string_view kept = arena.keep("kept before the mark");
  MarkdownNode* node = arena.make(NodeKind::Paragraph);
  NodeArena::Mark mark = arena.mark();
  // Sizes chosen to need new blocks, one larger than any block so far, and small ones between.
  const size_t rounds[][3] = {{100, 40000, 100}, {3000000, 10, 70000}, {10, 10, 10}};
  for (const auto& sizes : rounds) {
    const char* first = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
      std::string_view a = arena.keep(std::string(sizes[0], 'a'));
      std::string_view b = arena.keep(std::string(sizes[1], 'b'));
      std::string_view c = arena.keep(std::string(sizes[2], 'c'));
      EXPECT_EQ(a, std::string(sizes[0], 'a'));
      EXPECT_EQ(b, std::string(sizes[1], 'b'));
      EXPECT_EQ(c, std::string(sizes[2], 'c'));
      if (pass == 0) first = a.data();
      if (pass == 1) {
        EXPECT_EQ(a.data(), first);  // the room after the mark is taken again
      }
      arena.release(mark);
    }
  }
  EXPECT_EQ(kept, "kept before the mark");
  EXPECT_EQ(node->kind, NodeKind::Paragraph);
  EXPECT_EQ(arena.make(NodeKind::Text)->kind, NodeKind::Text);
}

TEST(NodeArena, MarkBeforeAnythingWasMade) {
  NodeArena arena;
  NodeArena::Mark mark = arena.mark();
  for (int pass = 0; pass < 3; ++pass) {
    std::string_view text = arena.keep(std::string(50000, char('a' + pass)));
    EXPECT_EQ(text, std::string(50000, char('a' + pass)));
    arena.release(mark);
  }
}

// Blocks wholly before the block of a node still in use are taken back; nothing goes when that
// node lies in a kept block (the sanitizer build catches a block reused too early). What is made
// next goes into the room taken back, not into fresh memory.
TEST(NodeArena, RecycledBlocksKeepWhatIsStillUsedAndAreFilledAgain) {
  NodeArena arena;
  MarkdownNode* root = arena.make(NodeKind::Document);
  size_t kept = arena.blockCount();
  std::vector<std::string_view> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(arena.keep(std::string(8000, char('a' + i % 26))));
  MarkdownNode* live = arena.make(NodeKind::Paragraph);
  std::string_view after = arena.keep("after the live node");
  ASSERT_GT(arena.blockCount(), kept + 2);

  arena.recycleBlocksBefore(root, kept);  // in a kept block: nothing is taken back
  for (int i = 0; i < 40; ++i) EXPECT_EQ(texts[i], std::string(8000, char('a' + i % 26)));

  arena.recycleBlocksBefore(live, kept);
  EXPECT_EQ(live->kind, NodeKind::Paragraph);
  EXPECT_EQ(after, "after the live node");
  EXPECT_EQ(root->kind, NodeKind::Document);

  // Fill the block holding `live` and more: a new text starts a block taken back, right where
  // an old text once started it.
  bool reused = false;
  for (int i = 0; i < 80 && !reused; ++i) {
    std::string_view text = arena.keep(std::string(8000, 'z'));
    for (std::string_view old : texts) reused = reused || old.data() == text.data();
  }
  EXPECT_TRUE(reused);
  EXPECT_EQ(live->kind, NodeKind::Paragraph);
  EXPECT_EQ(after, "after the live node");
}

}  // namespace
}  // namespace tavrin::markdown
