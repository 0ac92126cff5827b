#include "cdp/browser.h"

#include <boost/asio/read.hpp>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <utility>

#include "support/files.h"

namespace tavrin::cdp {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kAnnouncement = "DevTools listening on ";
constexpr size_t kMaxLine = 4096;
// How long the removal of a killed browser's profile keeps trying.
constexpr std::chrono::milliseconds kRemoveGrace{500};

std::vector<std::string> commandLine(const LaunchOptions& options, const std::string& profile) {
  std::vector<std::string> args;
  for (const auto& [name, value] : options.flags) {
    args.push_back("--" + name + (value.empty() ? "" : "=" + value));
  }
  args.push_back("--user-data-dir=" + profile);
  args.push_back("--remote-debugging-port=0");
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
      {"disable-features", "site-per-process,Translate,BlinkGenPropertyTrees"},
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
      // reach out for components while a page is printed.
      {"disable-component-update", ""},
  };
}

const std::vector<std::string>& defaultExecutableNames() {
  static const std::vector<std::string> names = {
      "google-chrome",  "google-chrome-stable", "chromium",
      "chromium-browser", "microsoft-edge",     "msedge",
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
  auto profile = createTempDir(options.profileFolder, options.profilePattern);
  if (!profile) return fail(profile.error());
  profile_ = *profile;
  if (!options.preferences.empty()) {
    std::string folder = profile_ + "/Default";
    if (auto made = mkdirAll(folder, 0700); !made) return made;
    if (auto written = writeFile(folder + "/Preferences", options.preferences, 0600); !written) return written;
  }
  // The browser's own temporary files (shared memory among them) go into the profile folder,
  // so removing that folder leaves nothing behind, even after the browser was killed.
  auto process = Process::start(executable, commandLine(options, profile_), {"TMPDIR=" + profile_});
  if (!process) return fail(process.error());
  process_ = std::move(*process);
  stderr_ = std::make_unique<asio::posix::stream_descriptor>(io_, process_.takeStderr());
  exitWatch_ = std::make_unique<asio::posix::stream_descriptor>(io_, ::dup(process_.exitFd()));
  exitWatch_->async_wait(asio::posix::stream_descriptor::wait_read,
                         [this](boost::system::error_code ec) {
                           if (!ec) exited_ = true;
                         });
  readStderr();
  if (auto ok = awaitAnnouncement(options, deadline); !ok) return ok;
  return connection_.open(address_, deadline);
}

Status Browser::awaitAnnouncement(const LaunchOptions& options, Deadline deadline) {
  Deadline limit = within(deadline, options.announceLimit);
  auto ok = runUntil(io_, [&] { return !address_.empty() || exited_; }, limit);
  if (!address_.empty()) return {};
  if (exited_) {
    // The last words on standard error usually say why; give them a moment to arrive.
    (void)runUntil(io_, [&] { return stderrClosed_; }, within(deadline, std::chrono::milliseconds(500)));
    takeLines(true);
    return fail("browser exited before announcing its devtools address" +
                (lastLine_.empty() ? std::string() : ": " + lastLine_));
  }
  if (Clock::now() >= deadline) return fail(deadlineExceeded());
  if (!ok && !is(ok.error(), DeadlineExceededKind)) return ok;
  return fail("browser did not announce its devtools address within " +
              seconds(options.announceLimit));
}

void Browser::readStderr() {
  stderr_->async_read_some(asio::buffer(chunk_), [this](boost::system::error_code ec, size_t n) {
    if (ec) {
      stderrClosed_ = true;
      return;
    }
    // After the announcement the text is only drained, so a chatty browser never blocks.
    if (address_.empty()) {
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
    if (line.starts_with(kAnnouncement)) {
      address_ = std::string(line.substr(kAnnouncement.size()));
    } else if (!line.empty()) {
      lastLine_ = std::string(line.substr(0, kMaxLine));
    }
    start = end + 1;
  }
  pending_.erase(0, std::min(start, pending_.size()));
  // A line without an end that grows without bound is not an announcement.
  if (pending_.size() > kMaxLine) pending_.clear();
}

void Browser::close() {
  connection_.close();
  // Killed, not asked to quit: a clean quit spends most of a second closing pages and saving a
  // profile that is thrown away, and the browser's temporary files live in that profile too.
  process_.end(std::chrono::milliseconds(0));
  boost::system::error_code ignored;
  if (exitWatch_) exitWatch_->close(ignored);
  if (stderr_) stderr_->close(ignored);
  io_.restart();
  io_.poll(ignored);
  exitWatch_.reset();
  stderr_.reset();
  if (!profile_.empty()) removeProfile(std::exchange(profile_, std::string()));
}

Browser::~Browser() { close(); }

}  // namespace tavrin::cdp
