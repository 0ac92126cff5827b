/*
 * Checks the list of recently opened files at three levels: the plain list functions, the decoding
 * of a state text, and a store that keeps the list in state.json in a temporary folder. The list
 * test feeds each result into the next call, so order and length are judged after a whole run of
 * openings. The store test relies on its own order: add files, save settings, close, reopen, and
 * clear last, with the text on disk compared along the way. The last test compares listed paths
 * with what is really on disk.
 */
#include "engine/recent_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "engine/store.h"
#include "testing/run_program.h"

namespace tavrin::store {
namespace {

using tavrin::testutil::slurp;
using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

using List = std::vector<std::string>;

// Both ends are included and the order is ascending, so numbered(3, 12) gives ten paths. A
// newest-first list has to be reversed by the caller.
List numbered(int from, int to) {
  List out;
  for (int i = from; i <= to; ++i) out.push_back("/d/" + std::to_string(i) + ".md");
  return out;
}

TEST(RecentFiles, NewestFirstOnceEachAndTenAtMost) {
  List list;
  for (int i = 1; i <= 12; ++i) list = withRecentFile(list, "/d/" + std::to_string(i) + ".md");
  // Twelve openings against a limit of ten leave 3 to 12 with 12 in front, hence the reversed
  // helper list.
  List want = numbered(3, 12);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(list, want);  // 1 and 2 fell off the end

  // Opening one again moves it to the front instead of listing it twice, spelled either way.
  list = withRecentFile(list, "/d/./7.md");
  // The path is normalised before it is compared. Taken as a new entry, "/d/./7.md" would push
  // "/d/3.md" off the end and leave 7 listed twice; instead 7 moves up and 12 slips to second
  // place.
  EXPECT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0], "/d/7.md");
  EXPECT_EQ(std::count(list.begin(), list.end(), "/d/7.md"), 1);
  EXPECT_EQ(list[1], "/d/12.md");

  // An empty path adds no blank entry and changes no order.
  EXPECT_EQ(withRecentFile(list, ""), list);
}

TEST(RecentFiles, RelativePathsAreKeptAbsolute) {
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The test creates no notes folder; "notes/.." cancels out and the rest is joined to the working
  // directory.
  EXPECT_EQ(recentFilePath("notes/../a.md"), std::string(cwd) + "/a.md");
  EXPECT_EQ(recentFilePath("/x//y/../z.md"), "/x/z.md");
  EXPECT_EQ(recentFilePath(""), "");
}

// Anyone may edit state.json: a damaged list costs only its damaged entries, never the settings.
TEST(RecentFiles, StateFileWithoutOrWithADamagedList) {
  // Of the ten garbled entries two remain: the number, null, the empty text, the relative path,
  // the array, the object and true are dropped, the second "/a.md" is a duplicate, and "/b//c.md"
  // is normalised to "/b/c.md".
  struct Case {
    const char* name;
    std::string json;
    List want;
  } cases[] = {
      {"no list", R"({"settings":{"style":"github"}})", {}},
      {"a number", R"({"settings":{"style":"github"},"recent_files":5})", {}},
      {"a text", R"({"recent_files":"/a.md","settings":{"style":"github"}})", {}},
      {"an object", R"({"settings":{"style":"github"},"recent_files":{"p":"/a.md"}})", {}},
      {"null", R"({"settings":{"style":"github"},"recent_files":null})", {}},
      {"garbled entries",
       R"({"settings":{"style":"github"},"recent_files":)"
       R"([1,null,"","rel.md","/a.md",["/n.md"],{"p":"/o.md"},true,"/a.md","/b//c.md"]})",
       {"/a.md", "/b/c.md"}},
      {"too many",
       R"({"settings":{"style":"github"},"RECENT_FILES":[)" +
           [] {
             // Builds "/d/1.md","/d/2.md" and so on, with a comma before each item but the first.
             // Twelve items are cut to the first ten, since the front of the list is the newest
             // end. The key in capitals shows that its name matches in any case.
             std::string items;
             for (const std::string& p : numbered(1, 12))
               items += (items.empty() ? "\"" : ",\"") + p + "\"";
             return items;
           }() +
           "]}",
       numbered(1, 10)},
      {"later duplicate wins",
       R"({"recent_files":["/old.md"],"settings":{"style":"github"},"recent_files":["/new.md"]})",
       {"/new.md"}},
  };
  for (const Case& c : cases) {
    auto got = decodeStateFile(c.json);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->recentFiles, c.want) << c.name;
    // Checked in every case, because the damaged list stands before the settings in some texts and
    // after them in others.
    EXPECT_EQ(got->settings.Style, "github") << c.name;
  }
}

TEST(RecentFiles, StoreKeepsTheListBesideTheSettings) {
  TempDir tmp;
  const std::string older = R"({"settings":{"default_format":"pdf","style":"compact"}})";
  spit(tmp / "state.json", older);
  {
    auto store = OpenStore(tmp.path());
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_TRUE((*store)->RecentFiles().empty());
    EXPECT_EQ(slurp(tmp / "state.json"), older);  // opening rewrites nothing
    ASSERT_TRUE((*store)->AddRecentFile("/docs/a.md"));
    ASSERT_TRUE((*store)->AddRecentFile("/docs/b.md"));
    // Starting from the store's current settings keeps default_format at "pdf"; a fresh Settings
    // would lose it on saving.
    Settings s = (*store)->Settings();
    s.Style = "github";
    ASSERT_TRUE((*store)->SaveSettings(s));  // a settings change keeps the list
  }
  // The first store went out of scope with the block above, so these values come from the file and
  // not from its memory.
  auto store = OpenStore(tmp.path());
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_EQ((*store)->RecentFiles(), (List{"/docs/b.md", "/docs/a.md"}));
  EXPECT_EQ((*store)->Settings().Style, "github");
  EXPECT_EQ((*store)->Settings().DefaultFormat, "pdf");
  // Older programs read the file as before: the list is one more top-level member.
  auto settings = decodeState(slurp(tmp / "state.json"));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->Style, "github");

  ASSERT_TRUE((*store)->ClearRecentFiles());
  // Clearing removes the member itself instead of leaving an empty array behind.
  EXPECT_EQ(slurp(tmp / "state.json").find("recent_files"), std::string::npos);
}

TEST(RecentFiles, FilesThatAreGoneShowAsMissing) {
  TempDir tmp;
  spit(tmp / "here.md", "# Here\n");
  ::mkdir((tmp / "folder.md").c_str(), 0755);
  auto files = describeRecentFiles({tmp / "here.md", tmp / "gone.md", tmp / "folder.md"});
  // Entries that are gone stay in the result, in the order given, so each index below matches its
  // input.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_FALSE(files[0].missing);
  EXPECT_TRUE(files[1].missing);
  EXPECT_TRUE(files[2].missing);  // not a document that could be opened
  EXPECT_EQ(files[1].path, tmp / "gone.md");
}

}  // namespace
}  // namespace tavrin::store
