#include "pdf/print_browsers.h"

#include <algorithm>
#include <utility>

#include "pdf/kill_on_cancel.h"
#include "pdf/page_footer.h"
#include "support/paths.h"

namespace tavrin::convert {

PrintBrowsers::PrintBrowsers(size_t atOnce, std::chrono::milliseconds idle)
    : slots_(std::max<size_t>(atOnce, 1)), idle_(idle) {
  reaper_ = std::jthread([this](std::stop_token stop) { endIdle(stop); });
}

PrintBrowsers::~PrintBrowsers() {
  reaper_.request_stop();
  reaper_.join();
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] {
    return std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.busy; });
  });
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

void PrintBrowsers::endIdle(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    auto now = cdp::Clock::now();
    auto next = now + idle_;
    Slot* idle = nullptr;
    for (Slot& slot : slots_) {
      if (slot.busy || !slot.browser) continue;
      if (now - slot.lastUsed >= idle_) {
        idle = &slot;
        break;
      }
      next = std::min(next, slot.lastUsed + idle_);
    }
    if (idle != nullptr) {
      // Held while it ends, which takes a moment: no print picks the browser meanwhile, and it
      // counts as running until its profile is gone.
      idle->busy = true;
      lock.unlock();
      replace(*idle, nullptr);
      lock.lock();
      idle->busy = false;
      changed_.notify_all();
      continue;
    }
    changed_.wait_until(lock, stop, next, [] { return false; });
  }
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
  if (slot.browser && (!slot.browser->usable() || slot.executable != chromePath)) {
    replace(slot, nullptr);
  }
  if (!slot.browser) {
    auto launched = cdp::Browser::launch(printLaunchOptions(chromePath), deadline);
    if (!launched) {
      release(slot);
      return fail(wrap("print pdf", std::move(launched.error())));
    }
    replace(slot, std::move(*launched));
    slot.executable = std::string(chromePath);
  }
  cdp::Browser& browser = *slot.browser;
  Result<std::string> bytes;
  {
    KillOnCancel killer(source.cancel, browser.pid());
    Result<ContextPage> tab = slot.spare ? Result<ContextPage>(*std::exchange(slot.spare, {}))
                                         : openContextPage(browser, deadline);
    if (tab) {
      // A new context starts a renderer of its own, the longest wait of a print in a running
      // browser: the next document's starts now, while this one prints.
      if (auto next = openContextPage(browser, deadline)) slot.spare = std::move(*next);
      RequestGuard guard(file->path(), source.documentFolder, source.resolve);
      std::string footer =
          source.options.pageNumbers ? pageNumberFooter(source.footerFont) : std::string();
      bytes = printInContext(browser, *tab, fileUrl(file->path()), guard, deadline, hook, footer);
    } else {
      bytes = fail(std::move(tab.error()));
    }
  }
  // A browser that died, was cancelled or is stuck on this page is not trusted with the next.
  bool cancelled = source.cancel != nullptr && source.cancel->cancelled();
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
