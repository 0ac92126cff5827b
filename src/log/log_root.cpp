/*
 * Picks the folders session logs may go to from environment variables, with the temporary folder
 * as the last resort. setLogDir puts its choice into TAVRIN_LOG_DIR itself, and logRootCandidates
 * later reads it back from there as the first candidate.
 */
#include "log/log_root.h"

#include <cstdlib>

#include "support/files.h"
#include "support/paths.h"
#include "support/strings.h"

namespace tavrin::log {
namespace {

std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string cacheLogRoot(const std::string& cache) {
  return pathJoin(pathJoin(cache, "tavrin"), "logs");
}

std::string tempLogRoot() { return pathJoin(tempDir(), "tavrin-logs"); }

}  // namespace

std::optional<std::string> userCacheDir() {
  std::string xdg = envOrEmpty("XDG_CACHE_HOME");
  if (!xdg.empty()) {
    // A relative XDG_CACHE_HOME ends the search with no cache folder; HOME is consulted only when
    // the variable is unset or empty.
    if (!pathIsAbs(xdg)) return std::nullopt;
    return xdg;
  }
  std::string home = envOrEmpty("HOME");
  if (home.empty()) return std::nullopt;
  return pathJoin(home, ".cache");
}

void setLogDir() {
  if (!envOrEmpty("TAVRIN_LOG_DIR").empty()) return;
  auto cache = userCacheDir();
  std::string dir = cache ? cacheLogRoot(*cache) : tempLogRoot();
  ::setenv("TAVRIN_LOG_DIR", dir.c_str(), 1);
}

std::vector<std::string> logRootCandidates() {
  std::vector<std::string> candidates;
  // A value of blanks passes setLogDir untouched and is trimmed to nothing here, which makes
  // "./logs" the first candidate.
  std::string configured(trimSpace(envOrEmpty("TAVRIN_LOG_DIR")));
  if (!configured.empty()) candidates.push_back(configured);
  candidates.push_back("./logs");
  if (auto cache = userCacheDir()) candidates.push_back(cacheLogRoot(*cache));
  candidates.push_back(tempLogRoot());
  return candidates;
}

}  // namespace tavrin::log
