#include "cdp/browser.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/read.hpp>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <utility>

#include "support/files.h"

namespace tavrin::cdp {
namespace {

namespace asio = boost::asio;

constexpr size_t kMaxLine = 4096;
// How long the removal of a killed browser's profile keeps trying.
constexpr std::chrono::milliseconds kRemoveGrace{500};

std::vector<std::string> commandLine(const LaunchOptions& options, const std::string& profile) {
  std::vector<std::string> args;
  for (const auto& [name, value] : options.flags) {
    args.push_back("--" + name + (value.empty() ? "" : "=" + value));
  }
  args.push_back("--user-data-dir=" + profile);
  // Commands on descriptor 3, answers and events on 4: nothing to find or connect to.
  args.push_back("--remote-debugging-pipe");
  args.push_back("about:blank");
  return args;
}

// Removes the profile of a browser that was just killed. The leader is reaped, but a helper may
// still have been finishing a file operation as the signal came, and that can leave an entry
// behind the first pass; the later passes take it.
void removeProfile(const std::string& folder) {
  auto until = Clock::now() + kRemoveGrace;
  for (;;) {
    removeAllQuietly(folder);
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec) || Clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The caller's changes to the inherited environment, and the browser's own temporary files in
// the profile folder.
std::vector<std::string> environmentFor(const LaunchOptions& options, const std::string& profile) {
  std::vector<std::string> changes;
  for (const std::string& change : options.environment) {
    if (change != "TMPDIR" && !change.starts_with("TMPDIR=")) changes.push_back(change);
  }
  changes.push_back("TMPDIR=" + profile);
  return changes;
}

std::string seconds(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

}  // namespace

Flags defaultFlags() {
  return {
      {"no-first-run", ""},
      {"no-default-browser-check", ""},
      {"headless", ""},
      {"hide-scrollbars", ""},
      {"mute-audio", ""},
      {"disable-background-networking", ""},
      {"enable-features", "NetworkService,NetworkServiceInProcess"},
      {"disable-background-timer-throttling", ""},
      {"disable-backgrounding-occluded-windows", ""},
      {"disable-breakpad", ""},
      {"disable-client-side-phishing-detection", ""},
      {"disable-default-apps", ""},
      {"disable-dev-shm-usage", ""},
      {"disable-extensions", ""},
      {"disable-features",
       "site-per-process,Translate,BlinkGenPropertyTrees,OptimizationHints,"
       "OptimizationHintsFetching,"
       "OptimizationGuideModelDownloading,MediaRouter,DialMediaRouteProvider,"
       "AutofillServerCommunication,"
       "CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions,"
       // A headless window still builds the address bar's popups as web pages, two renderer
       // processes a window, and a spare renderer waits for a next page: for a browser that
       // prints many documents, each in a window of its own, they doubled the work.
       "WebUIOmniboxPopup,WebUIOmniboxAimPopup,SpareRendererForSitePerProcess"},
      {"disable-hang-monitor", ""},
      {"disable-ipc-flooding-protection", ""},
      {"disable-popup-blocking", ""},
      {"disable-prompt-on-repost", ""},
      {"disable-renderer-backgrounding", ""},
      {"disable-sync", ""},
      {"force-color-profile", "srgb"},
      {"metrics-recording-only", ""},
      {"safebrowsing-disable-auto-update", ""},
      {"enable-automation", ""},
      {"password-store", "basic"},
      {"use-mock-keychain", ""},
      // Not in every driver's set, but a closed network makes these matter: nothing may
      // reach out for components, pings or reports while a page is printed.
      {"disable-component-update", ""},
      {"disable-domain-reliability", ""},
      {"no-pings", ""},
      {"no-service-autorun", ""},
  };
}

const std::vector<std::string>& defaultExecutableNames() {
  static const std::vector<std::string> names = {
      "google-chrome",    "google-chrome-stable", "chromium",
      "chromium-browser", "microsoft-edge",       "msedge",
  };
  return names;
}

Result<std::unique_ptr<Browser>> Browser::launch(const LaunchOptions& options, Deadline deadline) {
  std::unique_ptr<Browser> browser(new Browser());
  if (auto ok = browser->start(options, deadline); !ok) {
    browser->close();
    return fail(ok.error());
  }
  return browser;
}

Status Browser::start(const LaunchOptions& options, Deadline deadline) {
  std::string executable = options.executable;
  if (executable.empty()) {
    for (const auto& name : defaultExecutableNames()) {
      if (executable = lookPath(name); !executable.empty()) break;
    }
    if (executable.empty()) return fail("no browser executable found on PATH");
  }
  auto profile = OwnedTemp::createDir(options.profileFolder, options.profilePrefix);
  if (!profile) return fail(profile.error());
  profile_ = std::move(*profile);
  if (!options.preferences.empty()) {
    std::string folder = profile_.path() + "/Default";
    if (auto made = mkdirAll(folder, 0700); !made) return made;
    if (auto written = writeFile(folder + "/Preferences", options.preferences, 0600); !written)
      return written;
  }
  // One socket of the pair is the browser's descriptor 3 and 4 (it reads commands from one and
  // writes to the other); a socket rather than two pipes because writing to a browser that died
  // must fail, not raise SIGPIPE. Both ends are close-on-exec, so no other child inherits them
  // and the browser's end closes when the browser does.
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return fail(systemError("socketpair", "", errno));
  }
  // The browser's own temporary files (shared memory among them) go into the profile folder,
  // so removing that folder leaves nothing behind, even after the browser was killed.
  auto process = Process::start(executable, commandLine(options, profile_.path()),
                                environmentFor(options, profile_.path()), {pair[1], pair[1]});
  ::close(pair[1]);
  if (!process) {
    ::close(pair[0]);
    return fail(process.error());
  }
  process_ = std::move(*process);
  if (auto opened = connection_.open(pair[0]); !opened) return opened;
  stderr_ = std::make_unique<asio::posix::stream_descriptor>(io_, process_.takeStderr());
  exitWatch_ = std::make_unique<asio::posix::stream_descriptor>(io_, ::dup(process_.exitFd()));
  exitWatch_->async_wait(asio::posix::stream_descriptor::wait_read,
                         [this](boost::system::error_code ec) {
                           if (ec) return;
                           exited_ = true;
                           connection_.peerExited();
                         });
  readStderr();
  return awaitAnnouncement(options, deadline);
}

// The browser reads the pipe once it is up; its answer to a first harmless command is its
// announcement that it is ready to be driven.
Status Browser::awaitAnnouncement(const LaunchOptions& options, Deadline deadline) {
  auto answer = connection_.call("Browser.getVersion", Json::object(), "",
                                 within(deadline, options.announceLimit));
  if (answer) {
    announced_ = true;
    return {};
  }
  if (!connection_.usable()) {
    // A closed pipe usually means a browser on its way out, whose last words on standard error
    // say why; give it and them a moment.
    auto grace = within(deadline, std::chrono::milliseconds(500));
    (void)runUntil(
        io_, [&] { return exited_; }, grace);
    if (exited_) {
      (void)runUntil(
          io_, [&] { return stderrClosed_; }, grace);
      takeLines(true);
      return fail("browser exited before announcing its devtools address" +
                  (lastLine_.empty() ? std::string() : ": " + lastLine_));
    }
    return fail(answer.error());
  }
  if (Clock::now() >= deadline) return fail(deadlineExceeded());
  if (!is(answer.error(), DeadlineExceededKind)) return fail(answer.error());
  return fail("browser did not announce its devtools address within " +
              seconds(options.announceLimit));
}

void Browser::readStderr() {
  stderr_->async_read_some(asio::buffer(chunk_), [this](boost::system::error_code ec, size_t n) {
    if (ec) {
      stderrClosed_ = true;
      return;
    }
    // Once the browser answered, the text is only drained, so a chatty browser never blocks.
    if (!announced_) {
      pending_.append(chunk_.data(), n);
      takeLines(false);
    }
    readStderr();
  });
}

void Browser::takeLines(bool flush) {
  size_t start = 0;
  while (start < pending_.size()) {
    size_t end = pending_.find('\n', start);
    if (end == std::string::npos) {
      if (!flush) break;
      end = pending_.size();
    }
    std::string_view line(pending_.data() + start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) lastLine_ = std::string(line.substr(0, kMaxLine));
    start = end + 1;
  }
  pending_.erase(0, std::min(start, pending_.size()));
  // A line without an end that grows without bound says nothing useful.
  if (pending_.size() > kMaxLine) pending_.clear();
}

void Browser::close() {
  connection_.close();
  // Killed, not asked to quit: a clean quit spends most of a second closing pages and saving a
  // profile that is thrown away, and the browser's temporary files live in that profile too.
  process_.end(std::chrono::milliseconds(0));
  boost::system::error_code ignored;
  if (exitWatch_) (void)exitWatch_->close(ignored);
  if (stderr_) (void)stderr_->close(ignored);
  io_.restart();
  io_.poll(ignored);
  exitWatch_.reset();
  stderr_.reset();
  if (!profile_.path().empty()) removeProfile(profile_.path());
  profile_.remove();
}

Browser::~Browser() { close(); }

}  // namespace tavrin::cdp
