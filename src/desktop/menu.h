// The native menu as data: the entry tables and the menu bar for a platform. The shell turns the
// bar into real widgets; keeping it as data lets every platform's layout be checked anywhere.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/recent_files.h"

namespace tavrin::desktop {

// Label, accelerator (shell notation, "CmdOrCtrl+Shift+o"), menu command id; all empty: separator.
struct menuEntry {
  std::string label;
  std::string accelerator;
  std::string id;
  bool isSeparator() const { return label.empty() && accelerator.empty() && id.empty(); }
};

const std::vector<menuEntry>& appMenuSpec();
const std::vector<menuEntry>& fileMenuSpec();

// Items the shell supplies itself. RecentFiles is the "Open Recent" submenu, which the shell
// fills from recentMenuItems each time the File menu opens, so it always shows the list and the
// files as they are now.
enum class StandardRole {
  None,
  Quit,
  Hide,
  HideOthers,
  ShowAll,
  EditMenu,
  WindowMenu,
  RecentFiles
};

struct MenuItem {
  enum class Kind { Item, Separator, Submenu, Standard } kind = Kind::Item;
  std::string label;
  std::string accelerator;
  std::function<void()> onClick;  // items only
  bool enabled = true;
  bool dimmed = false;  // shown greyed but still chosen: a recent file that is missing
  StandardRole role = StandardRole::None;
  std::vector<MenuItem> children;  // submenus only
};

using MenuHandler = std::function<void(const std::string& id)>;

// Appends the entries to menu in order; choosing an item calls handler with its id.
void addEntries(MenuItem& menu, const std::vector<menuEntry>& entries, const MenuHandler& handler);
inline constexpr const char* kRecentFilesTitle = "Open Recent";

// The entries of "Open Recent": one per file ("notes.md — /home/me/docs", a missing one greyed and
// marked "(missing)"; choosing it calls open with its path, and the page says it is missing),
// then "Clear Recent" (menu command id "clear-recent"). An empty list shows "No Recent Files".
std::vector<MenuItem> recentMenuItems(const std::vector<store::RecentFile>& files,
                                      const std::function<void(const std::string& path)>& open,
                                      const MenuHandler& handler);

// The menu bar for the platform: "darwin" gets the macOS layout, anything else the other one.
std::vector<MenuItem> buildAppMenu(const std::string& platform, const MenuHandler& handler);

}  // namespace tavrin::desktop
