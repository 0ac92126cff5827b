#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "testing/run_program.h"

namespace {

namespace fs = std::filesystem;
using tavrin::testutil::Environment;
using tavrin::testutil::ProgramResult;
using tavrin::testutil::runProgram;
using tavrin::testutil::spit;
using tavrin::testutil::TempDir;

// The command line must not load the window's toolkit: that is most of its start-up time.
TEST(Program, CommandLineLoadsNoWindowLibraries) {
  ProgramResult r = runProgram(TAVRIN_BINARY, {"--version"}, {{"LD_DEBUG", "files"}});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.err.find("libstdc++"), std::string::npos) << "the loader reported nothing:\n"
                                                        << r.err;
  for (const char* lib : {"libgtk-3", "webkit2gtk", "libcurl", "tavrin-window"})
    EXPECT_EQ(r.err.find(lib), std::string::npos) << lib << " is loaded";
}

// A shared library that lacks the window's entry.
std::string someOtherLibrary() {
  Dl_info info{};
  double (*cosine)(double) = std::cos;
  if (::dladdr(reinterpret_cast<void*>(cosine), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

// The program copied into a layout of its own (a copy, since the kernel reports the real
// location of a linked one), started without arguments and without a display: a module that is
// found and loads says there is no display; anything else is named with the loader's reason.
TEST(Program, WindowModuleIsFoundOrNamedWithTheReason) {
  enum class Module { None, Real, NotElf, NoEntry };
  struct Case {
    const char* name;
    bool installed;  // the executable in bin/ and the module in the library folder
    Module module;
    std::string errStart;  // with <dir> for the module's expected folder
    std::string errHas;
  } cases[] = {
      {"beside, found", false, Module::Real, "cannot open the window: no display", ""},
      {"installed, found", true, Module::Real, "cannot open the window: no display", ""},
      {"beside, missing", false, Module::None,
       "tavrin: the window needs <dir>/tavrin-window.so: ", "No such file"},
      {"installed, missing", true, Module::None,
       "tavrin: the window needs <dir>/tavrin-window.so: ", "No such file"},
      {"not a library", false, Module::NotElf,
       "tavrin: the window needs <dir>/tavrin-window.so: ", ""},
      {"no entry", true, Module::NoEntry,
       "tavrin: the window needs <dir>/tavrin-window.so: ", "tavrin_window_main"},
  };
  std::string other = someOtherLibrary();
  ASSERT_FALSE(other.empty());
  for (const Case& c : cases) {
    TempDir root;
    fs::path bin = c.installed ? fs::path(root.path()) / "bin" : fs::path(root.path());
    fs::path moduleDir = c.installed ? (bin / TAVRIN_WINDOW_MODULE_DIR).lexically_normal() : bin;
    fs::create_directories(bin);
    fs::create_directories(moduleDir);
    fs::copy_file(TAVRIN_BINARY, bin / "tavrin");
    fs::path module = moduleDir / "tavrin-window.so";
    if (c.module == Module::Real) fs::create_symlink(TAVRIN_WINDOW_MODULE, module);
    if (c.module == Module::NotElf) spit(module, std::string(4096, 'x'));
    if (c.module == Module::NoEntry) fs::create_symlink(other, module);

    Environment env{{"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"TAVRIN_HOME", root / "home"},
                    {"TAVRIN_LOG_DIR", root / "logs"},
                    {"LSAN_OPTIONS", "detect_leaks=0"}};
    ProgramResult r = runProgram((bin / "tavrin").string(), {}, env);
    std::string start = c.errStart;
    if (size_t at = start.find("<dir>"); at != std::string::npos)
      start.replace(at, 5, moduleDir.string());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(r.err.starts_with(start)) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line: " << r.err;
  }
}

}  // namespace
