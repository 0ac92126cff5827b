#include "convert/browser.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cdp/browser.h"
#include "cdp/process.h"
#include "convert/pdf_print.h"
#include "support/files.h"
#include "support/paths.h"

namespace tavrin::convert {
namespace {

// The whole browser run of one export (start, navigation, waits and printing) for a short
// document, and the time added for each started million bytes: long documents lay out and
// print in time that grows with their length.
constexpr std::chrono::seconds kRunLimit{30};
constexpr std::chrono::seconds kRunLimitPerMB{30};
constexpr size_t kMB = 1000000;
constexpr std::chrono::seconds kAnnounceLimit{20};

struct InstallCandidate {
  const char* variable;
  const char* rest;
};

// Windows install folders, in order of preference; on other systems the variables are
// normally unset and the search path decides.
constexpr InstallCandidate kInstallCandidates[] = {
    {"ProgramFiles", "Microsoft/Edge/Application/msedge.exe"},
    {"ProgramFiles(x86)", "Microsoft/Edge/Application/msedge.exe"},
    {"ProgramFiles", "Google/Chrome/Application/chrome.exe"},
};

constexpr const char* kSearchNames[] = {
    "google-chrome", "google-chrome-stable", "chromium", "chromium-browser", "microsoft-edge", "msedge",
};

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Deletes the page file on every way out, after the browser is gone.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() { removeAllQuietly(path); }
};

// The file: address of a path, with everything outside the unreserved characters escaped.
std::string fileUrl(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

Status writePage(const std::string& path, std::string_view html) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return fail(wrap("write temp html", systemError("open", path, errno)));
  for (size_t done = 0; done < html.size();) {
    ssize_t n = ::write(fd, html.data() + done, html.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error err = systemError("write", path, errno);
      ::close(fd);
      return fail(wrap("write temp html", std::move(err)));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(systemError("close", path, errno));
  return {};
}

cdp::LaunchOptions launchOptions(std::string_view chromePath) {
  cdp::LaunchOptions options;
  options.executable = std::string(chromePath);
  options.profilePattern = "tavrin-profile-*";
  options.announceLimit = kAnnounceLimit;
  // Chromium refuses to start as root with its sandbox on; for everyone else the sandbox
  // stays, since the page may carry pictures and links from anywhere.
  if (::geteuid() == 0) options.flags["no-sandbox"] = "";
  options.flags["disable-gpu"] = "";
  options.flags["enable-unsafe-swiftshader"] = "";
  options.flags["disable-dev-shm-usage"] = "";
  options.flags["hide-scrollbars"] = "";
  // No speculative connections: a frame that is refused would otherwise still have its
  // server contacted before the refusal.
  options.preferences = R"({"net":{"network_prediction_options":2}})";
  return options;
}

}  // namespace

std::string FindChromium() {
  for (const auto& candidate : kInstallCandidates) {
    const char* root = std::getenv(candidate.variable);
    // Without the variable the candidate would be relative to the current folder, and any
    // folder the user converts in could then supply the program that is run.
    if (root == nullptr || *root == '\0') continue;
    std::string path = pathJoin(root, candidate.rest);
    if (isFile(path)) return path;
  }
  for (const char* name : kSearchNames) {
    if (std::string path = cdp::lookPath(name); !path.empty()) return path;
  }
  return {};
}

std::chrono::seconds printTimeLimit(size_t markdownBytes) {
  size_t started = markdownBytes / kMB + (markdownBytes % kMB != 0 ? 1 : 0);
  return kRunLimit + kRunLimitPerMB * static_cast<long>(started);
}

Result<std::string> HTMLToPDFBytes(std::string_view html, std::string_view chromePath,
                                   const PrintSource& source) {
  auto file = createTempFile("", "tavrin-print-*.html");
  if (!file) return fail(wrap("temp html", std::move(file.error())));
  RemoveOnExit page{*file};
  if (auto written = writePage(page.path, html); !written) return fail(std::move(written.error()));

  auto deadline = cdp::Clock::now() + printTimeLimit(source.markdownBytes);
  auto browser = cdp::Browser::launch(launchOptions(chromePath), deadline);
  if (!browser) return fail(wrap("print pdf", std::move(browser.error())));
  RequestGuard guard(page.path, source.documentFolder, source.resolve);
  auto bytes = printPage(**browser, fileUrl(page.path), guard, deadline);
  (*browser)->close();
  if (!bytes) return fail(wrap("print pdf", std::move(bytes.error())));
  auto pdf = checkPDF(std::move(*bytes));
  if (!pdf) return fail(wrap("print pdf", std::move(pdf.error())));
  return pdf;
}

}  // namespace tavrin::convert
