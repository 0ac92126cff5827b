/*
 * Turns state.json text into settings and a recent-files list and back, and keeps both in memory
 * behind a mutex. OpenStore picks the folder, reads the file through decodeStateFile, or writes a
 * fresh one when it is absent. From then on reads return copies with defaults applied, while
 * changes update memory first and then rewrite the whole file through save(). Decoding leaves
 * defaults out, so a loaded state can hold empty values until Settings() or SaveSettings() fills
 * them.
 */
#include "engine/store.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "engine/format.h"
#include "engine/recent_files.h"
#include "styles/styles.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"
#include "support/version.h"

namespace tavrin::store {
namespace {

constexpr const char* kStateFile = "state.json";

// A format and a style are always stored: the first export's "docx" and the default preset.
void fillDefaults(Settings& s) {
  // Only empty values are replaced, so calling this twice changes nothing, and a stored name that
  // is not recognised is kept as it is.
  if (s.DefaultFormat.empty()) s.DefaultFormat = engine::formatName(engine::Format::Docx);
  if (s.Style.empty()) s.Style = convert::DefaultStyle().Name;
}

bool equalFold(std::string_view a, std::string_view b) {
  return unicodeLower(a) == unicodeLower(b);
}

// Streams state.json through nlohmann's SAX interface, so that member names can be matched
// without regard to case and a later duplicate wins, in document order.
class StateReader : public nlohmann::json_sax<Json> {
 public:
  // Values land in the caller's objects as they are parsed, so both must outlive the reader. A
  // parse that stops halfway leaves them partly filled; decodeStateFile then drops them with its
  // local state.
  StateReader(Settings& out, std::vector<std::string>& recent) : out_(out), recent_(recent) {}

  std::string error;               // a value of the wrong type
  std::optional<size_t> syntaxAt;  // bytes read when the text stopped being JSON

  bool null() override {
    return scalar("null", [] {});
  }
  bool boolean(bool v) override {
    return scalar("bool", [&] {
      if (bool* field = boolField()) *field = v;
    });
  }
  // No setting holds a number, so there is nothing to apply, but scalar() still has to see it: it
  // rejects a number for a known setting and lets it pass for an unknown member.
  bool number_integer(number_integer_t) override {
    return scalar("number", [] {});
  }
  bool number_unsigned(number_unsigned_t) override {
    return scalar("number", [] {});
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar("number", [] {});
  }
  bool string(string_t& v) override {
    // List entries are taken before scalar(), which would drop them. The depth check keeps out
    // texts nested in an object or list inside recent_files.
    if (skipDepth_ == 0 && level_ == Level::Recent) {
      recent_.push_back(v);
      return true;
    }
    return scalar("string", [&] {
      if (std::string* text = textField()) *text = v;
    });
  }
  bool binary(binary_t&) override {
    return scalar("binary", [] {});
  }

