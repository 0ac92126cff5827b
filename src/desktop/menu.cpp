/*
 * Builds the menus as plain trees of MenuItem from fixed tables. Each table row that is not a
 * separator carries a command id, and the click closure made for it passes that id to one shared
 * handler. buildAppMenu arranges the same tables differently per platform and leaves only a marker
 * for the recent files, whose items recentMenuItems makes separately.
 */
#include "desktop/menu.h"

#include "support/paths.h"

namespace tavrin::desktop {
namespace {

MenuItem submenu(std::string title) {
  MenuItem m;
  m.kind = MenuItem::Kind::Submenu;
  m.label = std::move(title);
  return m;
}

MenuItem separator() {
  MenuItem m;
  m.kind = MenuItem::Kind::Separator;
  return m;
}

MenuItem item(std::string label, std::function<void()> onClick) {
  MenuItem m;
  m.label = std::move(label);
  m.onClick = std::move(onClick);
  return m;
}

MenuItem standard(StandardRole role) {
  MenuItem m;
  m.kind = MenuItem::Kind::Standard;
  m.role = role;
  return m;
}

}  // namespace

// Built on first use and kept until the program ends, so callers may hold on to the reference.
const std::vector<menuEntry>& appMenuSpec() {
  static const std::vector<menuEntry> entries = {
      {"About tavrin", "", "about"},
      {"", "", ""},
      {"Settings\u2026", "CmdOrCtrl+,", "settings"},
      {"Check for Updates\u2026", "", "updates"},
  };
  return entries;
}

// buildAppMenu looks for the id "open-folder" in this table to place the recent files; renaming it
// there or here alone drops that submenu.
const std::vector<menuEntry>& fileMenuSpec() {
  static const std::vector<menuEntry> entries = {
      {"New", "CmdOrCtrl+n", "new"},
      {"Open\u2026", "CmdOrCtrl+o", "open"},
      {"Open Folder\u2026", "CmdOrCtrl+Shift+o", "open-folder"},
      {"", "", ""},
      {"Save", "CmdOrCtrl+s", "save"},
      {"Save As\u2026", "CmdOrCtrl+Shift+s", "save-as"},
      {"", "", ""},
      {"Export", "CmdOrCtrl+e", "export"},
      {"Export as Word", "", "export-docx"},
      {"Export as PDF", "", "export-pdf"},
      {"Export as HTML", "", "export-html"},
      {"", "", ""},
      {"Copy for Google Docs", "CmdOrCtrl+Shift+c", "copy"},
  };
  return entries;
}

void addEntries(MenuItem& menu, const std::vector<menuEntry>& entries, const MenuHandler& handler) {
  for (const menuEntry& entry : entries) {
    if (entry.isSeparator()) {
      menu.children.push_back(separator());
      continue;
    }
    MenuItem item;
    item.label = entry.label;
    item.accelerator = entry.accelerator;
    // The closure owns copies of the handler and the id, because buildAppMenu passes a temporary
    // list that is gone once the call returns.
    item.onClick = [handler, id = entry.id] { handler(id); };
    menu.children.push_back(std::move(item));
  }
}

std::vector<MenuItem> recentMenuItems(const std::vector<store::RecentFile>& files,
                                      const std::function<void(const std::string& path)>& open,
                                      const MenuHandler& handler) {
  std::vector<MenuItem> items;
  for (const store::RecentFile& file : files) {
    // The label is only for reading; the click opens the full path, copied because the list
    // belongs to the caller.
    MenuItem entry = item(
        pathBase(file.path) + " \u2014 " + pathDir(file.path) + (file.missing ? " (missing)" : ""),
        [open, path = file.path] { open(path); });
    entry.dimmed = file.missing;
    items.push_back(std::move(entry));
  }
  if (files.empty()) {
    // A placeholder with an empty click function, hence disabled.
    items.push_back(item("No Recent Files", {}));
    items.back().enabled = false;
  }
  items.push_back(separator());
  items.push_back(item("Clear Recent", [handler] { handler("clear-recent"); }));
  items.back().enabled = !files.empty();
  return items;
}

std::vector<MenuItem> buildAppMenu(const std::string& platform, const MenuHandler& handler) {
  // The match is exact: "darwin" gives tavrin, File, Edit, Window, while "linux", "Darwin" or an
  // empty string gives File, Edit, Help.
  bool mac = platform == "darwin";
  std::vector<MenuItem> bar;
  if (mac) {
    MenuItem app = submenu("tavrin");
    addEntries(app, appMenuSpec(), handler);
    app.children.push_back(separator());
    app.children.push_back(standard(StandardRole::Hide));
    app.children.push_back(standard(StandardRole::HideOthers));
    app.children.push_back(standard(StandardRole::ShowAll));
    app.children.push_back(separator());
    app.children.push_back(standard(StandardRole::Quit));
    bar.push_back(std::move(app));
  }
  MenuItem file = submenu("File");
  for (const menuEntry& entry : fileMenuSpec()) {
    // Rows are added one at a time so that the recent files can go in right after Open Folder,
    // ahead of the separator.
    addEntries(file, {entry}, handler);
    if (entry.id == "open-folder") file.children.push_back(standard(StandardRole::RecentFiles));
  }
  // On macOS Quit already stands in the application menu.
  if (!mac) {
    file.children.push_back(separator());
    file.children.push_back(standard(StandardRole::Quit));
  }
  bar.push_back(std::move(file));
  bar.push_back(standard(StandardRole::EditMenu));
  if (mac) {
    bar.push_back(standard(StandardRole::WindowMenu));
  } else {
    // With no application menu here, About, Settings and the update check go under Help.
    MenuItem help = submenu("Help");
    addEntries(help, appMenuSpec(), handler);
    bar.push_back(std::move(help));
  }
  return bar;
}

}  // namespace tavrin::desktop
