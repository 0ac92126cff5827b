// Where session logs go: the process's TAVRIN_LOG_DIR default and the ordered list of roots
// the logger tries until one can hold a day folder and a segment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::log {

// The user's cache folder ($XDG_CACHE_HOME when absolute, else $HOME/.cache); none when the
// environment names neither.
std::optional<std::string> userCacheDir();

// Called first thing by the process entry: gives TAVRIN_LOG_DIR its default when it is unset or
// empty (the user's cache folder + tavrin/logs, else the temporary folder + tavrin-logs).
// A value that is already set, even to blanks, is left alone.
void setLogDir();

// TAVRIN_LOG_DIR trimmed (when anything is left), "./logs", the cache folder + tavrin/logs,
// the temporary folder + tavrin-logs.
std::vector<std::string> logRootCandidates();

}  // namespace tavrin::log
