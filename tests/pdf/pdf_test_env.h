// Helpers for the PDF tests: a private temporary folder that the code under test uses as
// the system's temporary folder, environment changes undone at the end, and a look at
// /proc for browser processes that outlived a call.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf/pdf_export.h"
#include "testing/run_program.h"

namespace tavrin::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

using TempFolder = testutil::TempDir;

// A /proc file of a process that ends between the open and the read fails with ESRCH, which
// libstdc++'s file buffer throws even without an exception mask: such a process reads as empty.
inline std::string readWhole(const std::string& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  } catch (const std::exception&) {
    return {};
  }
}

// Processes other than this one whose command line or environment mentions marker. Every
// process a browser forks inherits the environment, so a marker there reaches them all.
inline std::vector<std::string> processesMentioning(const std::string& marker) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(name) == ::getpid()) continue;
    std::string cmdline = readWhole(entry.path() / "cmdline");
    std::string environ = readWhole(entry.path() / "environ");
    std::string stat = readWhole(entry.path() / "stat");
    if (stat.find(") Z ") != std::string::npos) continue;  // reaped by its parent soon
    if (cmdline.find(marker) != std::string::npos || environ.find(marker) != std::string::npos) {
      for (char& c : cmdline)
        if (c == '\0') c = ' ';
      found.push_back(name + ": " + cmdline);
    }
  }
  return found;
}

// A killed process disappears a moment after the signal; wait for that, within a bound.
inline std::vector<std::string> processesLeft(const std::string& marker) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto left = processesMentioning(marker);
  while (!left.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = processesMentioning(marker);
  }
  return left;
}

// The TCP sockets listening in this network namespace (/proc/net/tcp and tcp6) that belong to
// a process mentioning marker, as "pid: local address" texts: a DevTools port would be one.
inline std::vector<std::string> tcpListenersOf(const std::string& marker) {
  std::map<std::string, std::string> owners;  // socket inode -> pid
  for (const std::string& process : processesMentioning(marker)) {
    std::string pid = process.substr(0, process.find(':'));
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + pid + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code linkError;
      std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
      if (!linkError && target.starts_with("socket:["))
        owners[target.substr(8, target.size() - 9)] = pid;
    }
  }
  std::vector<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(readWhole(table));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "0A" && owners.count(inode) != 0) found.push_back(owners[inode] + ": " + local);
    }
  }
  return found;
}

// Output of a shell command (for pdfinfo and pdftotext).
inline std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

inline void writeExecutable(const std::string& path, const std::string& script) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << script;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

// A print test: skipped without a browser; every print runs with its own temporary folder
// (TMPDIR), which must be empty again afterwards, and saved PDFs can be read back with poppler.
class PrintFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = convert::FindChromium();
    if (browser_.empty())
      GTEST_SKIP() << "needs a Chromium-family browser (Debian package chromium)";
  }
  void TearDown() override {
    EXPECT_TRUE(tmp_.entries().empty())
        << "left in the temporary folder: " << ::testing::PrintToString(tmp_.entries());
  }

  // pdfinfo/pdftotext output for bytes saved outside the temporary folder.
  std::string inspect(const std::string& tool, const std::string& pdf) {
    std::string file = out_.path() + "/out.pdf";
    std::ofstream(file, std::ios::binary) << pdf;
    return commandOutput(tool + " '" + file + "'" + (tool == "pdftotext" ? " -" : "") + " 2>&1");
  }

  TempFolder tmp_;
  TempFolder out_;
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
  std::string browser_;
};

}  // namespace tavrin::testing
