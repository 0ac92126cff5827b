#include "support/cleanup.h"

#include <filesystem>
#include <mutex>
#include <set>

namespace tavrin {
namespace {

struct Registry {
  std::mutex mu;
  std::set<std::string> paths;
};

// Never destroyed: a signal may arrive while static objects are being torn down.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

void rememberTemp(const std::string& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.paths.insert(path);
}

void forgetTemp(const std::string& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.paths.erase(path);
}

void removeRememberedTemps() {
  Registry& r = registry();
  std::set<std::string> paths;
  {
    std::lock_guard lock(r.mu);
    paths.swap(r.paths);
  }
  for (const std::string& path : paths) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

}  // namespace tavrin
