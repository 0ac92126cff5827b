// The desktop service: every operation the page can call, as one object for the dispatcher. It
// converts and stores nothing itself and owns no job of its own: each operation goes to the part
// that does that job (settings and status, the document and its dialogs, export, the folder
// watch, the update check). Operations may be called from several threads at once.
#pragma once

#include <string>
#include <vector>

#include "desktop/drafts.h"
#include "desktop/service_context.h"
#include "desktop/service_document.h"
#include "desktop/service_export.h"
#include "desktop/service_preview.h"
#include "desktop/service_result.h"
#include "desktop/service_settings.h"
#include "desktop/service_watch.h"
#include "engine/recent_files.h"
#include "support/paths.h"

namespace tavrin::desktop {

class AppService {
 public:
  // shell may be null: there is then no shell application (no dialogs, clipboard or events).
  AppService(store::Store& store, Shell* shell, ServiceHooks hooks = {})
      : ctx_{store, shell, std::move(hooks)} {}
  AppService(const AppService&) = delete;
  AppService& operator=(const AppService&) = delete;

  // The main window exists: save dialogs attach to it from now on.
  void windowShown() { ctx_.windowShown = true; }

  std::string Version() const { return settings_.Version(); }
  OrderedJson Status() { return settings_.Status(watch_.watching()); }
  TextResult SaveSettings(const store::Settings& s) { return settings_.SaveSettings(s); }
  TextResult SetExportAction(const std::string& action) {
    return settings_.SetExportAction(action);
  }

  TextResult Preview(const std::string& markdown) { return documents_.Preview(markdown); }
  // A long document's preview as edits of the text and of the HTML (see service_preview.h).
  PreviewDelta PreviewEdit(uint64_t base, const TextEdit& edit) {
    return preview_.Edit(base, edit, ctx_.store.Settings().Highlight);
  }
  // Keeps a document's text just read as the preview's next revision (see PreviewSession::Prime).
  uint64_t PrimePreview(std::string text) { return preview_.Prime(std::move(text)); }
  TextResult CopyHTML(const std::string& markdown) { return documents_.CopyHTML(markdown); }
  TextResult SetClipboardText(const std::string& text) { return documents_.SetClipboardText(text); }
  TextResult ReadFile(const std::string& path) { return documents_.ReadFile(path); }
  OpenedDocument ReadDocument(const std::string& path, const std::string& encoding = "") {
    return documents_.ReadDocument(path, encoding);
  }
  void NewDocument() { documents_.NewDocument(); }
  TextResult SaveText(const std::string& path, const std::string& md) {
    return documents_.SaveText(path, md);
  }
  TextResult SaveTextAs(const std::string& markdown) { return documents_.SaveTextAs(markdown); }
  TextResult FileStamp(const std::string& path) { return documents_.FileStamp(path); }
  TextResult OpenPath(const std::string& path) { return documents_.OpenPath(path); }
  TextResult ShowInFolder(const std::string& path) { return documents_.ShowInFolder(path); }
  TextResult ExpandPaths(const std::vector<std::string>& paths) {
    return documents_.ExpandPaths(paths);
  }
  TextResult OpenFiles() { return documents_.OpenFiles(); }
  TextResult OpenFolder() { return documents_.OpenFolder(); }
  TextResult ChooseFolder(const std::string& title) { return documents_.ChooseFolder(title); }
  TextResult ChooseOutput() { return documents_.ChooseOutput(); }
  std::pair<std::string, std::string> lastDocument() const { return documents_.lastDocument(); }
  Result<Picture> documentPicture(std::string_view address) const {
    return documents_.documentPicture(address);
  }

  TextResult ExportText(const std::string& markdown, const std::string& format,
                        const std::string& style, const std::string& target) {
    return export_.ExportText(markdown, format, style, target);
  }
  TextResult ExportPaths(const std::vector<std::string>& paths, const std::string& format,
                         const std::string& style, const std::string& outputFolder) {
    return export_.ExportPaths(paths, format, style, outputFolder);
  }

  TextResult StartWatch(const std::string& folder, const std::string& format,
                        const std::string& style, const std::string& outputFolder) {
    return watch_.StartWatch(folder, format, style, outputFolder);
  }
  void StopWatch() { watch_.StopWatch(); }
  TextResult SetWatch(bool enabled, const std::string& folder) {
    return watch_.SetWatch(enabled, folder);
  }

  // Unsaved text kept against a crash (see drafts.h).
  TextResult SaveDraft(const std::string& path, const std::string& text);
  // The same with the preview's kept text of `revision`, which a long document's page need not
  // send again; an error when the preview has moved on since.
  TextResult SaveDraftOfPreview(const std::string& path, uint64_t revision);
  void DiscardDraft() { drafts_.discard(); }
  // The drafts of windows that ended without saving: [{id, path, savedAt}], newest first.
  OrderedJson LeftDrafts() const;
  // {ok, path, text, savedAt} of one of them, or {ok: false, error}.
  OrderedJson TakeDraft(const std::string& id) const;
  TextResult DropDraft(const std::string& id);

  // The documents opened or saved last, most recent first, as the menus show them:
  // [{path, name, missing}], each looked at on disk now.
  std::vector<store::RecentFile> recentFiles() const;
  OrderedJson RecentFiles() const;
  TextResult ClearRecentFiles();

  // The signed update manifest, checked on request only; every outcome is a record, never an error.
  OrderedJson CheckUpdate();
  // Ends the application once the page has settled unsaved edits.
  void Quit();
  void About();

 private:
  ServiceContext ctx_;  // first: every part refers to it
  SettingsService settings_{ctx_};
  DocumentService documents_{ctx_};
  PreviewSession preview_;
  Drafts drafts_{pathJoin(ctx_.store.Dir(), "drafts")};
  ExportService export_{ctx_, documents_};
  WatchService watch_{ctx_};  // last: its thread is stopped and joined before the rest goes
};

}  // namespace tavrin::desktop
