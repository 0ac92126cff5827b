// Unsaved text kept on disk while the user types, so that a crash, a kill or a power cut does not
// take it along. Each running window keeps at most one draft, "<pid>-<random>.json" in the
// application folder's "drafts" folder (mode 0600, replaced atomically), and holds a lock on the
// file of the same name ending ".lock" for as long as it runs. A draft whose lock nobody holds was
// left by a window that ended without saving or discarding: that one is offered at the next start.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/error.h"

namespace tavrin::desktop {

struct Draft {
  std::string id;    // "<pid>-<random>", the name of its files
  std::string path;  // the document's file; empty for a new document
  std::string text;
  int64_t savedAt = 0;  // milliseconds since the epoch
};

class Drafts {
 public:
  // folder: where the drafts live (made on the first save, mode 0700).
  explicit Drafts(std::string folder) : folder_(std::move(folder)) {}
  Drafts(const Drafts&) = delete;
  Drafts& operator=(const Drafts&) = delete;
  ~Drafts();

  // Keeps this window's unsaved text, replacing its previous draft.
  Status save(const std::string& path, const std::string& text);
  // This window's text was saved or discarded: its draft goes.
  void discard();
  // The drafts left by windows that are gone, newest first, without their text.
  std::vector<Draft> leftBehind() const;
  // One of those with its text ("draft ID: ..." when it is not there or still in use).
  Result<Draft> take(const std::string& id) const;
  // Removes a left-behind draft once the user restored or dismissed it.
  Status drop(const std::string& id);

 private:
  Status claim();
  std::string draftPath(const std::string& id) const;
  std::string lockPath(const std::string& id) const;
  bool abandoned(const std::string& id) const;

  std::string folder_;
  std::string id_;   // this window's, set on the first save
  int lockFd_ = -1;  // holds this window's lock
  mutable std::mutex mu_;
};

}  // namespace tavrin::desktop
