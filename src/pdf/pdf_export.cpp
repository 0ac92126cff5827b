#include "pdf/pdf_export.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cdp/browser.h"
#include "cdp/process.h"
#include "pdf/page_footer.h"
#include "pdf/pdf_print.h"
#include "support/files.h"
#include "support/owned_temp.h"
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

// The temporary page and profile: named after the process that made them and locked while it
// runs, so that a later export removes what a killed one left behind (the page holds the
// document's text).
constexpr std::string_view kPagePrefix = "tavrin-print-";
constexpr std::string_view kPageSuffix = ".html";
constexpr std::string_view kProfilePrefix = "tavrin-profile-";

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

// Ends the browser's process group as soon as the export is cancelled, so a print that may run
// for its whole time limit never holds up a shutdown. Stopped before the browser is closed.
class KillOnCancel {
 public:
  KillOnCancel(const CancelToken* cancel, int pid) {
    if (cancel == nullptr || pid <= 0) return;
    watcher_ = std::jthread([cancel, pid, stop = stop_] {
      pollfd fds[2] = {{cancel->fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if (cancel->cancelled() && !stop.cancelled()) ::kill(-pid, SIGKILL);
    });
  }
  ~KillOnCancel() { stop_.cancel(); }  // the watcher is joined here, before the browser is reaped

 private:
  CancelToken stop_;
  std::jthread watcher_;
};

cdp::LaunchOptions launchOptions(std::string_view chromePath) {
  cdp::LaunchOptions options;
  options.executable = std::string(chromePath);
  options.profilePrefix = std::string(kProfilePrefix);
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
  // No route out at all: whatever the page may show from elsewhere is fetched by tavrin and
  // handed to the browser, which would otherwise also call its maker's update, time and account
  // services on its own. Every connection goes to a proxy on the discard port, where nothing
  // listens, loopback included ("<-loopback>" drops the implicit direct route), and no name
  // resolves, so not even a lookup leaves the machine. The proxy settings of the environment
  // are not passed on either.
  options.flags["proxy-server"] = "http://127.0.0.1:9";
  options.flags["proxy-bypass-list"] = "<-loopback>";
  options.flags["host-resolver-rules"] = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  options.environment = {"http_proxy", "HTTP_PROXY",   "https_proxy",  "HTTPS_PROXY", "all_proxy",
                         "ALL_PROXY",  "ftp_proxy",    "FTP_PROXY",    "no_proxy",    "NO_PROXY",
                         "auto_proxy", "SOCKS_SERVER", "SOCKS_VERSION"};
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
    if (existsAsFile(path)) return path;
  }
  for (const std::string& name : cdp::defaultExecutableNames()) {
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
  sweepOwnedTemps("", kPagePrefix, kPageSuffix);
  sweepOwnedTemps("", kProfilePrefix, "");
  // Removed on every way out, after the browser has ended.
  auto page = OwnedTemp::createFile("", kPagePrefix, kPageSuffix);
  if (!page) return fail(wrap("temp html", std::move(page.error())));
  if (auto written = page->write(html); !written) {
    return fail(wrap("write temp html", std::move(written.error())));
  }
  if (source.cancel != nullptr && source.cancel->cancelled()) return fail("print pdf: cancelled");

  auto deadline = cdp::Clock::now() + printTimeLimit(source.markdownBytes);
  auto browser = cdp::Browser::launch(launchOptions(chromePath), deadline);
  if (!browser) return fail(wrap("print pdf", std::move(browser.error())));
  RequestGuard guard(page->path(), source.documentFolder, source.resolve);
  Result<std::string> bytes;
  {
    KillOnCancel killer(source.cancel, (*browser)->pid());
    bytes = printPage(**browser, fileUrl(page->path()), guard, deadline,
                      source.options.pageNumbers ? pageNumberFooter(source.footerFont) : "");
  }
  (*browser)->close();
  if (!bytes) return fail(wrap("print pdf", std::move(bytes.error())));
  auto pdf = checkPDF(std::move(*bytes));
  if (!pdf) return fail(wrap("print pdf", std::move(pdf.error())));
  return pdf;
}

}  // namespace tavrin::convert
