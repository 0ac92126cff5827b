/*
 * Turns an operation name and its JSON arguments into one AppService call and a JSON answer.
 * dispatch looks the name up in a table, wraps the arguments in Args and runs the handler it
 * finds. The handler reads its arguments by position, checks their types and calls the service
 * only when they have all been read. Service outcomes become JSON through toJson or are returned
 * as they are, while an unknown name or a wrong type comes back as an error. settingsFromJson
 * decodes the one argument that is an object with named fields.
 */
#include "desktop/dispatch.h"

#include <functional>
#include <map>

namespace tavrin::desktop {
namespace {

// Positional arguments with the page's conventions: a missing argument or null reads as empty.
class Args {
 public:
  Args(std::string_view op, const Json& args) : op_(op), args_(args) {}

  // text(3) on a list of three gives "", the same as an explicit null or an empty string, so a
  // handler cannot tell an omitted argument from an empty one.
  Result<std::string> text(size_t i) const {
    const Json* v = at(i);
    if (v == nullptr || v->is_null()) return std::string();
    if (!v->is_string()) return typeError(i, "text");
    return v->get<std::string>();
  }
  Result<bool> flag(size_t i) const {
    const Json* v = at(i);
    if (v == nullptr || v->is_null()) return false;
    if (!v->is_boolean()) return typeError<bool>(i, "a boolean");
    return v->get<bool>();
  }
  Result<std::vector<std::string>> texts(size_t i) const {
    const Json* v = at(i);
    std::vector<std::string> out;
    if (v == nullptr || v->is_null()) return out;
    if (!v->is_array()) return typeError<std::vector<std::string>>(i, "a list of text");
    for (const Json& item : *v) {
      // A null inside the list is refused, though null in place of the whole list reads as empty:
      // ["a", null] is an error.
      if (!item.is_string()) return typeError<std::vector<std::string>>(i, "a list of text");
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  // A count or an offset: a whole number from 0 up (a missing one reads as 0).
  Result<uint64_t> count(size_t i) const {
    const Json* v = at(i);
    if (v == nullptr || v->is_null()) return uint64_t{0};
    // Parsed JSON stores 7 as unsigned; the signed test below serves integers set from code. -1
    // and 2.5 pass neither and give the error.
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer() && v->get<int64_t>() >= 0)
      return static_cast<uint64_t>(v->get<int64_t>());
    return typeError<uint64_t>(i, "a whole number from 0");
  }
  // nullptr means there is no such argument. If args_ is not an array, every argument counts as
  // missing. The pointer leads into args_ and is good only as long as that value is.
  const Json* at(size_t i) const {
    return args_.is_array() && i < args_.size() ? &args_[i] : nullptr;
  }

 private:
  // i counts from 0 and the message from 1: a number as the first argument of Preview gives
  // "Preview: argument 1 must be text". T has to match the value type of the calling reader's
  // Result.
  template <typename T = std::string>
  Result<T> typeError(size_t i, std::string_view want) const {
    return fail(std::string(op_) + ": argument " + std::to_string(i + 1) + " must be " +
                std::string(want));
  }
  // Both members refer to what dispatch was given, so an Args must not outlive that call.
  std::string_view op_;
  const Json& args_;
};

// An unsuccessful TextResult still reaches the page as a JSON value, not as the error side of
// Result, which carries bad arguments and unknown names.
OrderedJson result(const TextResult& r) { return toJson(r); }

using Handler = std::function<Result<OrderedJson>(AppService&, const Args&)>;

// The static table is filled once, on the first call; the language makes other threads wait until
// that is done. std::less<> lets find take a string_view without building a std::string. Names
// match exactly, case included.
const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"SaveDraft",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         // A failed read returns its error from the handler, so the service is not called with
         // half its arguments.
         TRY_ASSIGN(path, a.text(0));
         TRY_ASSIGN(text, a.text(1));
         return result(s.SaveDraft(path, text));
       }},
      {"SaveDraftOfPreview",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(path, a.text(0));
         // Only a revision number comes from the page here, where SaveDraft takes the whole text.
         TRY_ASSIGN(revision, a.count(1));
         return result(s.SaveDraftOfPreview(path, revision));
       }},
      {"DiscardDraft",
       [](AppService& s, const Args&) -> Result<OrderedJson> {
         s.DiscardDraft();
         // Nothing is read back from DiscardDraft, so the page gets a plain success record, not
         // the null that NewDocument or Quit give.
         return result(TextResult::success());
       }},
      {"LeftDrafts",
       [](AppService& s, const Args&) -> Result<OrderedJson> { return s.LeftDrafts(); }},
      {"TakeDraft",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(id, a.text(0));
         return s.TakeDraft(id);
       }},
      {"DropDraft",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(id, a.text(0));
         return result(s.DropDraft(id));
       }},
      {"Version",
       [](AppService& s, const Args&) -> Result<OrderedJson> { return OrderedJson(s.Version()); }},
      {"Status", [](AppService& s, const Args&) -> Result<OrderedJson> { return s.Status(); }},
      {"SaveSettings",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         const Json* v = a.at(0);
         // A missing argument becomes JSON null, which settingsFromJson turns into a default
         // Settings; that is then saved like any other.
         TRY_ASSIGN(settings, settingsFromJson(v == nullptr ? Json() : *v));
         return result(s.SaveSettings(settings));
       }},
      {"SetExportAction",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(action, a.text(0));
         return result(s.SetExportAction(action));
       }},
      {"Preview",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(md, a.text(0));
         return result(s.Preview(md));
       }},
      {"PreviewEdit",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(base, a.count(0));
         TRY_ASSIGN(from, a.count(1));
         TRY_ASSIGN(removed, a.count(2));
         TRY_ASSIGN(inserted, a.text(3));
         // The arguments [4, 10, 2, "ab"] become base 4 and TextEdit{10, 2, "ab"}. A missing
         // number reads as 0.
         return toJson(s.PreviewEdit(base, TextEdit{from, removed, std::move(inserted)}));
       }},
      {"CopyHTML",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(md, a.text(0));
         return result(s.CopyHTML(md));
       }},
      {"SetClipboardText",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(text, a.text(0));
         return result(s.SetClipboardText(text));
       }},
      // The optional encoding ("utf-8", "windows-1252") reopens a file in the one the user chose.
      {"ReadFile",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(path, a.text(0));
         // With a path alone, encoding is an empty string and forPreview is false, so the answer
         // carries no previewRevision from here.
         TRY_ASSIGN(encoding, a.text(1));
         TRY_ASSIGN(forPreview, a.flag(2));
         OpenedDocument opened = s.ReadDocument(path, encoding);
         // toJson has to see opened while it still owns its text: the move below may leave
         // result.value empty.
         OrderedJson json = toJson(opened);
         // Asked for, the text becomes the preview's next revision: the page need not send it back.
         if (forPreview && opened.result.ok)
           json["previewRevision"] = s.PrimePreview(std::move(opened.result.value));
         return json;
       }},
      {"NewDocument",
       [](AppService& s, const Args&) -> Result<OrderedJson> {
         s.NewDocument();
         // Null is the whole answer of an operation that reports nothing, as with About, StopWatch
         // and Quit.
         return OrderedJson(nullptr);
       }},
      {"SaveText",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(path, a.text(0));
         TRY_ASSIGN(md, a.text(1));
         return result(s.SaveText(path, md));
       }},
      {"SaveTextAs",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         // No path here, so the text is argument 1; in SaveText it is argument 2.
         TRY_ASSIGN(md, a.text(0));
         return result(s.SaveTextAs(md));
       }},
      {"FileStamp",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(path, a.text(0));
         return result(s.FileStamp(path));
       }},
      {"OpenPath",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(path, a.text(0));
         return result(s.OpenPath(path));
       }},
      {"ShowInFolder",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(path, a.text(0));
         return result(s.ShowInFolder(path));
       }},
      {"Quit",
       [](AppService& s, const Args&) -> Result<OrderedJson> {
         s.Quit();
         return OrderedJson(nullptr);
       }},
      {"ExpandPaths",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(paths, a.texts(0));
         return result(s.ExpandPaths(paths));
       }},
      {"OpenFiles",
       [](AppService& s, const Args&) -> Result<OrderedJson> { return result(s.OpenFiles()); }},
      {"OpenFolder",
       [](AppService& s, const Args&) -> Result<OrderedJson> { return result(s.OpenFolder()); }},
      {"ChooseFolder",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(title, a.text(0));
         return result(s.ChooseFolder(title));
       }},
      {"ChooseOutput",
       [](AppService& s, const Args&) -> Result<OrderedJson> { return result(s.ChooseOutput()); }},
      {"About",
       [](AppService& s, const Args&) -> Result<OrderedJson> {
         s.About();
         return OrderedJson(nullptr);
       }},
      {"ExportText",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         TRY_ASSIGN(md, a.text(0));
         TRY_ASSIGN(format, a.text(1));
         TRY_ASSIGN(style, a.text(2));
         TRY_ASSIGN(target, a.text(3));
         return result(s.ExportText(md, format, style, target));
       }},
      {"ExportPaths",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         // A missing list reads as empty, so ExportPaths can be reached with no paths; what
         // happens then is up to the service.
         TRY_ASSIGN(paths, a.texts(0));
         TRY_ASSIGN(format, a.text(1));
         TRY_ASSIGN(style, a.text(2));
         TRY_ASSIGN(out, a.text(3));
         return result(s.ExportPaths(paths, format, style, out));
       }},
      {"StartWatch",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         // Same order as ExportPaths, with a single folder in place of the list.
         TRY_ASSIGN(folder, a.text(0));
         TRY_ASSIGN(format, a.text(1));
         TRY_ASSIGN(style, a.text(2));
         TRY_ASSIGN(out, a.text(3));
         return result(s.StartWatch(folder, format, style, out));
       }},
      {"StopWatch",
       [](AppService& s, const Args&) -> Result<OrderedJson> {
         s.StopWatch();
         return OrderedJson(nullptr);
       }},
      {"RecentFiles",
       [](AppService& s, const Args&) -> Result<OrderedJson> { return s.RecentFiles(); }},
      {"ClearRecentFiles",
       [](AppService& s, const Args&) -> Result<OrderedJson> {
         return result(s.ClearRecentFiles());
       }},
      {"CheckUpdate",
       [](AppService& s, const Args&) -> Result<OrderedJson> { return s.CheckUpdate(); }},
      {"SetWatch",
       [](AppService& s, const Args& a) -> Result<OrderedJson> {
         // A missing or null flag reads as false, so a call without arguments becomes
         // SetWatch(false, "").
         TRY_ASSIGN(enabled, a.flag(0));
         TRY_ASSIGN(folder, a.text(1));
         return result(s.SetWatch(enabled, folder));
       }},
  };
  return table;
}

}  // namespace

