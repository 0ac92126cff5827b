#include "pdf/print_browsers.h"

#include <algorithm>
#include <utility>

#include "pdf/kill_on_cancel.h"
#include "pdf/page_footer.h"
#include "support/paths.h"

namespace tavrin::convert {
namespace {

bool cancelledBy(const PrintSource& source) {
  return source.cancel != nullptr && source.cancel->cancelled();
}

}  // namespace

PrintBrowsers::PrintBrowsers(size_t atOnce, std::chrono::milliseconds idle)
    : slots_(std::max<size_t>(atOnce, 1)), idle_(idle) {
  keeper_ = std::jthread([this](std::stop_token stop) { keep(stop); });
}

PrintBrowsers::~PrintBrowsers() {
  {
    // Prints still running may wait for a launch, which the keeper thread does.
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
      return std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.busy; });
    });
  }
  keeper_.request_stop();
  keeper_.join();
  for (Slot& slot : slots_) slot.browser.reset();
}

PrintBrowsers::Slot& PrintBrowsers::acquire() {
  std::unique_lock lock(mu_);
  Slot* free = nullptr;
  changed_.wait(lock, [&] {
    // A running browser first: a free slot without one would start another.
    for (Slot& slot : slots_) {
      if (!slot.busy && (free == nullptr || (!free->browser && slot.browser))) free = &slot;
    }
    return free != nullptr;
  });
  free->busy = true;
  return *free;
}

void PrintBrowsers::release(Slot& slot) {
  {
    std::lock_guard lock(mu_);
    slot.busy = false;
    slot.lastUsed = cdp::Clock::now();
  }
  changed_.notify_all();
}

// Only the thread that holds the slot changes its browser; the lock covers the pointer, not the
// browser's ending, which takes a moment.
void PrintBrowsers::replace(Slot& slot, std::unique_ptr<cdp::Browser> browser) {
  // Ended before it is let go, so that a browser no longer listed has no process or profile.
  if (slot.browser) slot.browser->close();
  std::unique_ptr<cdp::Browser> old;
  std::lock_guard lock(mu_);
  old = std::move(slot.browser);
  slot.browser = std::move(browser);
  slot.spare.reset();
}

// A started browser is killed when the thread that started it ends: the parent-death signal
// that ends it with a killed tavrin follows the starting thread, not the process. Prints run on
// threads of their own that may end while the browser still serves others (a batch's worker
// whose share is done), so every browser here is started by the keeper thread, which lives as
// long as the pool. The same thread ends browsers that stay idle for too long.
void PrintBrowsers::keep(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (!launches_.empty()) {
      Launch* request = launches_.front();
      launches_.pop_front();
      lock.unlock();
      auto launched = cdp::Browser::launch(request->options, request->deadline);
      lock.lock();
      request->result = std::move(launched);
      changed_.notify_all();
      continue;
    }
    auto next = cdp::Clock::now() + idle_;
    if (endOneIdle(lock, next)) continue;
    changed_.wait_until(lock, stop, next, [&] { return !launches_.empty(); });
  }
}

// Ends the first browser idle for longer than the idle time, or finds when the next one will be.
bool PrintBrowsers::endOneIdle(std::unique_lock<std::mutex>& lock, cdp::Clock::time_point& next) {
  auto now = cdp::Clock::now();
  for (Slot& slot : slots_) {
    if (slot.busy || !slot.browser) continue;
    if (now - slot.lastUsed < idle_) {
      next = std::min(next, slot.lastUsed + idle_);
      continue;
    }
    // Held while it ends, which takes a moment: no print picks the browser meanwhile, and it
    // counts as running until its profile is gone.
    slot.busy = true;
    lock.unlock();
    replace(slot, nullptr);
    lock.lock();
    slot.busy = false;
    changed_.notify_all();
    return true;
  }
  return false;
}

Result<std::unique_ptr<cdp::Browser>> PrintBrowsers::launch(std::string_view chromePath,
                                                            cdp::Deadline deadline) {
  Launch request{printLaunchOptions(chromePath), deadline, std::nullopt};
  std::unique_lock lock(mu_);
  launches_.push_back(&request);
  changed_.notify_all();
  changed_.wait(lock, [&] { return request.result.has_value(); });
  return std::move(*request.result);
}

std::vector<int> PrintBrowsers::browserPids() {
  std::lock_guard lock(mu_);
  std::vector<int> pids;
  for (const Slot& slot : slots_) {
    if (slot.browser) pids.push_back(slot.browser->pid());
  }
  return pids;
}

void PrintBrowsers::setPageHook(PageHook hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

Result<std::string> PrintBrowsers::print(std::string_view html, std::string_view chromePath,
                                         const PrintSource& source) {
  sweepOwnedTemps("", kProfilePrefix, "");
  auto file = writePrintPage(html);
  if (!file) return fail(std::move(file.error()));
  if (source.cancel != nullptr && source.cancel->cancelled()) return fail("print pdf: cancelled");

  Slot& slot = acquire();
  PageHook hook;
  {
    std::lock_guard lock(mu_);
    hook = hook_;
  }
  // The time limit counts from here, as for a browser of its own: waiting for a free browser
  // is not the document's time.
  auto deadline = cdp::Clock::now() + printTimeLimit(source.markdownBytes);
  const std::string executable = ManyPrintsBrowser(chromePath);
  if (slot.browser && (!slot.browser->usable() || slot.executable != executable)) {
    replace(slot, nullptr);
  }
  if (!slot.browser) {
    auto launched = launch(executable, deadline);
    if (!launched) {
      release(slot);
      return fail(wrap("print pdf", std::move(launched.error())));
    }
    replace(slot, std::move(*launched));
    slot.executable = executable;
  }
  cdp::Browser& browser = *slot.browser;
  Result<std::string> bytes;
  {
    KillOnCancel killer(source.cancel, browser.pid());
    std::shared_ptr<PendingPage> spare = std::exchange(slot.spare, {});
    Result<ContextPage> tab =
        spare ? finishContextPage(browser, spare, deadline) : openContextPage(browser, deadline);
    // A page opened ahead that failed is tried once more, opened now.
    if (!tab && spare && browser.usable() && !cancelledBy(source))
      tab = openContextPage(browser, deadline);
    if (tab) {
      // A new context starts a renderer of its own, the longest wait of a print in a running
      // browser: the next document's opens while this one prints.
      slot.spare = startContextPage(browser);
      RequestGuard guard(file->path(), source.documentFolder, source.resolve);
      std::string footer =
          source.options.pageNumbers ? pageNumberFooter(source.footerFont) : std::string();
      bytes = printInContext(browser, *tab, fileUrl(file->path()), guard, deadline, hook, footer);
    } else {
      bytes = fail(std::move(tab.error()));
    }
  }
  // A browser that died, was cancelled or is stuck on this page is not trusted with the next.
  bool cancelled = cancelledBy(source);
  if (!browser.usable() || cancelled || (!bytes && is(bytes.error(), cdp::DeadlineExceededKind))) {
    replace(slot, nullptr);
  }
  release(slot);
  if (!bytes) return fail(wrap("print pdf", std::move(bytes.error())));
  auto pdf = checkPDF(std::move(*bytes));
  if (!pdf) return fail(wrap("print pdf", std::move(pdf.error())));
  return pdf;
}

}  // namespace tavrin::convert
