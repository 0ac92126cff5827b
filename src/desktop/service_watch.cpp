// The desktop folder watch: one background task at most, stopped and started by the page.
#include <thread>

#include "desktop/service.h"
#include "engine/watch.h"
#include "support/files.h"

namespace tavrin::desktop {

void DoneSignal::raise() {
  {
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool DoneSignal::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return raised_; });
}

bool RepeatFilter::fresh(const std::string& line, std::chrono::steady_clock::time_point now) {
  bool repeated = line == last_ && now - at_ < window_;
  last_ = line;
  at_ = now;
  return !repeated;
}

AppService::~AppService() { StopWatch(); }

TextResult AppService::StartWatch(const std::string& folder, const std::string& format, const std::string& style,
                                  const std::string& outputFolder) {
  std::lock_guard serial(watchOpMu_);
  if (folder.empty()) return TextResult::failure("choose a folder to watch");
  auto status = statPath(folder);
  if (!status || !status->isDir) return TextResult::failure("watch folder not found: " + folder);
  store::Settings settings = store_.Settings();
  std::string f = format.empty() || format == "copy" ? settings.DefaultFormat : format;
  std::string s = style.empty() ? settings.Style : style;
  std::string out = outputFolder.empty() ? settings.OutputFolder : outputFolder;

  StopWatch();
  auto cancel = std::make_unique<CancelToken>();
  CancelToken token = *cancel;  // copies share one state
  auto done = std::make_shared<DoneSignal>();
  {
    std::lock_guard lock(mu_);
    cancel_ = std::move(cancel);
    done_ = done;
    watchDir_ = folder;
  }
  std::thread([this, token, done, folder, f, s, out] {
    // A new file is converted when it appears and again when its writer closes it; the page
    // hears of one conversion once.
    RepeatFilter repeats(std::chrono::milliseconds(1500));
    auto report = [this, &repeats](const std::string& line) {
      if (repeats.fresh(line, std::chrono::steady_clock::now())) emitEvent("watch", Json(line));
    };
    auto watched = engine::WatchDir(token, folder, f, s, report, out);
    if (!watched && !token.cancelled()) emitEvent("watch-error", Json(watched.error().message()));
    done->raise();
  }).detach();
  return TextResult::success(folder);
}

void AppService::StopWatch() {
  std::lock_guard serial(watchOpMu_);
  std::unique_ptr<CancelToken> cancel;
  std::shared_ptr<DoneSignal> done;
  {
    std::lock_guard lock(mu_);
    cancel = std::move(cancel_);
    done = std::move(done_);
    watchDir_.clear();
  }
  if (cancel) cancel->cancel();
  if (done) done->waitFor(std::chrono::seconds(5));
}

TextResult AppService::SetWatch(bool enabled, const std::string& folder) {
  std::lock_guard serial(watchOpMu_);
  store::Settings s = store_.Settings();
  if (!folder.empty()) s.WatchFolder = folder;
  if (enabled) {
    TextResult started = StartWatch(s.WatchFolder, "", "", "");
    if (!started.ok) return started;
  } else {
    StopWatch();
  }
  s.WatchEnabled = enabled;
  if (auto saved = store_.SaveSettings(s); !saved) return TextResult::failure(saved.error().message());
  return TextResult::success(s.WatchFolder);
}

}  // namespace tavrin::desktop
