// The document side of the desktop service: the open Markdown file (reading, saving, noticing
// edits on disk, the pictures its preview shows), the open and folder dialogs, the preview and
// clipboard fragments, and handing exported files to the desktop.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/document_text.h"
#include "desktop/service_context.h"
#include "desktop/service_result.h"

namespace tavrin::desktop {

// A document read for the editor, and how its file stored it.
struct OpenedDocument {
  TextResult result;
  DiskFormat format;
};

struct Picture {
  std::string bytes;
  std::string mimeType;
};

class DocumentService {
 public:
  explicit DocumentService(ServiceContext& ctx) : ctx_(ctx) {}

  TextResult Preview(const std::string& markdown);
  TextResult CopyHTML(const std::string& markdown);
  TextResult SetClipboardText(const std::string& text);
  // The file as the editor's text: decoded (UTF-8 unless encoding names another), without its
  // byte-order mark, lines ending in LF. How the file stored it is remembered for its path, so
  // that SaveText writes it back the same way.
  OpenedDocument ReadDocument(const std::string& path, const std::string& encoding = "");
  TextResult ReadFile(const std::string& path) { return ReadDocument(path).result; }
  void NewDocument();
  // The Markdown itself: written back to its file, or to a file chosen in the save dialog. Both
  // replace the file atomically and make it the current document. Save keeps the encoding,
  // byte-order mark and line ends the file had when it was read; it refuses to write a file that
  // was not valid UTF-8 as UTF-8 (the undecodable bytes would be lost) until the user reopens it
  // in another encoding or chooses Save As, which writes UTF-8.
  TextResult SaveText(const std::string& path, const std::string& markdown);
  TextResult SaveTextAs(const std::string& markdown);
  // A stamp that changes whenever the file is rewritten, so the page notices edits made on disk.
  TextResult FileStamp(const std::string& path);
  // An exported file opened with the user's application, or shown in the file manager.
  TextResult OpenPath(const std::string& path);
  TextResult ShowInFolder(const std::string& path);
  TextResult ExpandPaths(const std::vector<std::string>& paths);
  TextResult OpenFiles();
  TextResult OpenFolder();
  TextResult ChooseFolder(const std::string& title);
  TextResult ChooseOutput();

  // Where the current document came from (folder, stem), for proposed save names; one lock.
  std::pair<std::string, std::string> lastDocument() const;
  // A picture that the open document refers to, for the preview (see readDocumentPicture).
  Result<Picture> documentPicture(std::string_view address) const;

 private:
  // The folder picked in the shell's dialog; empty when cancelled or when there is no shell.
  Result<std::string> askForFolder(const std::string& title);
  TextResult writeDocument(const std::string& path, const std::string& markdown,
                           const DiskFormat& format);
  void remember(const std::string& path);
  void rememberRecent(const std::string& path);

  // How a file read for the editor stored its text; confirmed is false while it holds bytes that
  // UTF-8 cannot read and the user has not chosen an encoding.
  struct KnownFormat {
    DiskFormat format;
    bool confirmed = true;
  };

  ServiceContext& ctx_;
  mutable std::mutex mu_;  // guards the fields below
  std::string lastDir_;
  std::string lastStem_;
  std::string lastPath_;  // the current document, empty for a new one
  std::map<std::string, KnownFormat> formats_;
};

OrderedJson toJson(const OpenedDocument& opened);

// Names the open dialog and a dropped file list accept as Markdown.
bool isMarkdownName(std::string_view name);

// A picture of the open document as the preview asks for it: address is the percent-encoded path
// below the document's folder. Only regular files inside the folder whose bytes are the picture
// type their extension claims are served; anything else is an error.
Result<Picture> readDocumentPicture(const std::string& folder, std::string_view address);

}  // namespace tavrin::desktop