  bool start_object(std::size_t) override {
    // Inside a skipped value only the nesting is counted. For {"x": {"y": {}}} the depth goes 1,
    // 2, 1, 0, and reading resumes at the member after x.
    if (skipDepth_ > 0) return ++skipDepth_, true;
    if (level_ == Level::Top) return level_ = Level::Root, true;
    if (level_ == Level::Root && field_ == Field::Settings) {
      // The pending member is consumed here, so that the first key inside settings starts with a
      // clean slate. A second "settings" object enters the same way and overwrites only the
      // members it names.
      field_ = Field::None;
      return level_ = Level::Settings, true;
    }
    if (level_ == Level::Root && field_ == Field::RecentFiles) {
      recent_.clear();  // not a list: no recent files, not an error
      field_ = Field::Unknown;
    }
    // A known setting takes a text or a bool, so an object there is an error, while an object
    // under an unknown name falls through and is skipped.
    if (level_ == Level::Settings && field_ != Field::None && field_ != Field::Unknown) {
      return typeError("object");
    }
    if (level_ == Level::Top) return typeError("object");
    skipDepth_ = 1;  // an unknown member's object
    return true;
  }
  bool end_object() override {
    if (skipDepth_ > 0) {
      --skipDepth_;
      field_ = Field::None;
      return true;
    }
    if (level_ == Level::Settings)
      level_ = Level::Root;
    else if (level_ == Level::Root)
      level_ = Level::Done;
    field_ = Field::None;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipDepth_ > 0) return ++skipDepth_, true;
    if (level_ == Level::Top) return typeError("array");
    if (level_ == Level::Root && field_ == Field::RecentFiles) {
      recent_.clear();  // a later duplicate wins
      field_ = Field::None;
      return level_ = Level::Recent, true;
    }
    // The level stays Recent, so entries after the nested list are still collected.
    if (level_ == Level::Recent) {  // a list inside the list: skipped with all it holds
      skipDepth_ = 1;
      return true;
    }
    if (field_ != Field::None && field_ != Field::Unknown) return typeError("array");
    skipDepth_ = 1;
    return true;
  }
  bool end_array() override {
    if (skipDepth_ == 0 && level_ == Level::Recent) {
      level_ = Level::Root;
      return true;
    }
    // Each array that is not the recent-files list was counted in skipDepth_ when it started, so
    // this balances start_array.
    --skipDepth_;
    if (skipDepth_ == 0) field_ = Field::None;
    return true;
  }
  bool key(string_t& name) override {
    // Names inside a skipped value must not touch field_ or key_, or a nested "style" would be
    // taken for the setting.
    if (skipDepth_ > 0) return true;
    if (level_ == Level::Root) {
      field_ = equalFold(name, "settings")       ? Field::Settings
               : equalFold(name, "recent_files") ? Field::RecentFiles
                                                 : Field::Unknown;
    } else if (level_ == Level::Settings) {
      field_ = settingsField(name);
      key_ = name;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    // Returning false ends the parse; the position is kept so that notJson can turn it into a line
    // and column.
    syntaxAt = position;
    return false;
  }

 private:
  // Where the reader stands: before the outer value, in the outer object, in settings, in the
  // recent-files list, or past the end of the outer value.
  enum class Level { Top, Root, Settings, Recent, Done };
  // The member whose value is awaited; None when no value is due. A new setting needs an entry
  // here, a name in settingsField, a case in textField or boolField, and a line in encodeState.
  // Without the case its value is refused as a wrong type.
  enum class Field {
    None,
    Unknown,
    Settings,
    RecentFiles,
    DefaultFormat,
    OutputFolder,
    Style,
    ExportAction,
    WatchFolder,
    WatchEnabled,
    PageNumbers,
    Toc,
    Highlight,
    EmbedPictures,
    ReferenceDoc
  };

  static Field settingsField(std::string_view name) {
    if (equalFold(name, "default_format")) return Field::DefaultFormat;
    if (equalFold(name, "output_folder")) return Field::OutputFolder;
    if (equalFold(name, "style")) return Field::Style;
    if (equalFold(name, "export_action")) return Field::ExportAction;
    if (equalFold(name, "watch_folder")) return Field::WatchFolder;
    if (equalFold(name, "watch_enabled")) return Field::WatchEnabled;
    if (equalFold(name, "page_numbers")) return Field::PageNumbers;
    if (equalFold(name, "toc")) return Field::Toc;
    if (equalFold(name, "highlight")) return Field::Highlight;
    if (equalFold(name, "embed_pictures")) return Field::EmbedPictures;
    if (equalFold(name, "reference_doc")) return Field::ReferenceDoc;
    return Field::Unknown;
  }

  // Null also serves as the type test: scalar() accepts a string for a known member only when this
  // finds a target.
  std::string* textField() {
    switch (field_) {
      case Field::DefaultFormat:
        return &out_.DefaultFormat;
      case Field::OutputFolder:
        return &out_.OutputFolder;
      case Field::Style:
        return &out_.Style;
      case Field::ExportAction:
        return &out_.ExportAction;
      case Field::WatchFolder:
        return &out_.WatchFolder;
      case Field::ReferenceDoc:
        return &out_.ReferenceDoc;
      default:
        return nullptr;
    }
  }

  bool* boolField() {
    switch (field_) {
      case Field::WatchEnabled:
        return &out_.WatchEnabled;
      case Field::PageNumbers:
        return &out_.PageNumbers;
      case Field::Toc:
        return &out_.Toc;
      case Field::Highlight:
        return &out_.Highlight;
      case Field::EmbedPictures:
        return &out_.EmbedPictures;
      default:
        return nullptr;
    }
  }

  // A scalar value: checks its type against the member it belongs to. null leaves every member as
  // it is.
  template <typename Apply>
  bool scalar(std::string_view type, Apply apply) {
    if (skipDepth_ > 0) return true;
    if (level_ == Level::Recent) return true;  // only its texts count (string() takes them)
    // Checked ahead of the type rules, so a null here empties the list as well, and so does a
    // number or a bool.
    if (field_ == Field::RecentFiles) {        // not a list: no recent files, not an error
      recent_.clear();
      field_ = Field::None;
      return true;
    }
    // A file holding just null is accepted and leaves the settings as constructed; another bare
    // scalar is an error.
    if (level_ == Level::Top)
      return type == "null" ? (level_ = Level::Done, true) : typeError(type);
    bool fits = type == "null" || field_ == Field::None || field_ == Field::Unknown ||
                (type == "string" && textField() != nullptr) ||
                (type == "bool" && boolField() != nullptr);
    if (!fits) return typeError(type);
    apply();
    field_ = Field::None;
    return true;
  }

  // Builds the message from the current level and member, then stops the parse. {"settings":
  // {"toc": "yes"}} gives "json: cannot unmarshal string into settings.toc of type bool", with the
  // name spelled as in the file.
  bool typeError(std::string_view type) {
    std::string where = level_ == Level::Top    ? "the state"
                        : level_ == Level::Root ? "settings"
                                                : "settings." + key_;
    std::string want = level_ == Level::Top || field_ == Field::Settings ? "object"
                       : boolField() != nullptr                          ? "bool"
                                                                         : "string";
    error = "json: cannot unmarshal " + std::string(type == "bool" ? "bool" : type) + " into " +
            where + " of type " + want;
    return false;
  }

  Settings& out_;
  std::vector<std::string>& recent_;
  Level level_ = Level::Top;
  Field field_ = Field::None;
  std::string key_;
  // Open objects and arrays within the value being skipped; 0 while values are being read.
  int skipDepth_ = 0;
};

// Tells the user which file is broken, where, and what to do; the parser's own wording helps no
// one.
Error notJson(std::string_view name, std::string_view text, size_t position) {
  std::string_view before = text.substr(0, std::min(position, text.size()));
  size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  size_t lineStart = before.rfind('\n');
  size_t column =
      lineStart == std::string_view::npos ? before.size() : before.size() - lineStart - 1;
  return Error(std::string(name) + " is not valid JSON (line " + std::to_string(line) +
               ", column " + std::to_string(column) + "); fix or remove it");
}

// An empty HOME counts as unset and falls back to the user database. The result is empty when
// neither source has a folder, which DefaultDir turns into the current directory.
std::string homeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

}  // namespace

std::string encodeState(const Settings& settings) { return encodeState(State{settings, {}}); }

std::string encodeState(const State& whole) {
  const Settings& s = whole.settings;
  OrderedJson settings = OrderedJson::object();
  settings["default_format"] = s.DefaultFormat;
  settings["output_folder"] = s.OutputFolder;
  settings["style"] = s.Style;
  // Members left out here read back as empty or false, the values a new Settings starts with, so
  // omitting them loses nothing.
  if (!s.ExportAction.empty()) settings["export_action"] = s.ExportAction;
  if (!s.WatchFolder.empty()) settings["watch_folder"] = s.WatchFolder;
  if (s.WatchEnabled) settings["watch_enabled"] = true;
  if (s.PageNumbers) settings["page_numbers"] = true;
  if (s.Toc) settings["toc"] = true;
  if (s.Highlight) settings["highlight"] = true;
  if (s.EmbedPictures) settings["embed_pictures"] = true;
  if (!s.ReferenceDoc.empty()) settings["reference_doc"] = s.ReferenceDoc;
  OrderedJson state = OrderedJson::object();
  state["settings"] = std::move(settings);
  if (!whole.recentFiles.empty()) state["recent_files"] = whole.recentFiles;
  return jsonIndent(state);
}

Result<Settings> decodeState(std::string_view text, std::string_view name) {
  TRY_ASSIGN(state, decodeStateFile(text, name));
  return std::move(state.settings);
}

Result<State> decodeStateFile(std::string_view text, std::string_view name) {
  State state;
  StateReader reader(state.settings, state.recentFiles);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const nlohmann::json::exception&) {
    // An exception brings no position from the reader, so the end of the text is reported.
    return fail(notJson(name, text, text.size()));
  }
  if (ok) {
    state.recentFiles = cleanRecentFiles(state.recentFiles);
    return state;
  }
  // At most one of the two is set, since either ends the parse at once.
  if (reader.syntaxAt) return fail(notJson(name, text, *reader.syntaxAt));
  return fail(reader.error.empty() ? std::string("invalid state file") : reader.error);
}

