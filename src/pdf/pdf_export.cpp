#include "pdf/pdf_export.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cdp/browser.h"
#include "cdp/process.h"
#include "pdf/kill_on_cancel.h"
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

}  // namespace

cdp::LaunchOptions printLaunchOptions(std::string_view chromePath) {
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
  options.flags["proxy-server"] = kDeadProxy;
  options.flags["proxy-bypass-list"] = kProxyBypass;
  options.flags["host-resolver-rules"] = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  options.environment = {"http_proxy", "HTTP_PROXY",   "https_proxy",  "HTTPS_PROXY", "all_proxy",
                         "ALL_PROXY",  "ftp_proxy",    "FTP_PROXY",    "no_proxy",    "NO_PROXY",
                         "auto_proxy", "SOCKS_SERVER", "SOCKS_VERSION"};
  return options;
}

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

std::string ManyPrintsBrowser(std::string_view browser) {
  const size_t slash = browser.rfind('/');
  if (slash == std::string_view::npos) return std::string(browser);
  for (std::string_view shell : {"chromium-headless-shell", "chrome-headless-shell"}) {
    std::string path = std::string(browser.substr(0, slash + 1)).append(shell);
    if (existsAsFile(path) && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string(browser);
}

Result<OwnedTemp> writePrintPage(std::string_view html) {
  sweepOwnedTemps("", kPagePrefix, kPageSuffix);
  auto page = OwnedTemp::createFile("", kPagePrefix, kPageSuffix);
  if (!page) return fail(wrap("temp html", std::move(page.error())));
  if (auto written = page->write(html); !written) {
    return fail(wrap("write temp html", std::move(written.error())));
  }
  return page;
}

std::chrono::seconds printTimeLimit(size_t markdownBytes) {
  size_t started = markdownBytes / kMB + (markdownBytes % kMB != 0 ? 1 : 0);
  return kRunLimit + kRunLimitPerMB * static_cast<long>(started);
}

Result<std::string> HTMLToPDFBytes(std::string_view html, std::string_view chromePath,
                                   const PrintSource& source) {
  sweepOwnedTemps("", kProfilePrefix, "");
  // Removed on every way out, after the browser has ended.
  auto page = writePrintPage(html);
  if (!page) return fail(std::move(page.error()));
  if (source.cancel != nullptr && source.cancel->cancelled()) return fail("print pdf: cancelled");

  auto deadline = cdp::Clock::now() + printTimeLimit(source.markdownBytes);
  auto browser = cdp::Browser::launch(printLaunchOptions(chromePath), deadline);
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
