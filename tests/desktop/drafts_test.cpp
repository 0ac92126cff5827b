#include "desktop/drafts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "service_fixture.h"

namespace tavrin::desktop {
namespace {

using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

// A window's text outlives the window: while it runs nobody else is offered it; once it is gone
// (its lock let go, as a crash does) the next window finds it, takes its text and removes it.
TEST(Drafts, ADraftIsOfferedOnlyOnceItsWindowIsGone) {
  TempDir home;
  const std::string folder = home / "drafts";
  auto window = std::make_unique<Drafts>(folder);
  ASSERT_TRUE(window->save("/notes/a.md", "first"));
  ASSERT_TRUE(window->save("/notes/a.md", "typed on"));

  Drafts next(folder);
  EXPECT_TRUE(next.leftBehind().empty()) << "a running window's draft is its own";

  std::string id;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") id = entry.path().stem().string();
  }
  ASSERT_FALSE(id.empty());
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/" + id + ".json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the text is the user's alone";
  EXPECT_FALSE(next.take(id)) << "nor can another take it while it runs";

  window.reset();  // the window ends without saving or discarding
  auto left = next.leftBehind();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, id);
  EXPECT_EQ(left[0].path, "/notes/a.md");
  EXPECT_TRUE(left[0].text.empty()) << "the list carries no text";
  EXPECT_GT(left[0].savedAt, 0);

  auto taken = next.take(id);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(taken->text, "typed on");
  ASSERT_TRUE(next.drop(id));
  EXPECT_TRUE(next.leftBehind().empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(Drafts, SavedOrDiscardedTextLeavesNothingBehind) {
  TempDir home;
  const std::string folder = home / "drafts";
  {
    Drafts window(folder);
    ASSERT_TRUE(window.save("", "new text"));
    window.discard();
  }
  EXPECT_TRUE(Drafts(folder).leftBehind().empty());
}

// Only names the keeper makes are drafts: a made-up id never reaches outside the folder, and a
// damaged file is passed over instead of failing the list.
TEST(Drafts, StrangeNamesAndDamagedFilesAreNotDrafts) {
  TempDir home;
  const std::string folder = home / "drafts";
  std::filesystem::create_directories(folder);
  spit(folder + "/12-abc.json", "{not json");
  spit(folder + "/notes.json", R"({"text":"x"})");
  spit(home / "secret.json", R"({"text":"secret"})");
  Drafts drafts(folder);
  EXPECT_TRUE(drafts.leftBehind().empty());
  for (const char* id : {"", "../secret", "12-../../secret", "12-ABC", "-abc", "12-", "abc"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(drafts.take(id));
    EXPECT_FALSE(drafts.drop(id));
  }
  EXPECT_TRUE(std::filesystem::exists(home / "secret.json"));
}

}  // namespace
}  // namespace tavrin::desktop