// The page's member names differ from those in state.json (outputFolder, not output_folder), and
// here every member is present, even when empty or false.
OrderedJson toJson(const Status& s) {
  OrderedJson j = OrderedJson::object();
  j["version"] = s.Version;
  j["style"] = s.Style;
  j["format"] = s.Format;
  j["outputFolder"] = s.OutputFolder;
  j["styles"] = s.Styles;
  j["exportAction"] = s.ExportAction;
  j["watchFolder"] = s.WatchFolder;
  j["watchEnabled"] = s.WatchEnabled;
  j["pageNumbers"] = s.PageNumbers;
  j["toc"] = s.Toc;
  j["highlight"] = s.Highlight;
  j["embedPictures"] = s.EmbedPictures;
  j["referenceDoc"] = s.ReferenceDoc;
  return j;
}

std::string DefaultDir() {
  if (const char* home = std::getenv("TAVRIN_HOME"); home != nullptr) {
    std::string_view trimmed = trimSpace(home);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (const char* appData = std::getenv("AppData"); appData != nullptr && *appData != '\0') {
    return pathJoin(appData, "tavrin");
  }
  std::string home = homeDir();
  return pathJoin(pathJoin(home.empty() ? "." : home, ".local/share"), "tavrin");
}

Result<std::unique_ptr<Store>> OpenStore(std::string dir, std::optional<Error>* saveError) {
  if (dir.empty()) dir = DefaultDir();
  TRY(mkdirAll(dir, 0700));
  std::string path = pathJoin(dir, kStateFile);
  auto text = readFile(path);
  if (!text) {
    // Only a file that truly does not exist leads to a fresh state. One that exists but cannot be
    // read, or whose presence cannot be determined, fails the opening; otherwise the first save
    // would replace the user's settings with defaults. errno is read directly after access()
    // fails, before another call can change it.
    if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT) return fail(std::move(text.error()));
    Settings fresh;
    fillDefaults(fresh);
    // The constructor is private and open to this function as a friend, which std::make_unique is
    // not. Nobody else holds the store yet, so save() can run without the lock.
    std::unique_ptr<Store> store(new Store(dir, fresh));
    if (auto saved = store->save(); !saved && saveError != nullptr) *saveError = saved.error();
    return store;
  }
  TRY_ASSIGN(state, decodeStateFile(*text, path));
  return std::unique_ptr<Store>(
      new Store(dir, std::move(state.settings), std::move(state.recentFiles)));
}

