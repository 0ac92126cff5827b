// Temporary files and folders that must not outlive the process.
//
// Every temporary path the program creates is remembered here until it is removed, so that the
// handling of SIGINT and SIGTERM can remove whatever a conversion still holds (a DOCX package, a
// page file, a browser profile, a half-written output) before the process ends.
#pragma once

#include <string>

namespace tavrin {

void rememberTemp(const std::string& path);
void forgetTemp(const std::string& path);
// Removes every remembered path, files and folder trees alike, and forgets them. It takes a lock
// and allocates, so it runs on an ordinary thread (the one that took the signal), never inside
// a signal handler.
void removeRememberedTemps();

// Remembers a path for as long as the object lives. The owner removes or renames the file
// itself; the guard only keeps the path known to the signal cleanup meanwhile.
class TempPath {
 public:
  explicit TempPath(std::string path) : path_(std::move(path)) { rememberTemp(path_); }
  ~TempPath() { forgetTemp(path_); }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;

 private:
  std::string path_;
};

}  // namespace tavrin
