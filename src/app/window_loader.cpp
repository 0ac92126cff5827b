#include "app/window_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifndef TAVRIN_WINDOW_MODULE_DIR
#define TAVRIN_WINDOW_MODULE_DIR "../lib/tavrin"
#endif

namespace tavrin::app {
namespace {

int cannotLoad(const std::string& path, const char* reason) {
  std::fprintf(stderr, "tavrin: the window needs %s: %s\n", path.c_str(), reason);
  return 1;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The folder of the running executable, from the kernel rather than argv[0], which a caller
// chooses freely.
std::string exeFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

int load(const std::string& path) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return cannotLoad(path, ::dlerror());
  auto* entry = reinterpret_cast<int (*)()>(::dlsym(module, kWindowEntry));
  if (entry == nullptr) return cannotLoad(path, ::dlerror());
  // Never closed: GTK and WebKit cannot be unloaded, and the process ends with the window.
  return entry();
}

}  // namespace

std::vector<std::string> windowModuleCandidates(const std::string& exeDir) {
  namespace fs = std::filesystem;
  fs::path dir(exeDir);
  return {(dir / kWindowModule).string(),
          (dir / TAVRIN_WINDOW_MODULE_DIR / kWindowModule).lexically_normal().string()};
}

int runWindow() {
  std::string dir = exeFolder();
  if (dir.empty()) return cannotLoad(kWindowModule, std::strerror(errno != 0 ? errno : ENOENT));
  std::vector<std::string> candidates = windowModuleCandidates(dir);
  for (const std::string& path : candidates) {
    if (exists(path)) return load(path);
  }
  // Nothing found: name where it belongs, the library folder for an installed program and the
  // executable's own folder for a build tree.
  bool installed = std::filesystem::path(dir).filename() == "bin";
  return load(installed ? candidates.back() : candidates.front());
}

}  // namespace tavrin::app
