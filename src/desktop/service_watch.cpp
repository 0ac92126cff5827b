#include "desktop/service_watch.h"

#include "engine/format.h"
#include "engine/watch.h"
#include "support/files.h"

namespace tavrin::desktop {
namespace {

// How long StopWatch waits for a cancelled watch before it answers the page; the thread is still
// joined later, when the next watch starts or the service goes.
constexpr std::chrono::seconds kStopWait{5};

}  // namespace

bool RepeatFilter::fresh(const std::string& line, std::chrono::steady_clock::time_point now) {
  bool repeated = line == last_ && now - at_ < window_;
  last_ = line;
  at_ = now;
  return !repeated;
}

WatchService::~WatchService() {
  std::lock_guard serial(opMu_);
  stopLocked();
  retired_.clear();  // each Run's jthread joins as it goes
}

std::string WatchService::watching() const {
  std::lock_guard lock(mu_);
  return folder_;
}

TextResult WatchService::StartWatch(const std::string& folder, const std::string& format,
                                    const std::string& style, const std::string& outputFolder) {
  std::lock_guard serial(opMu_);
  return startLocked(folder, format, style, outputFolder);
}

TextResult WatchService::startLocked(const std::string& folder, const std::string& format,
                                     const std::string& style, const std::string& outputFolder) {
  if (folder.empty()) return TextResult::failure("choose a folder to watch");
  auto status = statPath(folder);
  if (!status || !status->isDir) return TextResult::failure("watch folder not found: " + folder);
  engine::ResolvedExport request = engine::resolveExport(
      {format, style, outputFolder}, ctx_.store.Settings(), engine::kPageWatchRules);

  stopLocked();
  reapFinished();
  auto run = std::make_unique<Run>();
  {
    std::lock_guard lock(mu_);
    folder_ = folder;
  }
  const ServiceContext& ctx = ctx_;
  run->thread = std::jthread(
      [&ctx, cancel = run->cancel, armed = run->armed, done = run->done, folder, request] {
        // A new file is converted when it appears and again when its writer closes it; the page
        // hears of one conversion once.
        RepeatFilter repeats(std::chrono::milliseconds(1500));
        auto report = [&ctx, &repeats](const std::string& line) {
          if (repeats.fresh(line, std::chrono::steady_clock::now()))
            ctx.emitEvent("watch", Json(line));
        };
        auto watched = engine::WatchDir(cancel, folder, request, report, ctx.hooks.watchConvert,
                                        [&armed] { armed.cancel(); });
        if (!watched && !cancel.cancelled())
          ctx.emitEvent("watch-error", Json(watched.error().message()));
        armed.cancel();
        done.cancel();
      });
  // A file saved right after the answer is then seen by the watch.
  run->armed.waitFor(kStopWait);
  current_ = std::move(run);
  return TextResult::success(folder);
}

void WatchService::StopWatch() {
  std::lock_guard serial(opMu_);
  stopLocked();
}

void WatchService::stopLocked() {
  {
    std::lock_guard lock(mu_);
    folder_.clear();
  }
  if (!current_) return;
  std::unique_ptr<Run> run = std::move(current_);
  run->cancel.cancel();
  // A watch that has not ended in time keeps running until its conversion notices; it is
  // joined later instead of holding up the page.
  if (!run->done.waitFor(kStopWait)) {
    retired_.push_back(std::move(run));
  }
}

void WatchService::reapFinished() {
  std::erase_if(retired_, [](const std::unique_ptr<Run>& run) { return run->done.cancelled(); });
}

TextResult WatchService::SetWatch(bool enabled, const std::string& folder) {
  std::lock_guard serial(opMu_);
  store::Settings s = ctx_.store.Settings();
  if (!folder.empty()) s.WatchFolder = folder;
  if (enabled) {
    TextResult started = startLocked(s.WatchFolder, "", "", "");
    if (!started.ok) return started;
  } else {
    stopLocked();
  }
  s.WatchEnabled = enabled;
  return TextResult::from(ctx_.store.SaveSettings(s), s.WatchFolder);
}

}  // namespace tavrin::desktop