// Starts from a default Settings and overwrites only the fields whose keys are present and not
// null. Keys outside the two lists below are ignored. The first value of the wrong type ends it
// with an error, and the fields read so far go with s.
Result<store::Settings> settingsFromJson(const Json& value) {
  store::Settings s;
  if (value.is_null()) return s;
  if (!value.is_object()) return fail("SaveSettings: argument 1 must be a settings object");
  auto text = [&](const char* key, std::string& out) -> Status {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return {};
    if (!it->is_string()) return fail(std::string("SaveSettings: ") + key + " must be text");
    out = it->get<std::string>();
    return {};
  };
  // Each pair ties a key to a field of the local s by pointer, so another text setting needs one
  // more pair here. All pairs must have the same type, hence the separate loop for booleans.
  for (auto [key, field] :
       {std::pair{"default_format", &s.DefaultFormat}, std::pair{"output_folder", &s.OutputFolder},
        std::pair{"style", &s.Style}, std::pair{"export_action", &s.ExportAction},
        std::pair{"watch_folder", &s.WatchFolder}, std::pair{"reference_doc", &s.ReferenceDoc}}) {
    TRY(text(key, *field));
  }
  for (auto [key, field] :
       {std::pair{"watch_enabled", &s.WatchEnabled}, std::pair{"page_numbers", &s.PageNumbers},
        std::pair{"toc", &s.Toc}, std::pair{"highlight", &s.Highlight},
        std::pair{"embed_pictures", &s.EmbedPictures}}) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) continue;
    // {"toc": null} leaves the field as constructed, but {"toc": 1} is refused: numbers are not
    // read as booleans.
    if (!it->is_boolean()) return fail(std::string("SaveSettings: ") + key + " must be a boolean");
    *field = it->get<bool>();
  }
  return s;
}

Result<OrderedJson> dispatch(AppService& service, std::string_view name, const Json& args) {
  const auto& table = handlers();
  auto it = table.find(name);
  if (it == table.end()) return fail("unknown operation " + std::string(name));
  // The handler returns before name and args can go away, which keeps the references inside Args
  // valid. Its answer or error passes through unchanged.
  return it->second(service, Args(name, args));
}

}  // namespace tavrin::desktop
