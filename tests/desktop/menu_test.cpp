/*
 * Checks the menu bars built for Linux and macOS, and the helpers that translate accelerators and
 * dropped URIs for GTK. A bar is plain data, so each menu is flattened into a list of strings and
 * compared whole, which pins the order and the separators as well as the labels. Clicks are made
 * by calling an item's `onClick`, which passes a command id to the callback given to
 * `buildAppMenu`.
 */
#include "desktop/menu.h"

#include <gtest/gtest.h>

#include "desktop/shell_gtk.h"

namespace tavrin::desktop {
namespace {

// A compact picture of a menu: labels, "-" for separators, "[role]" for standard items.
std::vector<std::string> outline(const MenuItem& menu) {
  // Goes one level deep: an item with children of its own would appear by its label only.
  std::vector<std::string> out;
  for (const MenuItem& item : menu.children) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        out.push_back("-");
        break;
      case MenuItem::Kind::Standard:
        out.push_back("[" + std::to_string(static_cast<int>(item.role)) + "]");
        break;
      default:
        out.push_back(item.label + (item.accelerator.empty() ? "" : " " + item.accelerator));
    }
  }
  return out;
}

// Must give the same form as the Standard case in `outline`; expected lists built with it keep
// working if the enum is renumbered.
std::string role(StandardRole r) { return "[" + std::to_string(static_cast<int>(r)) + "]"; }

TEST(Menu, LinuxBarHoldsFileEditAndHelp) {
  std::vector<std::string> chosen;
  auto bar = buildAppMenu("linux", [&](const std::string& id) { chosen.push_back(id); });
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_EQ(bar[0].label, "File");
  EXPECT_EQ(bar[1].role, StandardRole::EditMenu);
  EXPECT_EQ(bar[2].label, "Help");
  EXPECT_EQ(outline(bar[0]),
            (std::vector<std::string>{
                "New CmdOrCtrl+n", "Open\u2026 CmdOrCtrl+o", "Open Folder\u2026 CmdOrCtrl+Shift+o",
                role(StandardRole::RecentFiles), "-", "Save CmdOrCtrl+s",
                "Save As\u2026 CmdOrCtrl+Shift+s", "-", "Export CmdOrCtrl+e", "Export as Word",
                "Export as PDF", "Export as HTML", "-", "Copy for Google Docs CmdOrCtrl+Shift+c",
                "-", role(StandardRole::Quit)}));
  EXPECT_EQ(outline(bar[2]),
            (std::vector<std::string>{"About tavrin", "-", "Settings\u2026 CmdOrCtrl+,",
                                      "Check for Updates\u2026"}));
  // Positions count separators and standard items too: in File, 3 is the recent files, 4 a
  // separator, 5 Save and 10 Export as PDF.
  bar[0].children[0].onClick();
  bar[0].children[5].onClick();
  bar[0].children[6].onClick();
  bar[0].children[10].onClick();
  bar[2].children[0].onClick();
  EXPECT_EQ(chosen, (std::vector<std::string>{"new", "save", "save-as", "export-pdf", "about"}));
}

TEST(Menu, MacBarHasTheApplicationMenuAndNoQuitInFile) {
  auto bar = buildAppMenu("darwin", [](const std::string&) {});
  ASSERT_EQ(bar.size(), 4u);
  // About, Settings and the update check sit in this menu here, and the bar has no Help menu.
  EXPECT_EQ(bar[0].label, "tavrin");
  EXPECT_EQ(outline(bar[0]),
            (std::vector<std::string>{"About tavrin", "-", "Settings\u2026 CmdOrCtrl+,",
                                      "Check for Updates\u2026", "-", role(StandardRole::Hide),
                                      role(StandardRole::HideOthers), role(StandardRole::ShowAll),
                                      "-", role(StandardRole::Quit)}));
  EXPECT_EQ(bar[1].label, "File");
  // Being last, the copy command shows that neither Quit nor a stray separator follows it.
  EXPECT_EQ(outline(bar[1]).back(), "Copy for Google Docs CmdOrCtrl+Shift+c");
  EXPECT_EQ(bar[2].role, StandardRole::EditMenu);
  EXPECT_EQ(bar[3].role, StandardRole::WindowMenu);
}

// Modifiers turn into bracketed names in the same order, and punctuation needs its key name, so
// "," becomes "comma".
TEST(Menu, AcceleratorsInGtkNotation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"CmdOrCtrl+o", "<Control>o"},
      {"CmdOrCtrl+Shift+o", "<Control><Shift>o"},
      {"CmdOrCtrl+,", "<Control>comma"},
      {"CmdOrCtrl+e", "<Control>e"},
      {"CmdOrCtrl+Shift+s", "<Control><Shift>s"},
  };
  for (const Case& c : cases) EXPECT_EQ(gtkAccelerator(c.in), c.out) << c.in;
}

// The https address is skipped rather than failing the drop, and "%20" is decoded to a space.
TEST(Menu, DroppedUrisBecomeLocalPathsInOrder) {
  EXPECT_EQ(pathsFromUriList({"file:///tmp/b%20c.md", "https://example.com/x.md", "file:///a.md"}),
            (std::vector<std::string>{"/tmp/b c.md", "/a.md"}));
}

}  // namespace
}  // namespace tavrin::desktop
