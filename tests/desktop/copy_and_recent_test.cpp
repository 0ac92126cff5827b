// What the service adds around opening and copying a document: the recent files, and the copy's
// pictures carried inside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/dispatch.h"
#include "desktop/menu.h"
#include "docx/picture_type.h"
#include "service_fixture.h"
#include "testing/run_program.h"
#include "testing/tiny_png.h"

namespace tavrin::desktop {
namespace {

using tavrin::testutil::slurp;
using tavrin::testutil::spit;

const std::string& kPng = tavrin::testutil::kTinyPng;
TEST_F(Service, OpenedAndSavedDocumentsAreRecentFilesThatOutliveTheWindow) {
  spit(dir / "a.md", "# A\n");
  spit(dir / "b.md", "# B\n");
  ASSERT_TRUE(service->ReadFile(dir / "a.md").ok);
  ASSERT_TRUE(service->ReadFile(dir / "b.md").ok);
  EXPECT_FALSE(service->ReadFile(dir / "gone.md").ok);  // a failed open is not recent
  shell.savePath = dir / "c.md";
  ASSERT_TRUE(service->SaveTextAs("# C\n").ok);
  ASSERT_TRUE(service->SaveText(dir / "b.md", "# B again\n").ok);

  // The next window reads the list back; a file deleted meanwhile is listed as missing.
  ::unlink((dir / "a.md").c_str());
  auto reopened = store::OpenStore(home.path());
  ASSERT_TRUE(reopened);
  AppService next(**reopened, &shell);
  auto listed = dispatch(next, "RecentFiles", Json::array());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->dump(),
            OrderedJson::array({
                                   {{"path", dir / "b.md"}, {"name", "b.md"}, {"missing", false}},
                                   {{"path", dir / "c.md"}, {"name", "c.md"}, {"missing", false}},
                                   {{"path", dir / "a.md"}, {"name", "a.md"}, {"missing", true}},
                               })
                .dump());

  // The native menu shows the same list, then Clear Recent, which goes to the page.
  std::vector<std::string> opened, commands;
  auto items = recentMenuItems(
      next.recentFiles(), [&](const std::string& p) { opened.push_back(p); },
      [&](const std::string& id) { commands.push_back(id); });
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].label, "b.md \u2014 " + dir.path());
  EXPECT_EQ(items[2].label, "a.md \u2014 " + dir.path() + " (missing)");
  EXPECT_TRUE(items[2].dimmed);
  EXPECT_FALSE(items[0].dimmed);
  items[2].onClick();
  items[4].onClick();
  EXPECT_EQ(opened, std::vector<std::string>{dir / "a.md"});
  EXPECT_EQ(commands, std::vector<std::string>{"clear-recent"});

  auto cleared = dispatch(next, "ClearRecentFiles", Json::array());
  ASSERT_TRUE(cleared);
  EXPECT_TRUE((*cleared)["ok"].get<bool>());
  EXPECT_EQ(dispatch(next, "RecentFiles", Json::array())->dump(), "[]");
  auto none = recentMenuItems({}, {}, {});
  ASSERT_EQ(none.size(), 3u);
  EXPECT_EQ(none[0].label, "No Recent Files");
  EXPECT_FALSE(none[0].enabled || none[2].enabled);
}

// Copy for Google Docs takes the document's local pictures along; anything the Word export would
// refuse keeps its address, and the preview keeps pointing at the files.
TEST_F(Service, CopyCarriesLocalPicturesAndLeavesTheRestAlone) {
  spit(dir / "dot.png", kPng);
  spit(dir / "not-a-picture.png", "plain text");
  ::mkdir((dir / "folder.png").c_str(), 0755);
  {
    // Over the size limit without writing it: the file is as long as it says.
    spit(dir / "huge.png", kPng);
    ASSERT_EQ(::truncate((dir / "huge.png").c_str(), docx::kMaxPictureBytes + 1), 0);
  }
  const std::string markdown =
      "![dot](dot.png) ![abs](" + (dir / "dot.png") +
      ") ![gone](missing.png) ![dir](folder.png) ![huge](huge.png) ![fake](not-a-picture.png) "
      "![far](https://example.com/x.png)\n\n<img src=\"dot.png\">\n";
  spit(dir / "doc.md", markdown);

  // Before a document is opened there is no folder to find pictures in.
  EXPECT_EQ(service->CopyHTML(markdown).value.find("data:"), std::string::npos);

  ASSERT_TRUE(service->ReadFile(dir / "doc.md").ok);
  TextResult copy = service->CopyHTML(markdown);
  ASSERT_TRUE(copy.ok) << copy.error;
  const std::string data = "src=\"data:image/png;base64,iVBORw0KGgo";
  size_t embedded = 0;
  for (size_t at = copy.value.find(data); at != std::string::npos;
       at = copy.value.find(data, at + 1))
    ++embedded;
  EXPECT_EQ(embedded, 3u) << copy.value;  // relative, absolute, and the document's own HTML
  for (const char* kept : {"src=\"missing.png\"", "src=\"folder.png\"", "src=\"huge.png\"",
                           "src=\"not-a-picture.png\"", "src=\"https://example.com/x.png\""}) {
    EXPECT_NE(copy.value.find(kept), std::string::npos) << kept;
  }
  TextResult preview = service->Preview(markdown);
  ASSERT_TRUE(preview.ok);
  EXPECT_EQ(preview.value.find("data:"), std::string::npos);
  EXPECT_NE(preview.value.find("src=\"dot.png\""), std::string::npos);
}

}  // namespace
}  // namespace tavrin::desktop
