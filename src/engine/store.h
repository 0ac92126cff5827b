// The settings store: the user's lasting choices in state.json inside the application folder.
// Opened once per process and shared by reference; every change is written straight through.
// Operations are serialised by one lock, file write included.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/json.h"

namespace tavrin::store {

struct Settings {
  std::string DefaultFormat;  // "default_format", always written
  std::string OutputFolder;   // "output_folder", always written
  std::string Style;          // "style", always written
  std::string ExportAction;   // "export_action", only when not empty
  std::string WatchFolder;    // "watch_folder", only when not empty
  bool WatchEnabled = false;  // "watch_enabled", only when true
  // What exports add to the document; each written only when chosen.
  bool PageNumbers = false;       // "page_numbers"
  bool Toc = false;               // "toc"
  bool Highlight = false;         // "highlight"
  bool EmbedPictures = false;     // "embed_pictures"
  std::string ReferenceDoc = {};  // "reference_doc"

  bool operator==(const Settings&) const = default;
};

// The settings summary sent to the page.
struct Status {
  std::string Version;
  std::string Style;
  std::string Format;
  std::string OutputFolder;
  std::vector<std::string> Styles;
  std::string ExportAction;
  std::string WatchFolder;
  bool WatchEnabled = false;
  bool PageNumbers = false;
  bool Toc = false;
  bool Highlight = false;
  bool EmbedPictures = false;
  std::string ReferenceDoc = {};
};

OrderedJson toJson(const Status& status);

// Everything state.json holds: the settings, and the documents the window opened or saved last
// (most recent first; see recent_files.h).
struct State {
  store::Settings settings;
  std::vector<std::string> recentFiles;
};

// state.json as the program writes it: two-space indent, no final line end. "recent_files"
// follows "settings" only when the list is not empty.
std::string encodeState(const Settings& settings);
std::string encodeState(const State& state);
// Reads state.json: unknown members ignored, names matched without regard to case, a later
// duplicate wins, a value of the wrong type is an error. Text that is not JSON gives
// "<name> is not valid JSON (line L, column C); fix or remove it".
Result<Settings> decodeState(std::string_view text, std::string_view name = "state.json");
// The same with the recent files. Their list is a convenience that a damaged value must not cost
// the settings: a value that is not a list gives none, and entries that are not usable paths are
// left out (cleanRecentFiles).
Result<State> decodeStateFile(std::string_view text, std::string_view name = "state.json");

// TAVRIN_HOME (trimmed, blanks count as unset), else $AppData/tavrin, else ~/.local/share/tavrin.
std::string DefaultDir();

class Store {
 public:
  const std::string& Dir() const { return dir_; }
  // The stored settings with the defaults applied (format "docx", style "default", and an empty
  // action following the format).
  store::Settings Settings() const;
  store::Status Snapshot() const;
  tavrin::Status SaveSettings(const store::Settings& settings);

  std::vector<std::string> RecentFiles() const;
  // Puts the document first in the recent files (withRecentFile) and writes the file.
  tavrin::Status AddRecentFile(std::string_view path);
  tavrin::Status ClearRecentFiles();

 private:
  friend Result<std::unique_ptr<Store>> OpenStore(std::string dir, std::optional<Error>* saveError);
  Store(std::string dir, store::Settings state, std::vector<std::string> recent = {})
      : dir_(std::move(dir)), state_(std::move(state)), recent_(std::move(recent)) {}
  tavrin::Status save() const;

  std::string dir_;
  mutable std::mutex mu_;
  store::Settings state_;
  std::vector<std::string> recent_;
};

// Opens the store in dir (DefaultDir() when empty), creating the folder (0700) and a fresh
// state.json when there is none. A failed first save still returns the store, with the error
// in *saveError when given.
Result<std::unique_ptr<Store>> OpenStore(std::string dir,
                                         std::optional<Error>* saveError = nullptr);
// As the commands open it: a first save that failed fails the opening too, so a user whose
// application folder cannot be written learns of it at once instead of losing every setting.
Result<std::unique_ptr<Store>> OpenStoreChecked(std::string dir);

}  // namespace tavrin::store
