// Temporary files and folders that a later run can clean up after a run that was killed.
//
// The name carries the number of the process that made the entry ("<prefix><pid>-<random>
// <suffix>") and the entry stays locked (flock) for as long as its owner holds it. A sweep removes
// only entries of this user whose process is gone and whose lock nobody holds, so a live run's
// files are never touched, not even by a run in another PID namespace that shares the folder.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrin {

class OwnedTemp {
 public:
  // A new empty file (mode 0600) or folder (mode 0700) in dir (the system's temporary folder
  // when empty), locked and known to the signal cleanup.
  static Result<OwnedTemp> createFile(const std::string& dir, std::string_view prefix,
                                      std::string_view suffix);
  static Result<OwnedTemp> createDir(const std::string& dir, std::string_view prefix);

  OwnedTemp() = default;
  OwnedTemp(OwnedTemp&& other) noexcept;
  OwnedTemp& operator=(OwnedTemp&& other) noexcept;
  OwnedTemp(const OwnedTemp&) = delete;
  OwnedTemp& operator=(const OwnedTemp&) = delete;
  // Same as remove().
  ~OwnedTemp();

  const std::string& path() const { return path_; }
  // Appends to a file entry ("write P: ..."). The entry is written in place: a file replaced by
  // a rename would no longer be the locked one.
  Status write(std::string_view data);
  // Removes the entry (a whole tree for a folder), then lets go of its lock. Safe to repeat.
  void remove();

 private:
  static Result<OwnedTemp> create(const std::string& dir, std::string_view prefix,
                                  std::string_view suffix, bool folder);

  std::string path_;
  int fd_ = -1;  // holds the lock
};

// Removes the entries of dir (the system's temporary folder when empty) named like OwnedTemp
// entries with this prefix and suffix whose owner has ended. Errors are ignored: a sweep is a
// courtesy, never a reason to fail.
void sweepOwnedTemps(const std::string& dir, std::string_view prefix, std::string_view suffix);

}  // namespace tavrin