Result<std::unique_ptr<Store>> OpenStoreChecked(std::string dir) {
  std::optional<Error> saveError;
  auto store = OpenStore(std::move(dir), &saveError);
  if (store && saveError) return fail(std::move(*saveError));
  return store;
}

Settings Store::Settings() const {
  std::lock_guard lock(mu_);
  store::Settings s = state_;
  fillDefaults(s);
  // Must follow fillDefaults, so that the format is not empty. Only the copy changes, so a stored
  // empty action keeps following later changes of format; passing this copy to SaveSettings fixes
  // the action.
  if (s.ExportAction.empty()) s.ExportAction = s.DefaultFormat;
  return s;
}

Status Store::Snapshot() const {
  // Settings() takes the lock itself; holding mu_ here as well would deadlock, since std::mutex is
  // not recursive.
  store::Settings s = Settings();
  // Filled by position, so the order must match the Status struct: two swapped neighbours of the
  // same type would still compile.
  return store::Status{
      kVersion,       s.Style,         s.DefaultFormat, s.OutputFolder, convert::StyleNames(),
      s.ExportAction, s.WatchFolder,   s.WatchEnabled,  s.PageNumbers,  s.Toc,
      s.Highlight,    s.EmbedPictures, s.ReferenceDoc};
}

tavrin::Status Store::SaveSettings(const store::Settings& settings) {
  std::lock_guard lock(mu_);
  // Memory changes before the write, so on a failed save the new settings stay in effect for this
  // process and the error goes to the caller.
  state_ = settings;
  fillDefaults(state_);
  return save();
}

std::vector<std::string> Store::RecentFiles() const {
  std::lock_guard lock(mu_);
  return recent_;
}

tavrin::Status Store::AddRecentFile(std::string_view path) {
  std::lock_guard lock(mu_);
  std::vector<std::string> next = withRecentFile(recent_, path);
  if (next == recent_) return {};  // already first: nothing to write
  recent_ = std::move(next);
  return save();
}

tavrin::Status Store::ClearRecentFiles() {
  std::lock_guard lock(mu_);
  if (recent_.empty()) return {};
  recent_.clear();
  return save();
}

// The caller holds mu_, which keeps both members steady while they are encoded and keeps two
// writes from overlapping. Settings and recent files are written together, so changing one
// preserves the other.
tavrin::Status Store::save() const {
  // Replaced atomically: a crash mid-write must never leave a damaged state.json, which would
  // stop every face of the program from starting.
  return writeFile(pathJoin(dir_, kStateFile), encodeState(State{state_, recent_}), 0600);
}

}  // namespace tavrin::store
